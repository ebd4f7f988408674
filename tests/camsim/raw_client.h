// A bare client of the camera protocol over loopback: whole messages in and out, nothing else.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "net/socket.h"
#include "protocol/packet.h"

namespace camvoro::camsim::testing {

// One framed message as read: the raw header bytes are kept for tests that inspect them, next to
// the decoded command id and the payload whose length the header gave.
struct Message {
    std::vector<uint8_t> header;
    uint16_t command = 0;
    std::vector<uint8_t> payload;
};

class RawClient {
  public:
    // If creating the socket, resolving or the five-second connect fails, the socket is closed.
    // connected() then reports false and later sends fail; the constructor does not throw.
    explicit RawClient(uint16_t port) {
        sock_ = net::tcp_socket();
        sockaddr_in addr{};
        if (!sock_.valid() || !net::resolve_ipv4("127.0.0.1", port, addr) ||
            !net::connect_with_timeout(sock_.fd(), addr, 5000))
            sock_.close();
    }

    bool connected() const { return sock_.valid(); }
    int fd() const { return sock_.fd(); }
    void close() { sock_.close(); }

    bool send(const char *magic, uint16_t command, const std::vector<uint8_t> &payload = {}) {
        // For an empty payload nullptr is passed, so send_packet gets a zero-length body and no
        // pointer into an empty vector.
        return protocol::send_packet(magic, sock_.fd(), command, static_cast<uint32_t>(payload.size()),
                                 payload.empty() ? nullptr : payload.data());
    }
    bool send_command(uint16_t command, const std::vector<uint8_t> &payload = {}) {
        return send(protocol::kMagicCommand, command, payload);
    }
    bool send_media(uint16_t command, const std::vector<uint8_t> &payload = {}) {
        return send(protocol::kMagicMedia, command, payload);
    }

    // Exactly n bytes, or nothing on time-out or end of stream.
    std::optional<std::vector<uint8_t>> read_bytes(size_t n, int timeout_ms = 5000) {
        std::vector<uint8_t> buf(n);
        // A request for zero bytes returns an empty vector at once without touching the socket,
        // which read() relies on for messages that are only a header.
        if (n > 0 && net::recv_exact(sock_.fd(), buf.data(), n, timeout_ms) != static_cast<long>(n))
            return std::nullopt;
        return buf;
    }

    // The next whole message, header checked for the magic.
    std::optional<Message> read(const char *magic, int timeout_ms = 5000) {
        auto header = read_bytes(protocol::kHeaderSize, timeout_ms);
        if (!header) return std::nullopt;
        // These are EXPECT, not ASSERT, checks: a wrong magic, a length that differs from its copy
        // or a nonzero mask_flag is recorded as a failure, but the message is still decoded and
        // returned.
        EXPECT_TRUE(protocol::has_magic(header->data(), magic));
        const protocol::PacketHeader h = protocol::decode_header(header->data());
        EXPECT_EQ(h.length, h.length_copy);
        EXPECT_EQ(h.mask_flag, 0);
        auto payload = read_bytes(h.length, timeout_ms);
        if (!payload) return std::nullopt;
        return Message{*header, h.command, *payload};
    }

    // The next message with this command id, skipping others.
    std::optional<Message> read_until(const char *magic, uint16_t command, int timeout_ms = 5000) {
        // The loop stops after 1000 messages, so a stream that never carries the command still
        // ends; a failed read returns nullopt at once. Each read has its own time-out, so the
        // whole wait can run far past timeout_ms.
        for (int i = 0; i < 1000; ++i) {
            auto m = read(magic, timeout_ms);
            if (!m || m->command == command) return m;
        }
        return std::nullopt;
    }

    // True when the peer closes the connection within the time.
    bool closed_by_peer(int timeout_ms = 5000) {
        uint8_t buf[4096];
        for (;;) {
            // Data that arrives is thrown away and the wait starts again; only silence for
            // timeout_ms means still open. An end of stream, or a receive error other than EAGAIN,
            // counts as closed.
            if (net::wait_readable(sock_.fd(), timeout_ms) != 1) return false;
            long n = net::recv_some(sock_.fd(), buf, sizeof buf);
            if (n == 0) return true;
            if (n < 0 && errno != EAGAIN) return true;
        }
    }

  private:
    net::Socket sock_;
};

inline uint16_t result_of(const std::optional<Message> &m) {
    // 0xffff stands for no message or a payload shorter than two bytes, so a check against a real
    // result code fails instead of reading past the payload.
    return m && m->payload.size() >= 2 ? protocol::get_u16(m->payload.data()) : 0xffff;
}

inline std::vector<uint8_t> verify_payload(const std::string &user, const std::string &password) {
    // The buffer gets the fixed verify size and is filled by build_verify_payload from the C
    // strings of user and password.
    std::vector<uint8_t> p(protocol::kVerifyPayload);
    protocol::build_verify_payload(p.data(), user.c_str(), password.c_str());
    return p;
}

}  // namespace camvoro::camsim::testing
