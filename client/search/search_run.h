// One search of the device search panel on a thread of its own: one request, answers for five
// seconds. The thread never touches the panel; it hands each new camera to a callback that posts
// it to the UI thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "search/message.h"

namespace camvoro::search {

enum class SearchEnd { finished, stopped, bind_failed, send_failed, receive_failed };

struct SearchRunOptions {
    uint16_t port = kSearchPort;            // the port bound; 0 picks a free one
    std::optional<sockaddr_in> unicast_to;  // none: broadcast by every interface
    std::chrono::milliseconds duration{5000};
};

class SearchRun {
  public:
    using CameraCallback = std::function<void(const FoundCamera &)>;
    using EndCallback = std::function<void(SearchEnd, int error)>;

    SearchRun() = default;
    ~SearchRun() { stop(); }
    SearchRun(const SearchRun &) = delete;
    SearchRun &operator=(const SearchRun &) = delete;

    // Starts a search after stopping (and joining) the one before. Both callbacks run on the
    // search thread: on_camera once for each device ID of this search (answers whose length field
    // is not 65 are not taken), on_end once at the end.
    void start(const SearchRunOptions &options, CameraCallback on_camera, EndCallback on_end);
    // Asks the running search to end and waits for its thread.
    void stop();
    bool running() const { return searching_.load(); }

  private:
    std::atomic<bool> searching_{false};
    std::atomic<bool> keep_going_{false};
    std::thread thread_;
};

}  // namespace camvoro::search
