/*
 * Runs one search on a worker thread. It binds a socket, sends one request by unicast or
 * broadcast, then collects answers for the set duration. It reports each new camera and exactly
 * one end notice.
 */
#include "search_run.h"

#include "search/collect.h"
#include "search/found_table.h"
#include "search/udp.h"

namespace camvoro::search {

void SearchRun::start(const SearchRunOptions &options, CameraCallback on_camera,
                      EndCallback on_end) {
    // Joins the previous thread first. Assigning to a joinable std::thread would terminate the
    // program.
    stop();
    keep_going_ = true;
    searching_ = true;
    thread_ =
        std::thread([this, options, on_camera = std::move(on_camera), on_end = std::move(on_end)] {
            SearchEnd end = SearchEnd::finished;
            int error = 0;
            SearchSocket socket;
            if (!socket.open(options.port)) {
                end = SearchEnd::bind_failed;
                error = socket.error();
            } else {
                const auto request = search_request();
                // A broadcast counts as sent when send_broadcast returns more than zero.
                const bool sent = options.unicast_to ? socket.send_to(request, *options.unicast_to)
                                                     : socket.send_broadcast(request) > 0;
                if (!sent) {
                    end = SearchEnd::send_failed;
                    error = socket.error();
                } else {
                    FoundTable seen;  // this thread's own: which IDs were handed on already
                    const auto r = collect_answers(
                        socket, options.duration, AnswerRule::client_exact_65,
                        [&](const Answer &a, const sockaddr_in &) {
                            // Answers with any other command are ignored. seen.add drops repeats,
                            // so on_camera gets each ID once per search.
                            if (a.command != MOIP_SEARCH_RESP) return;
                            if (seen.add(a.camera) == FoundTable::Added::added) on_camera(a.camera);
                        },
                        &keep_going_);
                    // Any other collect result leaves the default, finished.
                    if (r == CollectEnd::stopped) end = SearchEnd::stopped;
                    if (r == CollectEnd::receive_failed) end = SearchEnd::receive_failed;
                }
            }
            // Cleared before on_end, so running() is already false while the end callback runs.
            searching_ = false;
            if (on_end) on_end(end, error);
        });
}

void SearchRun::stop() {
    keep_going_ = false;
    if (thread_.joinable()) thread_.join();
}

}  // namespace camvoro::search
