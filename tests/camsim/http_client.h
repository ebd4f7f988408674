// A bare HTTP client for the simulator's HTTP side: sends a request as given and reads the answer
// until the camera closes the connection (or resets it, or says nothing).
#pragma once

#include <cerrno>
#include <string>

#include "net/socket.h"

namespace camvoro::camsim::testing {

// A firmware or web UI upload as Lenfind sends it: no Host, no Authorization, the account in the
// query, one part with a fixed boundary.
inline std::string lenfind_upload(const std::string &target, const std::string &image) {
    const std::string part_head =
        "------ipcamera\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"upgrade.bin\"\r\nContent-Type: application/x-macbinary\r\n\r\n";
    const std::string closing = "\r\n------ipcamera--\r\n";
    const std::string body = part_head + image + closing;
    return "POST " + target + " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: multipart/form-data; boundary=----ipcamera\r\n\r\n" + body;
}

struct Exchange {
    enum class End { closed, reset, open };
    std::string answer;
    End end = End::open;  // open: nothing more came within the wait
};

// Sends the request (the first head_piece bytes one byte per send, when given) and reads until
// the connection ends or wait_ms pass without a byte.
inline Exchange exchange(uint16_t port, const std::string &request, size_t head_piece = 0,
                         int wait_ms = 5000) {
    Exchange x;
    net::Socket s = net::tcp_socket();
    sockaddr_in to{};
    if (!net::resolve_ipv4("127.0.0.1", port, to) || !net::connect_with_timeout(s.fd(), to, 5000))
        return x;
    net::set_nodelay(s.fd());
    size_t at = 0;
    for (; at < head_piece && at < request.size(); ++at)
        if (!net::send_all(s.fd(), request.data() + at, 1)) break;
    // A camera that resets mid-request makes this fail; the reading below tells how it ended.
    if (at == head_piece) net::send_all(s.fd(), request.data() + at, request.size() - at);
    for (;;) {
        if (net::wait_readable(s.fd(), wait_ms) != 1) return x;
        char buf[4096];
        const long n = net::recv_some(s.fd(), buf, sizeof buf);
        if (n > 0) {
            x.answer.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        x.end = n == 0 ? Exchange::End::closed : Exchange::End::reset;
        return x;
    }
}

}  // namespace camvoro::camsim::testing
