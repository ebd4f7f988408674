/*
 * Holds the simulated camera's settings as a flat, ordered list of named values. Each value
 * carries a text-or-integer kind and the get page that reports it. The list starts from the
 * factory table, and reset restores that table. render formats one page as script lines, and get,
 * find and set look values up by name. backup writes a length-prefixed text file of the params and
 * misc pages plus alias, and restore parses such a file into a copy of the store, so a bad file
 * leaves the live settings untouched.
 */
#include "param_store.h"

#include <algorithm>

namespace camvoro::camsim {

namespace {

constexpr std::string_view kBackupMagic = "CAMSIM-PARAMS 1\n";

// Appends one value; callers that omit the page put it on the params page.
void add(std::vector<Param> &v, std::string name, std::string value, bool text,
         ParamPage page = ParamPage::params) {
    v.push_back(Param{std::move(name), std::move(value), text, page});
}

// Builds the factory list in the order render later emits it: eight status values, the params
// page, then the misc page. Names are unique, so find's first match is the only one. user1 starts
// as "admin" with pri "2", and users 2 to 8 start empty with pri "0".
std::vector<Param> factory() {
    std::vector<Param> v;
    const auto S = ParamPage::status;
    add(v, "id", "CAMSIM000001", true, S);
    add(v, "sys_ver", "21.37.2.47", true, S);
    add(v, "app_ver", "2.4.18.3", true, S);
    add(v, "alias", "camsim", true, S);
    add(v, "alarm_status", "0", false, S);
    add(v, "ddns_status", "0", false, S);
    add(v, "upnp_status", "0", false, S);
    add(v, "msn_status", "0", false, S);

    add(v, "tz", "0", false);
    add(v, "ntp_enable", "1", false);
    add(v, "ntp_svr", "pool.ntp.org", true);
    add(v, "daylight_saving_time", "0", false);
    for (int i = 1; i <= 8; ++i) {
        const std::string n = "user" + std::to_string(i);
        add(v, n + "_name", i == 1 ? "admin" : "", true);
        add(v, n + "_pwd", "", true);
        add(v, n + "_pri", i == 1 ? "2" : "0", false);
    }
    add(v, "ip", "192.168.1.88", true);
    add(v, "mask", "255.255.255.0", true);
    add(v, "gateway", "192.168.1.1", true);
    add(v, "dns", "192.168.1.1", true);
    add(v, "port", "80", false);
    add(v, "wifi_enable", "0", false);
    add(v, "wifi_ssid", "", true);
    add(v, "wifi_encrypt", "0", false);
    add(v, "wifi_defkey", "0", false);
    for (int i = 1; i <= 4; ++i) add(v, "wifi_key" + std::to_string(i), "", true);
    add(v, "wifi_authtype", "0", false);
    add(v, "wifi_keyformat", "0", false);
    for (int i = 1; i <= 4; ++i) add(v, "wifi_key" + std::to_string(i) + "_bits", "0", false);
    add(v, "wifi_channel", "5", false);
    add(v, "wifi_mode", "0", false);
    add(v, "wifi_wpa_psk", "", true);
    add(v, "pppoe_enable", "0", false);
    add(v, "pppoe_user", "", true);
    add(v, "pppoe_pwd", "", true);
    add(v, "upnp_enable", "1", false);
    add(v, "ddns_service", "0", false);
    add(v, "ddns_user", "", true);
    add(v, "ddns_pwd", "", true);
    add(v, "ddns_host", "", true);
    add(v, "ddns_proxy_svr", "", true);
    add(v, "ddns_proxy_port", "0", false);
    add(v, "mail_sender", "", true);
    for (int i = 1; i <= 4; ++i) add(v, "mail_receiver" + std::to_string(i), "", true);
    add(v, "mail_svr", "", true);
    add(v, "mail_port", "25", false);
    add(v, "mail_user", "", true);
    add(v, "mail_pwd", "", true);
    add(v, "mail_tls", "0", false);
    add(v, "mail_inet_ip", "0", false);
    add(v, "msn_user", "", true);
    add(v, "msn_pwd", "", true);
    for (int i = 1; i <= 10; ++i) add(v, "msn_friend" + std::to_string(i), "", true);
    add(v, "ftp_svr", "", true);
    add(v, "ftp_port", "21", false);
    add(v, "ftp_user", "", true);
    add(v, "ftp_pwd", "", true);
    add(v, "ftp_dir", "/", true);
    add(v, "ftp_mode", "0", false);
    add(v, "ftp_upload_interval", "0", false);
    add(v, "alarm_motion_armed", "0", false);
    add(v, "alarm_motion_sensitivity", "5", false);
    add(v, "alarm_motion_compensation", "0", false);
    add(v, "alarm_mail", "0", false);
    add(v, "alarm_upload_interval", "0", false);
    add(v, "alarm_schedule_enable", "0", false);
    // Adds 7 days times 3 slots, which is 21 values from alarm_schedule_sun_0 to
    // alarm_schedule_sat_2.
    for (const char *day : {"sun", "mon", "tue", "wed", "thu", "fri", "sat"})
        for (int k = 0; k < 3; ++k)
            add(v, std::string("alarm_schedule_") + day + "_" + std::to_string(k), "0", false);

    const auto M = ParamPage::misc;
    add(v, "led_mode", "0", false, M);
    add(v, "ptz_disable_preset", "0", false, M);
    add(v, "ptz_center_onstart", "1", false, M);
    for (const char *r : {"ptz_patrol_rate", "ptz_patrol_up_rate", "ptz_patrol_down_rate",
                          "ptz_patrol_left_rate", "ptz_patrol_right_rate"})
        add(v, r, "10", false, M);
    add(v, "ptz_patrol_h_rounds", "1", false, M);
    add(v, "ptz_patrol_v_rounds", "1", false, M);
    add(v, "ptz_preset_onstart", "0", false, M);
    return v;
}

// Accepts an optional leading sign followed by 1 to 19 ASCII digits. For example, "+42" and "-7"
// pass, while "", "-", "4a" and a 20-digit string fail.
bool is_integer(std::string_view v) {
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) v.remove_prefix(1);
    return !v.empty() && v.size() <= 19 &&
           std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ParamStore::ParamStore() : params_(factory()) {}

void ParamStore::reset() {
    params_ = factory();
}

// Only the params page starts with the clock line. Text values are placed between single quotes as
// they are, and integers are written bare.
std::string ParamStore::render(ParamPage page, int64_t now) const {
    std::string out;
    if (page == ParamPage::params) out += "var now=" + std::to_string(now) + ";\n";
    for (const Param &p : params_) {
        if (p.page != page) continue;
        out += "var " + p.name + "=";
        out += p.text ? "'" + p.value + "'" : p.value;
        out += ";\n";
    }
    return out;
}

// Does a linear search. The returned pointer points into params_, so reset or a successful
// restore, which replace the vector, invalidate it.
const Param *ParamStore::find(std::string_view name) const {
    for (const Param &p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

std::optional<std::string> ParamStore::get(std::string_view name) const {
    const Param *p = find(name);
    if (!p) return std::nullopt;
    return p->value;
}

// An integer value that is empty becomes "0", and a leading '+' is dropped before storing, so "+5"
// is kept as "5". On a failed check the old value stays as it was. Text values are stored without
// any check.
bool ParamStore::set(std::string_view name, std::string_view value) {
    for (Param &p : params_) {
        if (p.name != name) continue;
        if (!p.text) {
            if (value.empty()) value = "0";
            if (!is_integer(value)) return false;
            if (value.front() == '+') value.remove_prefix(1);
        }
        p.value = value;
        return true;
    }
    return false;
}

// One value a line: name, a blank, the value's length, a blank, the value's bytes.
std::string ParamStore::backup() const {
    std::string out(kBackupMagic);
    for (const Param &p : params_) {
        if (p.page == ParamPage::status && p.name != "alias") continue;
        out += p.name + " " + std::to_string(p.value.size()) + " " + p.value + "\n";
    }
    return out;
}

// Each record must be name, a blank, 1 to 9 unsigned digits, a blank, exactly that many bytes and
// a newline. For example, "alias 6 camsim\n" gives sp1=5 and sp2=7, and checks that file[8+6] is
// '\n', then drops 15 bytes. Every value goes through set on the copy "next", so unknown names and
// non-numeric integers reject the whole file. Any known name is accepted, status ones included,
// and a repeated name keeps its last value. A file holding only the magic line succeeds and
// changes nothing.
bool ParamStore::restore(std::string_view file) {
    if (file.substr(0, kBackupMagic.size()) != kBackupMagic) return false;
    file.remove_prefix(kBackupMagic.size());
    ParamStore next = *this;
    while (!file.empty()) {
        const size_t sp1 = file.find(' ');
        if (sp1 == std::string_view::npos) return false;
        const std::string_view name = file.substr(0, sp1);
        const size_t sp2 = file.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos || sp2 - sp1 - 1 > 9) return false;
        const std::string_view digits = file.substr(sp1 + 1, sp2 - sp1 - 1);
        if (!is_integer(digits) || digits.front() == '-' || digits.front() == '+') return false;
        const size_t length = std::stoul(std::string(digits));
        if (file.size() - sp2 - 1 < length + 1 || file[sp2 + 1 + length] != '\n') return false;
        if (!next.set(name, file.substr(sp2 + 1, length))) return false;
        file.remove_prefix(sp2 + 2 + length);
    }
    *this = std::move(next);
    return true;
}

}  // namespace camvoro::camsim
