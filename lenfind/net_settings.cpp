/*
 * Validates the typed network settings into a NetSettings value, stopping at the first illegal
 * field. net_settings_message then turns the resulting error into its English text.
 */
#include "net_settings.h"

#include <arpa/inet.h>

namespace lenfind {

namespace search = camvoro::search;

namespace {

// Rejects a first byte of 0 and any of 224 and above.
bool first_byte_usable(uint32_t host_order) {
    const uint32_t first = host_order >> 24;
    return first >= 1 && first <= 223;
}

bool mask_usable(uint32_t mask) {
    if ((mask & 0xE0000000u) != 0xE0000000u) return false;
    const uint32_t inverted = ~mask;
    return (inverted & (inverted + 1)) == 0;  // the zero bits run down from some point
}

}  // namespace

NetSettingsCheck check_net_settings(const NetSettingsInput &in) {
    NetSettingsCheck out;
    auto fail = [&](NetSettingsError e) {
        out.error = e;
        return out;
    };
    const auto port = search::parse_port(in.port, 80, 32767);
    // 10000 is refused outright even though it lies inside the range, in DHCP mode as well.
    if (!port || *port == 10000) return fail(NetSettingsError::port);
    out.settings.port = *port;
    if (!in.dhcp) {
        const auto ip = search::parse_address(in.ip);
        if (!ip || !first_byte_usable(ntohl(*ip))) return fail(NetSettingsError::ip);
        const auto mask = search::parse_address(in.mask);
        if (!mask || !mask_usable(ntohl(*mask)) || (ntohl(*ip) & ~ntohl(*mask)) == 0)
            return fail(NetSettingsError::mask);
        const auto gateway = search::parse_address(in.gateway);
        // The comparison runs in network byte order, which gives the same result because AND works
        // byte by byte.
        if (!gateway || (*ip & *mask) != (*gateway & *mask)) return fail(NetSettingsError::gateway);
        const auto dns = search::parse_address(in.dns);
        if (!dns || !first_byte_usable(ntohl(*dns))) return fail(NetSettingsError::dns);
        out.settings.ip = *ip;
        out.settings.mask = *mask;
        out.settings.gateway = *gateway;
        out.settings.dns = *dns;
    }
    // With DHCP the address fields keep their defaults. The account is checked in both modes, and
    // only for emptiness after cutting, so an empty password is accepted.
    out.settings.user = search::cut_utf8(in.user, search::kAccountMax);
    out.settings.password = search::cut_utf8(in.password, search::kAccountMax);
    if (out.settings.user.empty()) return fail(NetSettingsError::account);
    return out;
}

const char *net_settings_message(NetSettingsError error) {
    switch (error) {
        case NetSettingsError::none:
            return "";
        case NetSettingsError::port:
            return "The Http Port setting is illegal !";
        case NetSettingsError::ip:
            return "The IP Address setting is illegal !";
        case NetSettingsError::mask:
            return "The Subnet Mask setting is illegal !";
        case NetSettingsError::gateway:
            return "The Gateway setting is illegal !";
        case NetSettingsError::dns:
            return "The DNS Server setting is illegal !";
        case NetSettingsError::account:
            return "Incorrect user or password !";
    }
    return "";
}

}  // namespace lenfind
