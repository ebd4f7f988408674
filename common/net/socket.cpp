/*
 * Thin POSIX helpers for IPv4 TCP: Socket owns one descriptor and closes it, and the free
 * functions set options, resolve and connect with a timeout, and move bytes with retries on EINTR.
 * When a non-blocking socket would block, the send and receive loops wait with poll through
 * wait_readable and wait_writable, so the timeout limits each wait, not the whole transfer. Waits
 * return 1, 0 or -1 for ready, timeout and error; receives return byte counts, 0 for a closed peer
 * and -1 for errors.
 */
#include "socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace camvoro::net {

// The self-check matters: without it, close() would shut this descriptor and release() would then
// hand back -1.
Socket &Socket::operator=(Socket &&other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

// Hands ownership to the caller; the Socket then holds -1, and closing it does nothing.
int Socket::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Socket tcp_socket() {
    // SOCK_CLOEXEC keeps the descriptor out of exec'd child processes; a failed socket() gives a
    // Socket holding -1.
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

bool set_nonblocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

bool set_timeouts(int fd, int receive_ms, int send_ms) {
    // Splits milliseconds into seconds and microseconds: 2500 becomes {2, 500000}; 0 means the
    // socket calls never time out.
    auto tv = [](int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; };
    timeval r = tv(receive_ms), w = tv(send_ms);
    // The send timeout is set only when the receive timeout succeeded.
    return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w) == 0;
}

// Disables Nagle's algorithm so small writes go out at once; failure is ignored.
void set_nodelay(int fd) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A negative timeout_ms waits without limit, as poll does; after EINTR the full timeout starts
// again rather than the time left.
static int wait_for(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        // POLLNVAL means fd is not an open descriptor, so it is reported as an error, not
        // readiness.
        if (p.revents & POLLNVAL) return -1;
        return 1;  // readable, writable, or an error/hang-up that the next call reports
    }
}

int wait_readable(int fd, int timeout_ms) {
    return wait_for(fd, POLLIN, timeout_ms);
}
int wait_writable(int fd, int timeout_ms) {
    return wait_for(fd, POLLOUT, timeout_ms);
}

bool resolve_ipv4(const std::string &host, uint16_t port, sockaddr_in &out) {
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // Numeric addresses are taken as they are, with no lookup; otherwise the first IPv4 address
    // getaddrinfo returns is used.
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
    out.sin_addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
    return true;
}

bool connect_with_timeout(int fd, const sockaddr_in &addr, int timeout_ms) {
    // The socket stays non-blocking after this, on success too, so the waits in send_all and
    // recv_exact then apply.
    if (!set_nonblocking(fd, true)) return false;
    int r = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    if (r == 0) return true;
    // EINTR is treated like EINPROGRESS, since an interrupted connect continues in the background.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    if (wait_writable(fd, timeout_ms) != 1) return false;
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only shows the attempt has ended; SO_ERROR tells whether it succeeded (0) or why
    // it failed.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
    return err == 0;
}

bool send_all(int fd, const void *data, size_t size, int timeout_ms) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising SIGPIPE.
        ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Would-block waits up to timeout_ms for room; a wait that times out or fails ends with
        // false, possibly after part of the data went out.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_writable(fd, timeout_ms) == 1) continue;
        }
        return false;
    }
    return true;
}

long recv_some(int fd, void *buf, size_t size, int flags) {
    for (;;) {
        ssize_t n = ::recv(fd, buf, size, flags);
        if (n < 0 && errno == EINTR) continue;
        // The count is returned as it is: 0 on peer close, -1 with errno set for errors, EAGAIN
        // included.
        return static_cast<long>(n);
    }
}

long recv_exact(int fd, void *buf, size_t size, int timeout_ms) {
    char *p = static_cast<char *>(buf);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd, p + got, size - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        // A peer close part-way through returns 0, not the count already read.
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (wait_readable(fd, timeout_ms) == 1) continue;
        }
        return -1;
    }
    // Reached only when all size bytes arrived.
    return static_cast<long>(got);
}

Socket listen_loopback(uint16_t port, int backlog) {
    Socket s = tcp_socket();
    if (!s.valid()) return s;
    int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Bound to the loopback address only, so only local processes can connect; port 0 takes a free
    // port, which local_port reports.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s.fd(), reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(s.fd(), backlog) != 0) {
        // On failure the returned Socket holds -1, so callers check valid().
        s.close();
    }
    return s;
}

uint16_t local_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // 0 also means the call failed.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

}  // namespace camvoro::net
