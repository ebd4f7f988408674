// The camera side of the "MO_I" search protocol: answers search requests for each simulated
// camera and takes network-settings requests, with switches for the faults of real cameras.
// Off unless asked for, so that a demo never answers searches on a real network.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/message.h"

namespace camvoro::camsim {

// What one camera says about itself. Addresses in network order, the port in host order.
struct SearchIdentity {
    std::string device_id;
    std::string name;
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint32_t dns = 0;
    std::array<uint8_t, 4> sysver{};
    std::array<uint8_t, 4> appver{};
    uint16_t http_port = 80;
    std::string user = "admin";  // the account a network-settings request must carry
    std::string password;
};

struct SearchFaults {
    bool broadcast = false;  // answer to 255.255.255.255 by every interface, not the sender
    uint16_t broadcast_port = search::kSearchPort;
    size_t payload_length = 65;  // payload bytes sent (cut or zero padded); length field equal
    bool masked = false;         // payloads masked with a fresh key
    int copies = 1;              // each answer sent this many times
    bool unterminated = false;   // device ID and name fill their fields with no NUL
};

// The datagram a camera sends for a search request.
std::vector<uint8_t> search_answer(const SearchIdentity &camera, const SearchFaults &faults,
                                   uint32_t mask_seed = 0);
// The datagram of a network-settings answer.
std::vector<uint8_t> setnet_answer(uint16_t result, const SearchFaults &faults);

class SearchResponder {
  public:
    explicit SearchResponder(std::vector<SearchIdentity> cameras, SearchFaults faults = {});
    ~SearchResponder();  // stops
    SearchResponder(const SearchResponder &) = delete;
    SearchResponder &operator=(const SearchResponder &) = delete;

    // Binds UDP port (0: a free one) on the address (network order; 0 all addresses), shared with
    // other searchers. False when it cannot.
    bool start(uint16_t port = search::kSearchPort, uint32_t address = 0);
    uint16_t port() const;
    void stop();

    // Every camera's identity now (a network-settings request that was taken changes it).
    std::vector<SearchIdentity> cameras() const;
    int search_requests() const;
    std::vector<search::NetSettings> settings_requests() const;

    // One line per request taken, on the responder's thread. Set before start().
    void set_log(std::function<void(const std::string &)> log);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace camvoro::camsim
