// The network and wireless pages.
#pragma once

#include <string>
#include <vector>

#include "page.h"

namespace camvoro::config {

// Address, mask, gateway, DNS and HTTP port; DHCP when the camera reports the address 0.0.0.0.
class NetworkPage : public Page {
  public:
    NetworkPage();
    SetRequest build_set() const override;

  protected:
    void read(std::string_view text) override;
};

// The Wi-Fi settings with the fixed parameter order of their set request.
class WirelessPage : public Page {
  public:
    WirelessPage();
    std::string no_device_message() const override { return "Select device first ! !"; }
    SetRequest build_set() const override;

  protected:
    void read(std::string_view text) override;
};

// One access point of a Wi-Fi scan.
struct ScannedAccessPoint {
    std::string bssid;  // up to 19 bytes
    std::string ssid;   // up to 40 bytes
    int mode = 0;       // 0 "INFRA", 1 "ADHOC"
    int security = 0;   // 0 "NONE" ... 6 "UNSUPPORT"
};

// Most access points a scan answer may list.
constexpr int kMaxAccessPoints = 64;

// Reads "/get_wifi_scan_result.cgi". Nothing when the answer has no count or a count outside
// 0..kMaxAccessPoints; an access point whose values are missing is skipped.
std::optional<std::vector<ScannedAccessPoint>> read_scan_result(std::string_view text);
// The list's texts of a security and a mode number ("" for one outside the list).
std::string security_text(int security);
std::string mode_text(int mode);

}  // namespace camvoro::config
