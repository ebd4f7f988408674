/*
 * Reads camsim's search options from the command line into a SearchConfig. It then turns that
 * config into one search identity per camera port. parse_search_option is called with argv[i] and
 * consumes the option's value when the option has one. search_identities is called once the camera
 * ports and account are known. It numbers the cameras 1 to N and derives each device ID and name
 * from the configured prefix.
 */
#include "search_options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "search/message.h"

namespace camvoro::camsim {

const char kSearchUsage[] =
    "search (off unless --search; answers every search request on the UDP port):\n"
    "  --search             answer searches and network-settings requests\n"
    "  --search-port P      UDP port (default 10000)\n"
    "  --device-id ID       device ID prefix; camera i answers ID and its number (12 chars)\n"
    "  --name NAME          camera name (\"NAME i\" with several cameras)\n"
    "  --ip A --mask M --gateway G --dns D  the addresses the cameras report\n"
    "  --http-port P        the port reported (default: each camera's own port)\n"
    "  --sysver A.B.C.D --appver A.B.C.D  firmware and web UI versions (0.0.0.0: no web UI)\n"
    "  --search-broadcast   answer by broadcast on every interface instead of to the sender\n"
    "  --search-length N    answer payloads of N bytes (65 is right)\n"
    "  --search-masked      masked answer payloads\n"
    "  --search-copies N    send every answer N times\n"
    "  --search-unterminated  device ID and name fill their fields without a NUL\n";

namespace {

// Reuses the dotted-address parser, so a version must have the same form as an address. The
// version's four bytes are copied as the parsed value lies in memory.
std::optional<std::array<uint8_t, 4>> parse_version(std::string_view text) {
    auto a = search::parse_address(text);
    if (!a) return std::nullopt;
    std::array<uint8_t, 4> v;
    std::memcpy(v.data(), &*a, 4);
    return v;
}

}  // namespace

bool parse_search_option(int argc, char **argv, int &i, SearchConfig &c, bool &ok) {
    const std::string_view arg = argv[i];
    // Advances i only when a next argument exists. A missing value yields nullopt, and each caller
    // turns that into ok being false.
    auto value = [&]() -> std::optional<std::string_view> {
        if (i + 1 >= argc) return std::nullopt;
        return std::string_view(argv[++i]);
    };
    // On a bad or missing value the field keeps its previous setting and ok becomes false.
    auto address = [&](uint32_t &field) {
        auto v = value();
        auto a = v ? search::parse_address(*v) : std::nullopt;
        if (a) field = *a;
        ok = a.has_value();
    };
    auto version = [&](std::array<uint8_t, 4> &field) {
        auto v = value();
        auto parsed = v ? parse_version(*v) : std::nullopt;
        if (parsed) field = *parsed;
        ok = parsed.has_value();
    };
    // Bounds are inclusive and passed to parse_port. For example, --search-copies accepts 1 to
    // 100.
    auto number = [&](long lo, long hi) -> std::optional<long> {
        auto v = value();
        auto p = v ? search::parse_port(*v, lo, hi) : std::nullopt;
        ok = p.has_value();
        return p;
    };
    ok = true;
    // The flag options take no value and never clear ok.
    if (arg == "--search") {
        c.enabled = true;
    } else if (arg == "--search-port") {
        if (auto p = number(0, 65535)) c.port = static_cast<uint16_t>(*p);
    } else if (arg == "--device-id") {
        auto v = value();
        ok = v && !v->empty() && v->size() <= 12;
        if (ok) c.device_id = *v;
    } else if (arg == "--name") {
        auto v = value();
        ok = v && v->size() <= 20;
        if (ok) c.name = *v;
    } else if (arg == "--ip") {
        address(c.ip);
    } else if (arg == "--mask") {
        address(c.mask);
    } else if (arg == "--gateway") {
        address(c.gateway);
    } else if (arg == "--dns") {
        address(c.dns);
    } else if (arg == "--http-port") {
        if (auto p = number(1, 65535)) c.http_port = static_cast<int>(*p);
    } else if (arg == "--sysver") {
        version(c.sysver);
    } else if (arg == "--appver") {
        version(c.appver);
    } else if (arg == "--search-broadcast") {
        c.faults.broadcast = true;
    } else if (arg == "--search-length") {
        if (auto n = number(0, 1400)) c.faults.payload_length = static_cast<size_t>(*n);
    } else if (arg == "--search-masked") {
        c.faults.masked = true;
    } else if (arg == "--search-copies") {
        if (auto n = number(1, 100)) c.faults.copies = static_cast<int>(*n);
    } else if (arg == "--search-unterminated") {
        c.faults.unterminated = true;
    } else {
        // An unknown option leaves i unchanged so the caller can try its own parsers. A recognised
        // option returns true even when ok is false.
        return false;
    }
    return true;
}

// Only a single camera with a 12-character prefix uses the prefix unchanged. Otherwise the camera
// number is zero-padded to fill what the prefix leaves of 12 characters, and a longer number cuts
// the prefix short. For example, "CAMSIM" with camera 1 gives digits = max(1, 6) = 6, so the ID is
// "CAMSIM000001". A 12-character prefix with two cameras keeps 11 characters and adds "1" or "2".
std::vector<SearchIdentity> search_identities(const SearchConfig &c,
                                              const std::vector<uint16_t> &ports,
                                              const std::string &user,
                                              const std::string &password) {
    std::vector<SearchIdentity> out;
    for (size_t i = 0; i < ports.size(); ++i) {
        SearchIdentity id;
        if (ports.size() == 1 && c.device_id.size() == 12) {
            id.device_id = c.device_id;
        } else {
            std::string number = std::to_string(i + 1);
            const size_t digits =
                std::max(number.size(), c.device_id.size() < 12 ? 12 - c.device_id.size() : 0);
            number.insert(0, digits - number.size(), '0');
            id.device_id = c.device_id.substr(0, 12 - digits) + number;
        }
        // With several cameras the name becomes "NAME i", cut to 20 characters.
        id.name = ports.size() > 1 ? (c.name + " " + std::to_string(i + 1)).substr(0, 20) : c.name;
        id.ip = c.ip;
        id.mask = c.mask;
        id.gateway = c.gateway;
        id.dns = c.dns;
        id.sysver = c.sysver;
        id.appver = c.appver;
        // A configured http_port above zero is reported by every camera. The default of -1 reports
        // each camera's own port.
        id.http_port = c.http_port > 0 ? static_cast<uint16_t>(c.http_port) : ports[i];
        id.user = user;
        id.password = password;
        out.push_back(id);
    }
    return out;
}

}  // namespace camvoro::camsim
