// A bare HTTP listener on loopback for upload tests: takes one connection, records the bytes it
// reads and answers in the way the test asks (or not at all).
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include "net/socket.h"

namespace lenfind::testing {

enum class Reply {
    answer_after_all,   // reads the whole request, then writes the answer and closes
    answer_after_head,  // reads only the request head, writes the answer and closes
    close_after_all,    // reads the whole request and closes without a word
    stall,              // reads the whole request and says nothing until the test ends
};

class RawListener {
  public:
    RawListener(Reply reply, std::string answer = {}) : reply_(reply), answer_(std::move(answer)) {
        listener_ = camvoro::net::listen_loopback(0);
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawListener() {
        const uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(stop_, &one, sizeof one);
        thread_.join();
        ::close(stop_);
    }
    uint16_t port() const { return camvoro::net::local_port(listener_.fd()); }
    // The bytes read so far (complete once the upload call has returned for every mode but
    // answer_after_head).
    std::string received() const {
        std::lock_guard g(lock_);
        return received_;
    }

  private:
    // Waits for the socket or the stop signal; false on stop.
    bool wait(int fd) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        return ::poll(p, 2, 30000) > 0 && !(p[1].revents & POLLIN);
    }
    // Reads until the head is complete, or until the whole request is (by Content-Length).
    void read_request(int fd, bool whole) {
        std::string head;
        size_t wanted = 0;  // request bytes in all, known once the head is in
        size_t got = 0;
        for (;;) {
            if (wanted == 0) {
                const size_t blank = head.find("\r\n\r\n");
                if (blank != std::string::npos) {
                    if (!whole) return;
                    const size_t cl = head.find("Content-Length: ");
                    wanted = blank + 4 + std::stoull(head.substr(cl + 16));
                }
            }
            if (wanted != 0 && got >= wanted) return;
            if (!wait(fd)) return;
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            if (wanted == 0) head.append(buf, static_cast<size_t>(n));
            got += static_cast<size_t>(n);
            std::lock_guard g(lock_);
            received_.append(buf, static_cast<size_t>(n));
        }
    }
    void serve() {
        if (!wait(listener_.fd())) return;
        camvoro::net::Socket c(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!c.valid()) return;
        read_request(c.fd(), reply_ != Reply::answer_after_head);
        if (reply_ == Reply::stall) {
            pollfd p{stop_, POLLIN, 0};
            ::poll(&p, 1, 30000);
            return;
        }
        if (!answer_.empty()) camvoro::net::send_all(c.fd(), answer_.data(), answer_.size());
    }

    Reply reply_;
    std::string answer_;
    camvoro::net::Socket listener_;
    int stop_ = -1;
    std::thread thread_;
    mutable std::mutex lock_;
    std::string received_;  // guarded by lock_
};

}  // namespace lenfind::testing
