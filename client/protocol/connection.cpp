// The connection record of one camera: its sockets, the waits of its threads and its workers.
#include "protocol/connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "protocol/packet.h"

namespace camvoro::protocol::detail {

namespace {

// How long join_worker waits for a worker to report its end before letting it go.
constexpr int kJoinTimeoutMs = 1000;

}  // namespace

CameraConnection::CameraConnection() {
    // pause and wait_readable poll stop_fd, so making it readable ends their waits early.
    stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CameraConnection::~CameraConnection() {
    // Joinable threads are detached, not joined, so destruction never blocks on them.
    for (Worker *w : {&receive_loop, &media_loop, &connect_thread, &reconnect_thread})
        if (w->thread.joinable()) w->thread.detach();
    if (stop_fd >= 0) ::close(stop_fd);
}

void wake_waiters(CameraConnection &c) {
    c.ring_wake.wake_all();
    c.media_wake.wake_all();
}

bool pause(CameraConnection &c, int ms) {
    // false means the connection is stopping, whether before the sleep or after it.
    if (c.stopping.load()) return false;
    pollfd p{c.stop_fd, POLLIN, 0};
    ::poll(&p, 1, ms);
    return !c.stopping.load();
}

int wait_readable(CameraConnection &c, int fd, int ms) {
    pollfd p[2] = {{fd, POLLIN, 0}, {c.stop_fd, POLLIN, 0}};
    // Returns -1 when stopping, 0 on timeout or poll failure, and 1 when readable, in error or
    // hung up; the caller's read then tells which.
    int r = ::poll(p, 2, ms);
    if (c.stopping.load()) return -1;
    if (r <= 0) return 0;
    return (p[0].revents & (POLLIN | POLLERR | POLLHUP)) ? 1 : 0;
}

std::shared_ptr<net::Socket> get_command_socket(CameraConnection &c) {
    std::lock_guard g(c.socket_lock);
    return c.command_socket;
}

std::shared_ptr<net::Socket> get_media_socket(CameraConnection &c) {
    std::lock_guard g(c.socket_lock);
    return c.media_socket;
}

void close_media_socket(CameraConnection &c) {
    std::lock_guard g(c.socket_lock);
    if (c.media_socket) {
        ::shutdown(c.media_socket->fd(), SHUT_RDWR);
        c.media_socket.reset();
    }
}

bool send_on_command(CameraConnection &c, uint16_t command, const void *payload, uint32_t length) {
    auto sock = get_command_socket(c);
    if (!sock) return false;
    // The socket is copied out under socket_lock and sent on under a separate lock, so packets on
    // one socket never interleave while socket_lock stays free.
    std::lock_guard g(c.command_send_lock);
    return send_packet(kMagicCommand, sock->fd(), command, length, payload);
}

bool send_on_media(CameraConnection &c, uint16_t command, const void *payload, uint32_t length) {
    auto sock = get_media_socket(c);
    if (!sock) return false;
    std::lock_guard g(c.media_send_lock);
    return send_packet(kMagicMedia, sock->fd(), command, length, payload);
}

void start_worker(const ConnectionPtr &c, Worker &w, void (*body)(ConnectionPtr)) {
    auto end = std::make_shared<WorkerEnd>();
    w.end = end;
    w.thread = std::thread([c, body, end] {
        body(c);
        std::lock_guard g(end->lock);
        // Set only after body returns, which lets join_worker wait with a timeout.
        end->done = true;
        end->finished.notify_all();
    });
}

void join_worker(Worker &w) {
    if (!w.thread.joinable()) return;
    // A worker joining itself detaches instead, since a join would never return.
    if (w.thread.get_id() == std::this_thread::get_id()) {
        w.thread.detach();
        return;
    }
    // With no end record there is nothing to wait on, and the thread is joined directly.
    bool done = true;
    if (w.end) {
        std::unique_lock l(w.end->lock);
        done = w.end->finished.wait_for(l, std::chrono::milliseconds(kJoinTimeoutMs),
                                        [&] { return w.end->done; });
    }
    // A thread that does not end in time is let go; it holds its own reference to the
    // connection and posts nothing once every slot is closed.
    if (done)
        w.thread.join();
    else
        w.thread.detach();
}

}  // namespace camvoro::protocol::detail
