/*
 * Waits on the search socket in short slices and, whenever it turns readable, drains every queued
 * datagram, passing each one that read_answer accepts under the given rule to on_answer along with
 * its sender. The socket must be non-blocking, as SearchSocket::open makes it, or the draining
 * loop would block on its last read.
 */
#include "collect.h"

#include <cerrno>

namespace camvoro::search {

CollectEnd collect_answers(
    SearchSocket &socket, std::chrono::steady_clock::duration how_long, AnswerRule rule,
    const std::function<void(const Answer &, const sockaddr_in &)> &on_answer,
    const std::atomic<bool> *keep_going) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + how_long;
    uint8_t buf[2048];
    for (;;) {
        if (keep_going && !keep_going->load()) return CollectEnd::stopped;
        const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) return CollectEnd::time_up;
        const int ready =
            net::wait_readable(socket.fd(), static_cast<int>(std::min<long long>(left, 50)));
        if (ready < 0) return CollectEnd::receive_failed;
        if (ready == 0) continue;
        // Reads until EAGAIN, so a burst of answers is handled in one wake-up instead of one
        // datagram per wait.
        for (;;) {
            sockaddr_in from{};
            const long n = socket.receive(buf, sizeof buf, &from);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                // A refused earlier send (ICMP port unreachable on loopback) is no reason to stop.
                if (errno == ECONNREFUSED) continue;
                return CollectEnd::receive_failed;
            }
            if (n == 0) continue;
            if (auto answer = read_answer(buf, static_cast<size_t>(n), rule))
                on_answer(*answer, from);
            if (keep_going && !keep_going->load()) return CollectEnd::stopped;
        }
    }
}

}  // namespace camvoro::search
