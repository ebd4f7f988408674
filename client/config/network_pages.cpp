/*
 * Two settings pages over the parameters answer, plus the reading of a wireless scan list. Each
 * page's constructor declares its fields in order, read() fills them from the variables of the
 * camera's answer, and build_set() turns them back into one set query with fixed parameter order
 * and percent-encoded texts. The network page derives its DHCP flag from the address instead of
 * reading one. The wireless page refuses a set whose texts exceed the lengths it reads.
 * read_scan_result and the two text helpers turn the scan answer into entries and their numbers
 * into display words.
 */
#include "network_pages.h"

#include "cgi_text.h"

namespace camvoro::config {

NetworkPage::NetworkPage()
    : Page("network", "/get_params.cgi", "refresh failed", " net refresh opration",
           " net set opration") {
    add("dhcp", FieldKind::flag);
    add("ip", FieldKind::text);
    add("mask", FieldKind::text);
    add("gateway", FieldKind::text);
    add("dns", FieldKind::text);
    add("port", FieldKind::text);
}

void NetworkPage::read(std::string_view text) {
    read_text("ip", "var ip", text, 255);
    if (const auto port = get_var_int("var port", text)) set_number("port", *port);
    read_text("mask", "var mask", text, 19);
    read_text("gateway", "var gateway", text, 19);
    read_text("dns", "var dns", text, 19);
    set("dhcp", text_of("ip") == "0.0.0.0" ? "1" : "0");
}

SetRequest NetworkPage::build_set() const {
    // With DHCP the addresses are sent empty; the camera takes its own.
    const bool dhcp = flag("dhcp");
    // With dhcp set, ip, mask, gateway and dns go out empty whatever the fields hold; the port is
    // sent either way.
    auto v = [&](const char *name) { return dhcp ? std::string() : url_encode(text_of(name)); };
    SetRequest r;
    r.query = "/set_network.cgi?ip=" + v("ip") + "&mask=" + v("mask") + "&gateway=" + v("gateway") +
              "&dns=" + v("dns") + "&port=" + url_encode(text_of("port"));
    return r;
}

WirelessPage::WirelessPage()
    : Page("wireless", "/get_params.cgi", "refresh failed", " Wlan refresh opration",
           " Wlan set opration") {
    add("enable", FieldKind::flag);
    add("ssid", FieldKind::text);
    add("encrypt", FieldKind::number, 0, 255);
    add("defkey", FieldKind::number, 0, 3);
    for (int i = 1; i <= 4; ++i) add("key" + std::to_string(i), FieldKind::text).secret = true;
    add("authtype", FieldKind::number, 0, 255);
    add("keyformat", FieldKind::number, 0, 1);
    for (int i = 1; i <= 4; ++i) add("key" + std::to_string(i) + "_bits", FieldKind::number, 0, 1);
    add("wpa_psk", FieldKind::text).secret = true;
}

void WirelessPage::read(std::string_view text) {
    read_flag("enable", "wifi_enable", text);
    read_text("ssid", "wifi_ssid", text, 40);
    read_number("encrypt", "wifi_encrypt", text);
    read_number("defkey", "wifi_defkey", text);
    for (int i = 1; i <= 4; ++i) {
        const std::string k = std::to_string(i);
        read_text("key" + k, "wifi_key" + k, text, 30);
        read_number("key" + k + "_bits", "wifi_key" + k + "_bits", text);
    }
    read_number("authtype", "wifi_authtype", text);
    read_number("keyformat", "wifi_keyformat", text);
    read_text("wpa_psk", "wifi_wpa_psk", text, 64);
}

SetRequest WirelessPage::build_set() const {
    SetRequest r;
    // These limits equal the ones read() uses, counted in bytes: 40 for the SSID, 64 for the WPA
    // key and 30 for each WEP key. So a 41-byte SSID is refused with "format error" and no query
    // is built.
    bool too_long = text_of("ssid").size() > 40 || text_of("wpa_psk").size() > 64;
    for (int i = 1; i <= 4; ++i) too_long |= text_of("key" + std::to_string(i)).size() > 30;
    if (too_long) {
        r.message = "format error";
        return r;
    }
    // Numbers go through sent_number, so a camera value outside a field's range is sent back
    // unchanged rather than dropped.
    auto n = [&](const std::string &name) { return sent_number(name); };
    auto t = [&](const std::string &name) { return url_encode(text_of(name)); };
    // The parameter order is fixed, and channel and mode are constants not taken from any field.
    r.query = "/set_wifi.cgi?enable=" + n("enable") + "&ssid=" + t("ssid") +
              "&encrypt=" + n("encrypt") + "&defkey=" + n("defkey") + "&key1=" + t("key1") +
              "&key2=" + t("key2") + "&key3=" + t("key3") + "&key4=" + t("key4") +
              "&authtype=" + n("authtype") + "&keyformat=" + n("keyformat") +
              "&key1_bits=" + n("key1_bits") + "&key2_bits=" + n("key2_bits") +
              "&key3_bits=" + n("key3_bits") + "&key4_bits=" + n("key4_bits") +
              "&channel=5&mode=0&wpa_psk=" + t("wpa_psk");
    return r;
}

std::optional<std::vector<ScannedAccessPoint>> read_scan_result(std::string_view text) {
    const auto count = get_var_int("ap_number", text);
    // A missing, negative or oversized count rejects the whole answer, while an incomplete entry
    // only drops that entry.
    if (!count || *count < 0 || *count > kMaxAccessPoints) return std::nullopt;
    std::vector<ScannedAccessPoint> out;
    for (int i = 0; i < *count; ++i) {
        // Entries are read by index suffix, as in ap_ssid[0]. With a count of 3 and ap_mode[1]
        // missing, entries 0 and 2 are returned.
        const std::string k = "[" + std::to_string(i) + "]";
        auto bssid = get_var_string("ap_bssid" + k, text, 19);
        auto ssid = get_var_string("ap_ssid" + k, text, 40);
        const auto mode = get_var_int("ap_mode" + k, text);
        const auto security = get_var_int("ap_security" + k, text);
        if (!bssid || !ssid || !mode || !security) continue;
        ScannedAccessPoint ap;
        ap.bssid = std::move(*bssid);
        ap.ssid = std::move(*ssid);
        // Numbers outside the known lists become -1, which security_text and mode_text turn into
        // an empty text.
        ap.mode = *mode >= 0 && *mode <= 1 ? static_cast<int>(*mode) : -1;
        ap.security = *security >= 0 && *security <= 6 ? static_cast<int>(*security) : -1;
        out.push_back(std::move(ap));
    }
    return out;
}

std::string security_text(int security) {
    static const char *const kTexts[] = {
        "NONE", "WEP", "WPAPSK(TKIP)", "WPAPSK(AES)", "WPA2PSK(AES)", "WPA2PSK(TKIP)", "UNSUPPORT"};
    return security >= 0 && security <= 6 ? kTexts[security] : "";
}

std::string mode_text(int mode) {
    return mode == 0 ? "INFRA" : mode == 1 ? "ADHOC" : "";
}

}  // namespace camvoro::config
