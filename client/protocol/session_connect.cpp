// Connecting to the camera: the first connect and login, and the reconnect thread that rebuilds the
// command connection after the link was lost.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

#include "protocol/connection.h"
#include "protocol/packet.h"

namespace camvoro::protocol::detail {

namespace {

// Reconnect attempts that fail at once (a refused connect) are paced to one a second.
constexpr auto kMinAttemptSpacing = std::chrono::seconds(1);

// The login request has no payload; its answer comes back through receive_loop and handle_message.
bool send_login(const ConnectionPtr &c) {
    return send_on_command(*c, MOIP_LOGIN_REQ, nullptr, 0);
}

}  // namespace

// Resolves, connects, installs the command socket, starts the receive loop and then sends the
// login. Each failure clears running, so a later open_channel may start a new connect. CONNECT
// reports 2 before the attempt, then 0, 1 or 3.
void connect_thread(ConnectionPtr c) {
    sockaddr_in addr{};
    if (!net::resolve_ipv4(c->host, c->port, addr)) {
        c->running = false;
        post_int_all(c, MOIP_EV_CONNECT, 3);
        return;
    }
    post_int_all(c, MOIP_EV_CONNECT, 2);
    auto sock = connect_camera(*c, kConnectTimeoutMs);
    if (!sock) {
        c->running = false;
        post_int_all(c, MOIP_EV_CONNECT, 1);
        return;
    }
    {
        std::lock_guard g(c->socket_lock);
        // Installed before the receive loop starts, since that loop takes the socket through
        // get_command_socket.
        c->command_socket = sock;
    }
    post_int_all(c, MOIP_EV_CONNECT, 0);
    {
        std::lock_guard g(c->worker_lock);
        join_worker(c->receive_loop);
        // Started before the login is sent, so the login answer is read.
        start_worker(c, c->receive_loop, receive_loop);
    }
    if (!send_login(c)) post_int_all(c, MOIP_EV_LOGIN, -1);
}

// Retries until a connect succeeds, stopping is set or logged_in is cleared. On success link_state
// 1 marks a rebuilt link awaiting its verify answer, which restarts the streams; receive_loop
// resumes once link_state leaves 2.
void reconnect_thread(ConnectionPtr c) {
    int attempt = 0;
    while (c->logged_in.load() && !c->stopping.load()) {
        auto began = std::chrono::steady_clock::now();
        auto sock = connect_camera(*c, kConnectTimeoutMs);
        if (sock) {
            post_int_all(c, MOIP_EV_RECONNECT, 0);
            {
                std::lock_guard g(c->socket_lock);
                c->command_socket = sock;
            }
            c->link_state = 1;
            if (!send_login(c)) post_int_all(c, MOIP_EV_LOGIN, -1);
            return;
        }
        // A stop during a failed attempt ends the thread without reporting the attempt.
        if (c->stopping.load()) return;
        ++attempt;
        post_int_all(c, MOIP_EV_RECONNECT, attempt);
        auto spent = std::chrono::steady_clock::now() - began;
        // Example: a refused connect after 30 ms pauses 970 ms; an attempt that took a second or
        // more is retried at once. A false return from pause ends the thread.
        if (spent < kMinAttemptSpacing) {
            auto rest =
                std::chrono::duration_cast<std::chrono::milliseconds>(kMinAttemptSpacing - spent);
            if (!pause(*c, static_cast<int>(rest.count()))) return;
        }
    }
}

void start_reconnect(const ConnectionPtr &c) {
    std::lock_guard g(c->worker_lock);
    // Several failing loops may call this; worker_lock and link_state 2 let only the first start a
    // reconnect.
    if (c->stopping.load() || c->link_state.load() == 2) return;
    c->link_state = 2;
    {
        std::lock_guard s(c->socket_lock);
        for (auto *sock : {&c->command_socket, &c->media_socket}) {
            // Shutting both sockets ends reads blocked on them.
            if (*sock) ::shutdown((*sock)->fd(), SHUT_RDWR);
            sock->reset();
        }
    }
    // Posted before the reconnect can report anything, so that every channel hears of the loss
    // first.
    post_all(c, MOIP_EV_LINK_LOST, nullptr, 0);
    join_worker(c->reconnect_thread);
    start_worker(c, c->reconnect_thread, reconnect_thread);
    wake_waiters(*c);
}

// The connect is non-blocking so poll can end it at timeout_ms or when stop_fd becomes readable;
// every failure returns null, and the socket stays non-blocking.
std::shared_ptr<net::Socket> connect_camera(CameraConnection &c, int timeout_ms) {
    sockaddr_in addr{};
    if (!net::resolve_ipv4(c.host, c.port, addr)) return nullptr;
    auto sock = std::make_shared<net::Socket>(net::tcp_socket());
    if (!sock->valid() || !net::set_nonblocking(sock->fd(), true)) return nullptr;
    int r = ::connect(sock->fd(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    if (r != 0) {
        if (errno != EINPROGRESS) return nullptr;
        pollfd p[2] = {{sock->fd(), POLLOUT, 0}, {c.stop_fd, POLLIN, 0}};
        if (::poll(p, 2, timeout_ms) <= 0 || c.stopping.load()) return nullptr;
        // If only stop_fd woke the poll, the connect has no outcome yet.
        if (!(p[0].revents & (POLLOUT | POLLERR | POLLHUP))) return nullptr;
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR holds the outcome of the non-blocking connect.
        if (::getsockopt(sock->fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return nullptr;
    }
    net::set_nodelay(sock->fd());
    return sock;
}

}  // namespace camvoro::protocol::detail
