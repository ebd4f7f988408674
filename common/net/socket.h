// Small POSIX socket layer: an owning socket handle, name resolution,
// connect with a time-out and waits for readability / writability.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace camvoro::net {

// Owns one socket descriptor; closes it when destroyed. Move-only.
class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { close(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    Socket(Socket &&other) noexcept : fd_(other.release()) {}
    Socket &operator=(Socket &&other) noexcept;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void close();

  private:
    int fd_ = -1;
};

// New TCP socket, or an invalid one when the system has none to give.
Socket tcp_socket();

bool set_nonblocking(int fd, bool on);
void set_nodelay(int fd);
// Time limits of a blocking socket's receives and sends; a read that waited that long fails with
// EAGAIN.
bool set_timeouts(int fd, int receive_ms, int send_ms);

// Wait for a descriptor: 1 ready, 0 timed out, -1 error. A negative time-out waits without limit.
int wait_readable(int fd, int timeout_ms);
int wait_writable(int fd, int timeout_ms);

// A dotted address is used as it is; a name is resolved and its first IPv4 address taken.
bool resolve_ipv4(const std::string &host, uint16_t port, sockaddr_in &out);

// Connects a socket (made non-blocking on the way) and waits up to timeout_ms for the result.
// Returns true when connected. The socket stays non-blocking.
bool connect_with_timeout(int fd, const sockaddr_in &addr, int timeout_ms);

// Writes every byte, waiting up to timeout_ms for room each time the socket is full.
// Never raises SIGPIPE. Returns false as soon as a write fails.
bool send_all(int fd, const void *data, size_t size, int timeout_ms = 5000);

// One receive call; returns the byte count, 0 at end of stream, -1 on failure.
// A non-blocking socket with nothing waiting returns -1 with errno EAGAIN.
long recv_some(int fd, void *buf, size_t size, int flags = 0);

// Reads exactly size bytes, waiting up to timeout_ms for each piece.
// Returns size, or 0 at end of stream, -1 on a failure or time-out.
long recv_exact(int fd, void *buf, size_t size, int timeout_ms);

// Listening TCP socket on 127.0.0.1 (port 0 picks a free one). Invalid on failure.
Socket listen_loopback(uint16_t port, int backlog = 16);
uint16_t local_port(int fd);

}  // namespace camvoro::net
