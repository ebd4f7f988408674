// Hands a fuzz input to a reader through a real socket pair, as a camera would send it.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace camvoro::fuzz {

// Returns the reading end; the input is written and the writing end closed. -1 on failure.
inline int feed(const uint8_t *data, size_t size) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    int big = 1 << 20;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    ::setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(sv[0], data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(sv[0]);
    return sv[1];
}

}  // namespace camvoro::fuzz
