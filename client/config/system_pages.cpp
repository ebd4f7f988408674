/*
 * Defines four settings pages: system status, date and time, users and log. Each constructor
 * declares its fields, read() fills them from a camera's CGI answer text, and build_set() turns
 * the current values into a set query, or into a message when they cannot be sent. The date and
 * time page also keeps the raw clock, zone and daylight values it read. build_set uses them to
 * shift the sent clock by the time elapsed since the read and by how much the zone and daylight
 * settings change. The users page allows a set only after all eight accounts have been read. The
 * log page keeps the raw log text, which it splits into rows for display and exports with CR LF
 * line ends.
 */
#include "system_pages.h"

#include <algorithm>

#include "cgi_text.h"
#include "http_client.h"

namespace camvoro::config {

// The zones, in seconds west of UTC, that the time zone may take. A read zone outside this table
// shows as nothing chosen, and a chosen one outside it is refused.
const int kTimeZones[29] = {39600,  36000,  32400,  28800,  25200,  21600,  18000,  14400,
                            12600,  10800,  7200,   3600,   0,      -3600,  -7200,  -10800,
                            -12600, -14400, -16200, -18000, -19800, -21600, -25200, -28800,
                            -32400, -34200, -36000, -39600, -43200};

const char *const kNtpServers[4] = {"pool.ntp.org", "time.nist.gov", "time.google.com",
                                    "time.cloudflare.com"};

namespace {

// Alarm and UPnP codes outside their lists give empty text, and DDNS codes outside its list give
// "Error". Any other name is treated as the MSN status, where every code other than 0 and 1 gives
// "Failed".
std::string status_text(std::string_view what, int64_t v) {
    if (what == "alarm_status") {
        if (v == 0) return "No Alarm";
        if (v == 1) return "Motion Detect";
        if (v == 2) return "IO Alarm";
        return "";
    }
    if (what == "ddns_status") {
        switch (v) {
            case 0:
                return "No Operate";
            case 1:
                return "Connecting";
            case 2:
                return "Connect Filed";
            case 3:
                return "Dydns Success";
            case 17:
                return "Success";
            case 29:
                return "3322 Success";
            default:
                return "Error";
        }
    }
    if (what == "upnp_status") {
        if (v == 0) return "No Operate";
        if (v == 1) return "Success";
        if (v == 2) return "Device System Error";
        return "";
    }
    // msn_status
    if (v == 0) return "No Operate";
    if (v == 1) return "Success";
    return "Failed";
}

bool is_time_zone(int64_t tz) {
    return std::find(std::begin(kTimeZones), std::end(kTimeZones), tz) != std::end(kTimeZones);
}

}  // namespace

// ---- system ------------------------------------------------------------------------------

SystemPage::SystemPage()
    : Page("system", "/get_status.cgi", "Refresh failed", " System status refresh opration",
           " System set opration") {
    // The status fields are read-only; only the alias can be edited and sent.
    add("id", FieldKind::text).read_only = true;
    add("sys_ver", FieldKind::text).read_only = true;
    add("app_ver", FieldKind::text).read_only = true;
    add("alias", FieldKind::text);
    // These four arrive as numbers but are stored as the text of status_text.
    for (const char *s : {"alarm_status", "ddns_status", "upnp_status", "msn_status"})
        add(s, FieldKind::text).read_only = true;
}

void SystemPage::read(std::string_view text) {
    read_text("id", "id", text, 255);
    read_text("sys_ver", "sys_ver", text, 20);
    read_text("app_ver", "app_ver", text, 20);
    read_text("alias", "alias", text, 20);
    // A status missing from the answer is not set by this loop.
    for (const char *s : {"alarm_status", "ddns_status", "upnp_status", "msn_status"})
        if (const auto v = get_var_int(s, text)) set(s, status_text(s, *v));
}

SetRequest SystemPage::build_set() const {
    SetRequest r;
    const std::string &alias = text_of("alias");
    // A 21-character alias gives "format error" and no query; 20 characters are allowed, the same
    // limit read() applies.
    if (alias.size() > 20) {
        r.message = "format error";
        return r;
    }
    r.query = "/set_alias.cgi?alias=" + url_encode(alias);
    return r;
}

// ---- date and time -----------------------------------------------------------------------

DateTimePage::DateTimePage()
    : Page("datetime", "/get_params.cgi", "Refresh failed", " System refresh opration",
           " System set opration"),
      computer_time_([] {
          // Wall-clock seconds are used only when the computer's time is sent. Elapsed time since
          // a read is measured with the steady clock, so a change to the computer's clock does not
          // move it.
          return std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
              .count();
      }),
      steady_clock_([] { return Clock::now(); }) {
    add("now", FieldKind::text).read_only = true;
    // The time zone is limited to ±43200 s, and the advance to 0..4 half hours.
    add("tz", FieldKind::number, -43200, 43200);
    add("ntp_enable", FieldKind::flag);
    add("ntp_svr", FieldKind::text);
    add("daylight_saving", FieldKind::flag);
    add("advance", FieldKind::number, 0, 4);  // half hours
    add("pc_time", FieldKind::flag);
}

void DateTimePage::clear() {
    Page::clear();
    // Forgets the read clock, so a set before the next refresh is refused unless the computer's
    // time is chosen.
    now_known_ = false;
    now_read_ = tz_read_ = dst_read_ = 0;
}

void DateTimePage::read(std::string_view text) {
    if (const auto now = get_var_int("now", text)) {
        now_read_ = *now;
        now_known_ = true;
        // The moment of reading is kept so build_set can add the time that has passed since.
        read_at_ = steady_clock_();
        set_number("now", *now);
    }
    if (const auto tz = get_var_int("tz", text)) {
        // The raw zone is kept for the set even when it is not in the table and is shown as empty.
        tz_read_ = *tz;
        set("tz", is_time_zone(*tz) ? std::to_string(*tz) : std::string());
    }
    read_flag("ntp_enable", "ntp_enable", text);
    read_text("ntp_svr", "ntp_svr", text, 64);
    if (const auto dst = get_var_int("daylight_saving_time", text)) {
        dst_read_ = *dst;
        set("daylight_saving", *dst != 0 ? "1" : "0");
        // Example: -3600 is listed and gives advance "2" (60 minutes); -900 is not a multiple of
        // 1800, so the advance is shown empty; 0 turns daylight saving off and gives advance "0".
        const bool listed = *dst <= 0 && *dst >= -7200 && *dst % 1800 == 0;
        set("advance", listed ? std::to_string(-*dst / 1800) : std::string());
    }
    // The camera does not report this option, so it defaults to off when empty.
    if (text_of("pc_time").empty()) set("pc_time", "0");
}

SetRequest DateTimePage::build_set() const {
    SetRequest r;
    const std::string &server = text_of("ntp_svr");
    if (server.size() > 64) {
        r.message = "format error";
        return r;
    }
    // The camera's clock as read, moved on by the time since it was read, so that sending
    // unchanged settings does not set the clock back.
    int64_t now;
    // Unless the computer's time is sent, a set needs the clock from a refresh.
    if (!flag("pc_time") && !now_known_) {
        r.message = refresh_failed();  // without the camera's clock there is nothing to send
        return r;
    }
    if (flag("pc_time")) {
        now = computer_time_();
    } else {
        // Example: a clock read as 1000 and sent 30 s later gives now = 1030.
        now = now_read_ +
              std::chrono::duration_cast<std::chrono::seconds>(steady_clock_() - read_at_).count();
    }
    // Daylight saving: the clock moves by the new advance minus the one the camera had
    // (daylight_saving_time is the advance in negative seconds).
    int64_t dst = dst_read_;
    if (flag("daylight_saving")) {
        if (const auto advance = number("advance")) {
            // Example: the camera had -3600 (60 minutes) and advance 1 is chosen, so now changes
            // by 1800 - 3600 = -1800 and dst becomes -1800. Turning daylight saving off adds -3600
            // and sends 0; with no advance chosen, neither value changes.
            now += *advance * 1800 + dst_read_;
            dst = -*advance * 1800;
        }
    } else {
        now += dst_read_;
        dst = 0;
    }
    // Time zone: the clock moves by the difference of the zones.
    int64_t tz = tz_read_;
    if (const auto chosen = number("tz")) {
        if (!is_time_zone(*chosen)) {
            r.message = "format error";
            return r;
        }
        // Example: a camera read at tz 0 set to -3600 gets now + 3600. With no zone chosen, the
        // read zone is sent back unchanged.
        now += tz_read_ - *chosen;
        tz = *chosen;
    }
    // The NTP server is URL-encoded, and the enable flag is sent as "1" or "0".
    r.query = "/set_datetime.cgi?now=" + std::to_string(now) + "&tz=" + std::to_string(tz) +
              "&daylight_saving_time=" + std::to_string(dst) +
              "&ntp_enable=" + (flag("ntp_enable") ? "1" : "0") + "&ntp_svr=" + url_encode(server);
    return r;
}

// ---- users -------------------------------------------------------------------------------

UsersPage::UsersPage()
    : Page("users", "/get_params.cgi", "refresh failed", " user refresh opration",
           " user set opration") {
    // Eight accounts, user1..user8, each with a name, a masked password and a privilege of 0..2.
    for (int i = 1; i <= 8; ++i) {
        const std::string n = "user" + std::to_string(i);
        add(n + "_name", FieldKind::text);
        add(n + "_pwd", FieldKind::text).secret = true;
        add(n + "_pri", FieldKind::number, 0, 2);
    }
}

void UsersPage::read(std::string_view text) {
    // Names are counted with the same 19-character limit as read_text. accounts_read_ is true only
    // when all eight names appear in the answer.
    int found = 0;
    for (int i = 1; i <= 8; ++i) {
        const std::string n = "user" + std::to_string(i);
        found += get_var_string(n + "_name", text, 19).has_value();
        read_text(n + "_name", n + "_name", text, 19);
        read_text(n + "_pwd", n + "_pwd", text, 19);
        read_number(n + "_pri", n + "_pri", text);
    }
    accounts_read_ = found == 8;
}

void UsersPage::clear() {
    Page::clear();
    accounts_read_ = false;
}

std::string UsersPage::check_change(std::string_view name, std::string_view password) {
    // Either value longer than 12 characters is refused; exactly 12 passes.
    return name.size() > 12 || password.size() > 12 ? "format error" : "";
}

std::string UsersPage::privilege_text(int privilege) {
    // Any value other than 0, 1 or 2 gives empty text, which the user list shows as no privilege.
    return privilege == 0   ? "visitor"
           : privilege == 1 ? "operator"
           : privilege == 2 ? "administrator"
                            : "";
}

SetRequest UsersPage::build_set() const {
    SetRequest r;
    // Without the camera's accounts the set would send eight empty ones and remove every login.
    if (!loaded() || !accounts_read_) {
        r.message = refresh_failed();
        return r;
    }
    // The query repeats "userK=...&pwdK=...&priK=..." for K = 1..8. One account failing
    // check_change drops the whole query.
    r.query = "/set_users.cgi?";
    for (int i = 1; i <= 8; ++i) {
        const std::string k = std::to_string(i);
        const std::string n = "user" + k;
        const std::string &name = text_of(n + "_name");
        const std::string &pwd = text_of(n + "_pwd");
        if (!check_change(name, pwd).empty()) {
            r.message = "format error";
            r.query.clear();
            return r;
        }
        r.query += (i == 1 ? "" : "&") + std::string("user") + k + "=" + url_encode(name) + "&pwd" +
                   k + "=" + url_encode(pwd) + "&pri" + k + "=" + sent_number(n + "_pri");
    }
    return r;
}

std::string UsersPage::set_result(int code, const char *text) const {
    // Success is any answer text starting with "ok". The code is not used, and a null text counts
    // as a failure.
    if (text && std::string_view(text).substr(0, 2) == "ok") return {};
    (void)code;
    return "set failed";
}

// ---- log ---------------------------------------------------------------------------------

LogPage::LogPage()
    : Page("log", "/get_log.cgi", "Refresh failed", " Log refresh opration",
           " Log export opration") {}

// Splits on the two characters backslash and n, not on a newline. Text after the last separator
// gives no row: "a\nb\nc" gives the rows "a" and "b".
std::vector<std::string> LogPage::split_rows(std::string_view log_text) {
    std::vector<std::string> rows;
    for (;;) {
        const size_t sep = log_text.find("\\n");
        if (sep == std::string_view::npos) break;
        rows.emplace_back(log_text.substr(0, sep));
        log_text.remove_prefix(sep + 2);
    }
    return rows;
}

void LogPage::read(std::string_view text) {
    // The length limit is the whole answer, so the log text is taken at any length. An answer
    // without it keeps the previous log.
    if (auto t = get_var_string("log_text", text, text.size())) {
        text_ = std::move(*t);
        rows_ = split_rows(text_);
    }
}

void LogPage::clear() {
    Page::clear();
    text_.clear();
    rows_.clear();
}

// Each backslash-n pair becomes CR LF, and unlike split_rows the text after the last separator is
// kept.
std::string LogPage::export_text() const {
    std::string out;
    std::string_view t = text_;
    for (;;) {
        const size_t sep = t.find("\\n");
        if (sep == std::string_view::npos) break;
        out.append(t.substr(0, sep));
        out += "\r\n";
        t.remove_prefix(sep + 2);
    }
    out.append(t);
    return out;
}

// The log page has no set; every attempt returns this message.
SetRequest LogPage::build_set() const {
    SetRequest r;
    r.message = "the log cannot be set";
    return r;
}

}  // namespace camvoro::config
