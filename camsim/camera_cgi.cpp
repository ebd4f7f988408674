// The settings CGIs of the camera's HTTP side: the get CGIs read the settings store, the set CGIs
// change it (values percent-decoded), the Wi-Fi scan, the mail and FTP tests, reboot, factory
// reset, parameter backup and restore, the camera's own log, and the answer faults.
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <map>

#include "camera_impl.h"

namespace camvoro::camsim {

namespace {

// A set CGI's query names and the store values they change, in query order. A query name listed
// twice takes its occurrences in turn; an empty store name drops that occurrence.
struct SetCgi {
    // Matched against the request path exactly; the query string is not part of it.
    const char *path;
    // Pairs of query name and store name. Order only matters among repeats of one query name,
    // whose occurrences map to these entries in turn.
    std::vector<std::pair<std::string, std::string>> fields;
};

std::vector<SetCgi> make_set_cgis() {
    std::vector<SetCgi> v;
    v.push_back({"/set_network.cgi",
                 {{"ip", "ip"},
                  {"mask", "mask"},
                  {"gateway", "gateway"},
                  {"dns", "dns"},
                  {"port", "port"}}});
    SetCgi wifi{"/set_wifi.cgi",
                {{"enable", "wifi_enable"},
                 {"ssid", "wifi_ssid"},
                 {"encrypt", "wifi_encrypt"},
                 {"defkey", "wifi_defkey"}}};
    for (int i = 1; i <= 4; ++i)
        wifi.fields.push_back({"key" + std::to_string(i), "wifi_key" + std::to_string(i)});
    wifi.fields.push_back({"authtype", "wifi_authtype"});
    wifi.fields.push_back({"keyformat", "wifi_keyformat"});
    for (int i = 1; i <= 4; ++i)
        wifi.fields.push_back(
            {"key" + std::to_string(i) + "_bits", "wifi_key" + std::to_string(i) + "_bits"});
    wifi.fields.push_back({"channel", "wifi_channel"});
    wifi.fields.push_back({"mode", "wifi_mode"});
    wifi.fields.push_back({"wpa_psk", "wifi_wpa_psk"});
    v.push_back(wifi);
    SetCgi users{"/set_users.cgi", {}};
    // Three fields per user slot, 24 in all. For example, pri3 maps to user3_pri.
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        users.fields.push_back({"user" + n, "user" + n + "_name"});
        users.fields.push_back({"pwd" + n, "user" + n + "_pwd"});
        users.fields.push_back({"pri" + n, "user" + n + "_pri"});
    }
    v.push_back(users);
    v.push_back({"/set_alias.cgi", {{"alias", "alias"}}});
    v.push_back({"/set_datetime.cgi",
                 {{"tz", "tz"},
                  {"daylight_saving_time", "daylight_saving_time"},
                  {"ntp_enable", "ntp_enable"},
                  {"ntp_svr", "ntp_svr"}}});
    v.push_back({"/set_pppoe.cgi",
                 {{"enable", "pppoe_enable"}, {"user", "pppoe_user"}, {"pwd", "pppoe_pwd"}}});
    v.push_back({"/set_upnp.cgi", {{"enable", "upnp_enable"}}});
    v.push_back({"/set_ddns.cgi",
                 {{"service", "ddns_service"},
                  {"user", "ddns_user"},
                  {"pwd", "ddns_pwd"},
                  {"host", "ddns_host"},
                  {"proxy_svr", "ddns_proxy_svr"},
                  {"proxy_port", "ddns_proxy_port"}}});
    SetCgi mail{"/set_mail.cgi",
                {{"svr", "mail_svr"},
                 {"port", "mail_port"},
                 {"user", "mail_user"},
                 {"pwd", "mail_pwd"},
                 {"sender", "mail_sender"}}};
    for (int i = 1; i <= 4; ++i)
        mail.fields.push_back(
            {"receiver" + std::to_string(i), "mail_receiver" + std::to_string(i)});
    mail.fields.push_back({"mail_inet_ip", "mail_inet_ip"});
    mail.fields.push_back({"tls", "mail_tls"});
    v.push_back(mail);
    SetCgi msn{"/set_msn.cgi", {{"user", "msn_user"}, {"pwd", "msn_pwd"}}};
    for (int i = 1; i <= 10; ++i)
        msn.fields.push_back({"friend" + std::to_string(i), "msn_friend" + std::to_string(i)});
    v.push_back(msn);
    v.push_back({"/set_ftp.cgi",
                 {{"svr", "ftp_svr"},
                  {"port", "ftp_port"},
                  {"user", "ftp_user"},
                  {"pwd", "ftp_pwd"},
                  {"dir", "ftp_dir"},
                  {"upload_interval", "ftp_upload_interval"},
                  {"mode", "ftp_mode"}}});
    SetCgi misc{"/set_misc.cgi", {}};
    // For these names the query name and the store name are the same.
    for (const char *n : {"led_mode", "ptz_disable_preset", "ptz_center_onstart", "ptz_patrol_rate",
                          "ptz_patrol_up_rate", "ptz_patrol_down_rate", "ptz_patrol_left_rate",
                          "ptz_patrol_right_rate", "ptz_patrol_h_rounds", "ptz_patrol_v_rounds",
                          "ptz_preset_onstart"})
        misc.fields.push_back({n, n});
    v.push_back(misc);
    // upload_interval comes twice: the on/off flag first, then the interval.
    SetCgi alarm{"/set_alarm.cgi",
                 {{"motion_armed", "alarm_motion_armed"},
                  {"motion_sensitivity", "alarm_motion_sensitivity"},
                  {"motion_compensation", "alarm_motion_compensation"},
                  {"mail", "alarm_mail"},
                  {"upload_interval", ""},
                  {"schedule_enable", "alarm_schedule_enable"},
                  {"upload_interval", "alarm_upload_interval"}}};
    // Seven days times three slots gives 21 fields. For example, schedule_mon_2 maps to
    // alarm_schedule_mon_2.
    for (const char *day : {"sun", "mon", "tue", "wed", "thu", "fri", "sat"})
        for (int k = 0; k < 3; ++k) {
            const std::string n = std::string("schedule_") + day + "_" + std::to_string(k);
            alarm.fields.push_back({n, "alarm_" + n});
        }
    v.push_back(alarm);
    return v;
}

const std::vector<SetCgi> &set_cgis() {
    // A function-local static, so the table is built on the first call and shared by every later
    // one.
    static const std::vector<SetCgi> v = make_set_cgis();
    return v;
}

// The pairs of a query in order, names as sent, values percent-decoded (nothing when one is
// badly encoded).
std::optional<std::vector<std::pair<std::string, std::string>>> query_pairs(
    std::string_view query) {
    // Empty pieces, as between "&&", are skipped. So "a=1&&b=2" yields (a,1) and (b,2). Repeated
    // names are all kept in their order, which set_cgi relies on to count occurrences.
    std::vector<std::pair<std::string, std::string>> out;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // After the last '&' the rest of the query becomes empty, which ends the loop.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t eq = pair.find('=');
        const std::string name(pair.substr(0, eq));
        // query_value decodes; it is given the one pair so that it finds this occurrence.
        auto value = query_value(pair, name);
        // One badly encoded value rejects the whole query, not just that pair.
        if (!value) return std::nullopt;
        out.emplace_back(name, std::move(*value));
    }
    return out;
}

int64_t system_seconds() {
    // Host wall-clock seconds since the epoch. The camera's own clock is this plus clock_offset.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

HttpAnswer ok() {
    // Shared success body of the CGIs that only acknowledge.
    return {200, "ok.\n"};
}

}  // namespace

// The camera clock as set through /set_datetime.cgi's now. It reads clock_offset, and the callers
// in these files hold lock when they call it.
int64_t Camera::Impl::camera_time_locked() const {
    return system_seconds() + clock_offset;
}

void Camera::Impl::camera_log(const std::string &line) {
    // Each line is stamped with camera time, not host time. Once kMaxCameraLogLines is exceeded,
    // the oldest lines are dropped first. The callers here hold lock.
    camera_log_lines.push_back(std::to_string(camera_time_locked()) + " " + line);
    while (camera_log_lines.size() > kMaxCameraLogLines) camera_log_lines.pop_front();
}

HttpAnswer Camera::Impl::get_cgi(const Conn &c, const Account &) {
    const std::string &path = c.http.head.path;
    // /get_params.cgi, and any other path routed here, gets the full params page.
    const ParamPage page = path == "/get_status.cgi" ? ParamPage::status
                           : path == "/get_misc.cgi" ? ParamPage::misc
                                                     : ParamPage::params;
    std::lock_guard g(lock);
    return {200, params.render(page, camera_time_locked())};
}

// Applies a set CGI's query to the store as a whole. Every value is checked against a copy, and
// the copy replaces params only if all of them pass, so a bad value partway through leaves the
// store unchanged.
HttpAnswer Camera::Impl::set_cgi(const Conn &c, const Account &account) {
    const HttpHead &head = c.http.head;
    const SetCgi *cgi = nullptr;
    for (const SetCgi &s : set_cgis())
        if (head.path == s.path) cgi = &s;
    if (!cgi) return {404, "404 Not Found\n"};
    const auto pairs = query_pairs(head.query);
    // Encoding errors, like bad values, are answered with status 200 and an error text, not with
    // an HTTP error status.
    if (!pairs) return {200, "error: bad encoding\n"};

    std::lock_guard g(lock);
    ParamStore next = params;
    std::map<std::string, int> seen;  // occurrences of each query name taken so far
    for (const auto &[name, value] : *pairs) {
        // now is not a store field. It is handled after the loop, so here it is skipped and not
        // counted.
        if (cgi->path == std::string_view("/set_datetime.cgi") && name == "now") continue;
        // nth is the 0-based count of earlier occurrences of this name. The k-th table entry with
        // that query name is the target when k equals nth. For example, with
        // set_alarm.cgi?upload_interval=1&upload_interval=30, the first occurrence hits the empty
        // store name and is dropped, and the second sets alarm_upload_interval to 30. A third
        // would find no target and be ignored.
        const int nth = seen[name]++;
        int k = 0;
        const std::string *target = nullptr;
        for (const auto &[query_name, store_name] : cgi->fields)
            if (query_name == name && k++ == nth) target = &store_name;
        if (!target || target->empty()) continue;  // unknown names are ignored, as cameras do
        std::string v = value;
        if (*target == "ip" && v.empty()) v = "0.0.0.0";  // no address: DHCP
        // The error names the query name, not the store name. Nothing has been committed yet.
        if (!next.set(*target, v)) return {200, "error: bad value for " + name + "\n"};
    }
    if (head.path == "/set_datetime.cgi") {
        // Reached only once every pair has been accepted. The whole value must be a base-10
        // integer and must not be empty. For example, now=1000 while the host clock reads 400
        // gives an offset of 600.
        if (auto now = query_value(head.query, "now")) {
            char *end = nullptr;
            const long long t = std::strtoll(now->c_str(), &end, 10);
            if (now->empty() || *end != '\0') return {200, "error: bad value for now\n"};
            clock_offset = t - system_seconds();
        }
    }
    // Assigned after any offset change, so the log line below is stamped with the new camera time.
    params = std::move(next);
    // The path is logged without its leading slash, for example "set_alias.cgi by admin".
    camera_log(head.path.substr(1) + " by " + account.user);
    return ok();
}

HttpAnswer Camera::Impl::log_cgi(const Conn &, const Account &) {
    // The whole log is one string whose entries are parted by a backslash and an n.
    std::string text;
    std::lock_guard g(lock);
    // The separator is a backslash followed by n, not a newline, so the whole log fits in one
    // single-quoted script string.
    for (const std::string &line : camera_log_lines) text += line + "\\n";
    return {200, "var log_text='" + text + "';\n"};
}

HttpAnswer Camera::Impl::wifi_scan_cgi(const Conn &, const Account &) {
    // Starts nothing. Scan results come from access_points, whatever they currently hold.
    return ok();
}

HttpAnswer Camera::Impl::wifi_result_cgi(const Conn &, const Account &) {
    std::lock_guard g(lock);
    // The count comes first, then four indexed variables per access point, for example
    // ap_ssid[0]='...'.
    std::string out = "var ap_number=" + std::to_string(access_points.size()) + ";\n";
    for (size_t i = 0; i < access_points.size(); ++i) {
        const AccessPoint &a = access_points[i];
        const std::string k = "[" + std::to_string(i) + "]";
        out += "var ap_bssid" + k + "='" + a.bssid + "';\n";
        out += "var ap_ssid" + k + "='" + a.ssid + "';\n";
        out += "var ap_mode" + k + "=" + std::to_string(a.mode) + ";\n";
        out += "var ap_security" + k + "=" + std::to_string(a.security) + ";\n";
    }
    return {200, out};
}

HttpAnswer Camera::Impl::test_cgi(const Conn &c, const Account &) {
    std::lock_guard g(lock);
    // Any path other than /test_mail.cgi reads the FTP result.
    const int r = c.http.head.path == "/test_mail.cgi" ? mail_test_result : ftp_test_result;
    return {200, "var result=" + std::to_string(r) + ";\n"};
}

HttpAnswer Camera::Impl::reboot_cgi(const Conn &c, const Account &account) {
    std::lock_guard g(lock);
    if (c.http.head.path == "/restore_factory.cgi") {
        // A factory reset touches only params. It leaves clock_offset, the reboot count and the
        // camera log as they are.
        params.reset();
        camera_log("factory settings restored by " + account.user);
    } else {
        // A reboot changes nothing but the counter and the log.
        ++reboots;
        camera_log("reboot by " + account.user);
    }
    return ok();
}

HttpAnswer Camera::Impl::backup_cgi(const Conn &, const Account &) {
    std::lock_guard g(lock);
    // The answer goes out with a binary content type rather than the default.
    return {200, params.backup(), "application/octet-stream"};
}

HttpAnswer Camera::Impl::restore_cgi(const Conn &c, const Account &account) {
    const HttpHead &head = c.http.head;
    // Only POST is accepted. A missing Content-Type or a body without a multipart file gives 400.
    // The body starts right after the head's head_size bytes.
    if (head.method != "POST") return {405, "405 Method Not Allowed\n"};
    const auto type = head.header("Content-Type");
    const auto file =
        type ? multipart_file(*type, std::string_view(c.http.raw).substr(c.http.head_size))
             : std::nullopt;
    if (!file) return {400, "400 Bad Request\n"};
    std::lock_guard g(lock);
    // A file that the store refuses leaves params unchanged and is answered with 200 and an error
    // text.
    if (!params.restore(*file)) return {200, "error: not a parameter file\n"};
    camera_log("parameters restored by " + account.user);
    return ok();
}

// Sends the handler's answer deliberately malformed as chosen by fault. It then closes once
// flushed, like http_answer_and_close. The record keeps 500 for wrong_status and the answer's own
// status otherwise.
void Camera::Impl::send_faulty_answer(Conn &c, HttpFault fault, const HttpAnswer &answer) {
    HttpConn &h = c.http;
    h.done = true;
    keep_http_record(c, fault == HttpFault::wrong_status ? 500 : answer.status);
    log(h.head.method + " " + h.head.path + " from " + c.peer + " answered with a fault");
    std::string text;
    OutMsg msg;
    switch (fault) {
        case HttpFault::wrong_status:
            // Same body and content type, only the status is forced to 500.
            text = http_answer(500, answer.body, answer.content_type);
            break;
        case HttpFault::long_head:
            // One extra header line of 1100 filler bytes makes the head over 1100 bytes long.
            text = http_answer(answer.status, answer.body, answer.content_type,
                               "X-Padding: " + std::string(1100, 'p') + "\r\n");
            break;
        case HttpFault::split_head:
            text = http_answer(answer.status, answer.body, answer.content_type);
            // Half the offset of the blank line. For example, a blank line at offset 80 gives
            // pause_at 40, so the head is cut in the middle with a 100 ms gap.
            msg.pause_at = text.find("\r\n\r\n") / 2;
            msg.pause = std::chrono::milliseconds(100);
            break;
        case HttpFault::early_close: {
            text = http_answer(answer.status, answer.body, answer.content_type);
            const std::string real = "Content-Length: " + std::to_string(answer.body.size());
            // The header claims 100 more body bytes than are sent. For example, "ok.\n" is 4 bytes
            // and is announced as 104. The close after flushing then ends the body early.
            text.replace(text.find(real), real.size(),
                         "Content-Length: " + std::to_string(answer.body.size() + 100));
            break;
        }
        case HttpFault::huge_length: {
            text = http_answer(answer.status, answer.body, answer.content_type);
            const std::string real = "Content-Length: " + std::to_string(answer.body.size());
            // The declared length is replaced by a far larger fixed one, while the body stays as
            // it is.
            text.replace(text.find(real), real.size(), "Content-Length: 99999999999");
            break;
        }
        case HttpFault::none:
        // http_request_complete returns on stall before calling this, so from there a stall never
        // gets here.
        case HttpFault::stall:
            text = http_answer(answer.status, answer.body, answer.content_type);
            break;
    }
    msg.head.assign(text.begin(), text.end());
    c.close_when_flushed = true;
    enqueue(c, std::move(msg));
}

}  // namespace camvoro::camsim
