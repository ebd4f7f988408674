// The search socket: UDP port 10000 shared with other searchers, requests sent by every
// broadcast-capable interface or to one unicast address.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/socket.h"

namespace camvoro::search {

// One usable local interface: up, not loopback, IPv4 with a netmask. Addresses in network order.
struct Interface {
    std::string name;
    unsigned index = 0;
    uint32_t address = 0;
    uint32_t mask = 0;
    bool broadcast = false;  // the interface can send broadcasts
};

// The machine's usable interfaces (empty when they cannot be listed).
std::vector<Interface> list_interfaces();

// True when some interface has exactly this mask and the same network part as the address.
bool same_subnet(const std::vector<Interface> &interfaces, uint32_t address, uint32_t mask);

// "ADDRESS" or "ADDRESS:PORT" (the port defaults to the search port), strictly parsed.
std::optional<sockaddr_in> parse_destination(const std::string &text);

class SearchSocket {
  public:
    // Binds a non-blocking UDP socket to the port (0 picks a free port) on all addresses or on
    // the one given (network order), with address reuse and broadcast on. False, with error()
    // telling why, when it cannot.
    bool open(uint16_t port = kDefaultPort, uint32_t address = INADDR_ANY);
    bool is_open() const { return socket_.valid(); }
    void close() { socket_.close(); }
    int fd() const { return socket_.fd(); }
    uint16_t port() const;
    // errno of the last failure, 0 when none.
    int error() const { return error_; }
    std::string error_text() const;

    // One copy to 255.255.255.255:port by each broadcast-capable interface (Linux sends the
    // limited broadcast only by the routed interface otherwise). Returns the number of copies
    // sent; 0 is a failure (error() tells why, ENETUNREACH when there is no such interface).
    int send_broadcast(const std::vector<uint8_t> &message, uint16_t port = kDefaultPort);
    int send_broadcast(const std::vector<uint8_t> &message, const std::vector<Interface> &by,
                       uint16_t port);
    bool send_to(const std::vector<uint8_t> &message, const sockaddr_in &to);

    // One datagram, or -1 when none waits (errno EAGAIN) or on failure; 0-byte datagrams give 0.
    long receive(uint8_t *buf, size_t size, sockaddr_in *from = nullptr);

    static constexpr uint16_t kDefaultPort = 10000;

  private:
    net::Socket socket_;
    int error_ = 0;
};

}  // namespace camvoro::search
