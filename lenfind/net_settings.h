// Checking the network settings typed for a camera, in the order the window reports them.
#pragma once

#include <string>

#include "search/message.h"

namespace lenfind {

enum class NetSettingsError { none, port, ip, mask, gateway, dns, account };

struct NetSettingsInput {
    bool dhcp = false;
    std::string port, ip, mask, gateway, dns;
    std::string user, password;
};

struct NetSettingsCheck {
    NetSettingsError error = NetSettingsError::none;
    camvoro::search::NetSettings settings;  // complete but for the device ID when error is none
};

// Port (whole number, not 10000, 80..32767), then for a static setting the IP address (first
// byte 1..223), the mask (top three bits set, one-bits contiguous, the IP with a host bit), the
// gateway (in the IP's network) and the DNS server (first byte 1..223); then the user (not
// empty). User and password are cut at 12 bytes on a character boundary. Addresses that are not
// strict dotted quads count as illegal.
NetSettingsCheck check_net_settings(const NetSettingsInput &input);

// The message of an error (the key of its translation).
const char *net_settings_message(NetSettingsError error);

}  // namespace lenfind
