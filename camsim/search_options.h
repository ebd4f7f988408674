// camsim's search options: --search and the fields and faults of the search answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search_responder.h"

namespace camvoro::camsim {

extern const char kSearchUsage[];

struct SearchConfig {
    bool enabled = false;
    uint16_t port = search::kSearchPort;
    std::string device_id = "CAMSIM";  // camera i answers with this and its number (12 chars)
    std::string name = "camsim";       // camera i answers "NAME i" when there are several
    uint32_t ip = 0x0100007f;          // 127.0.0.1
    uint32_t mask = 0x000000ff;        // 255.0.0.0
    uint32_t gateway = 0x0100007f;
    uint32_t dns = 0x0100007f;
    int http_port = -1;  // -1: the camera's own port
    std::array<uint8_t, 4> sysver{1, 0, 0, 1};
    std::array<uint8_t, 4> appver{2, 0, 0, 1};
    SearchFaults faults;
};

// Takes the option at argv[i] (and its value, advancing i) when it is a search option. Returns
// false when it is not one; ok turns false when its value is bad or missing.
bool parse_search_option(int argc, char **argv, int &i, SearchConfig &config, bool &ok);

// The identities of cameras 1..N; ports are the cameras' own ports; the account is theirs.
std::vector<SearchIdentity> search_identities(const SearchConfig &config,
                                              const std::vector<uint16_t> &ports,
                                              const std::string &user, const std::string &password);

}  // namespace camvoro::camsim
