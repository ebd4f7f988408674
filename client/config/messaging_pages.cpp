/*
 * Each page class describes one camera settings section as named fields (flags, texts and bounded
 * numbers) registered in its constructor, together with the page name, the query path used to
 * fetch it and its refresh and set messages. read takes the camera's answer text and fills each
 * field from a camera variable, sometimes translating the camera value into a list entry and
 * keeping the raw value apart. build_set reverses those translations, rejects over-long texts with
 * "Format error" and no query, and assembles the set CGI query with text values URL-encoded.
 * set_result and the static test_message turn a text answer into a user message, where an empty
 * string means success or nothing to show.
 */
#include "messaging_pages.h"

#include "cgi_text.h"
#include "http_client.h"

namespace camvoro::config {

namespace {

// Sunday first; the alarm page builds its 21 schedule field names from these, e.g.
// "schedule_sun_0" to "schedule_sat_2", and prefixes "alarm_" for the camera variables.
const char *const kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// A null text (no body came back) is a failure; substr(0, 2) of a one-byte text is that byte, so
// "o" alone does not match.
bool ok_text(const char *text) {
    return text && std::string_view(text).substr(0, 2) == "ok";
}

}  // namespace

// ---- PPPoE -------------------------------------------------------------------------------

PppoePage::PppoePage()
    : Page("pppoe", "/get_params.cgi", "Refresh failed", " Adsl refresh opration",
           " Adsl set opration") {
    add("enable", FieldKind::flag);
    add("user", FieldKind::text);
    add("pwd", FieldKind::text).secret = true;
}

void PppoePage::read(std::string_view text) {
    read_flag("enable", "pppoe_enable", text);
    // 64 here matches the 64-byte check in build_set, so a value read from the camera passes that
    // check unchanged.
    read_text("user", "pppoe_user", text, 64);
    read_text("pwd", "pppoe_pwd", text, 64);
}

SetRequest PppoePage::build_set() const {
    SetRequest r;
    // A failed check returns a request with only a message and an empty query.
    if (text_of("user").size() > 64 || text_of("pwd").size() > 64) {
        r.message = "Format error";
        return r;
    }
    // URL-encoding keeps an '&' or '=' inside a user name or password from splitting the query
    // into extra parameters.
    r.query = "/set_pppoe.cgi?enable=" + std::string(flag("enable") ? "1" : "0") +
              "&user=" + url_encode(text_of("user")) + "&pwd=" + url_encode(text_of("pwd"));
    return r;
}

// The result code is ignored; only a text beginning with "ok" counts as success, which gives an
// empty message.
std::string PppoePage::set_result(int, const char *text) const {
    return ok_text(text) ? "" : "Set failed";
}

// ---- UPnP --------------------------------------------------------------------------------

UpnpPage::UpnpPage()
    : Page("upnp", "/get_params.cgi", "Refresh failed", " Upnp refresh opration",
           " Upnp set opration") {
    add("enable", FieldKind::flag);
    // This page sets its own messages for network and command failures in place of the ones the
    // constructor leaves.
    net_error_ = "Net error";
    command_error_ = "Command error";
}

void UpnpPage::read(std::string_view text) {
    read_flag("enable", "upnp_enable", text);
}

SetRequest UpnpPage::build_set() const {
    SetRequest r;
    // The only setting is the switch, so this page has no length check and cannot fail to build.
    r.query = "/set_upnp.cgi?enable=" + std::string(flag("enable") ? "1" : "0");
    return r;
}

// ---- dynamic DNS -------------------------------------------------------------------------

DdnsPage::DdnsPage()
    : Page("ddns", "/get_params.cgi", "refresh failed", " Ddns refresh opration",
           " Ddns set opration") {
    add("service", FieldKind::number, 0, 6);  // the list entry
    add("user", FieldKind::text);
    add("pwd", FieldKind::text).secret = true;
    add("host", FieldKind::text);
    add("reupdate", FieldKind::flag);
}

void DdnsPage::read(std::string_view text) {
    // read keeps the camera's raw number while value holds the list entry: 0-4 map to themselves,
    // 8 to 5 and 9 to 6. Any other number, e.g. 7, clears value so the list shows no entry while
    // read still holds "7".
    if (const auto s = get_var_int("ddns_service", text)) {
        Field &f = field("service");
        f.read = std::to_string(*s);
        if (*s >= 0 && *s <= 4)
            f.value = std::to_string(*s);
        else if (*s == 8)
            f.value = "5";
        else if (*s == 9)
            f.value = "6";
        else
            f.value.clear();
    }
    read_text("user", "ddns_user", text, 64);
    read_text("pwd", "ddns_pwd", text, 64);
    read_text("host", "ddns_host", text, 64);
    // The camera sends no variable for this flag, so it is set to "0" only while empty and a
    // user's choice survives later refreshes.
    if (text_of("reupdate").empty()) set("reupdate", "0");
}

SetRequest DdnsPage::build_set() const {
    SetRequest r;
    if (text_of("user").size() > 64 || text_of("pwd").size() > 64 || text_of("host").size() > 64) {
        r.message = "Format error";
        return r;
    }
    std::string service;
    // The entry maps back as in read: entry 5 sends 8, entry 6 sends 9, entries 0-4 send
    // themselves. When read cleared the value (camera value 7, say), no entry is chosen and the
    // service is taken from sent_number instead.
    if (const auto entry = number("service"))
        service = std::to_string(*entry == 5 ? 8 : *entry == 6 ? 9 : *entry);
    else
        service = sent_number("service");  // the camera's own service, not in the list
    // Proxy server and port are always sent empty; restart_dyndns carries the reupdate flag.
    r.query = "/set_ddns.cgi?service=" + service + "&user=" + url_encode(text_of("user")) +
              "&pwd=" + url_encode(text_of("pwd")) + "&host=" + url_encode(text_of("host")) +
              "&proxy_svr=&proxy_port=&restart_dyndns=" + (flag("reupdate") ? "1" : "0");
    return r;
}

// ---- mail --------------------------------------------------------------------------------

MailPage::MailPage()
    : Page("mail", "/get_params.cgi", "refresh failed", " Mail refresh opration",
           " Mail set opration") {
    add("sender", FieldKind::text);
    for (int i = 1; i <= 4; ++i) add("receiver" + std::to_string(i), FieldKind::text);
    add("svr", FieldKind::text);
    add("port", FieldKind::text);
    add("authentication", FieldKind::flag);
    add("user", FieldKind::text);
    add("pwd", FieldKind::text).secret = true;
    add("tls", FieldKind::number, 0, 2);
    // report is a flag kept in the camera's mail_inet_ip variable.
    add("report", FieldKind::flag);
}

void MailPage::read(std::string_view text) {
    read_text("sender", "mail_sender", text, 64);
    for (int i = 1; i <= 4; ++i) {
        const std::string k = std::to_string(i);
        read_text("receiver" + k, "mail_receiver" + k, text, 64);
    }
    read_text("svr", "mail_svr", text, 64);
    read_text("port", "mail_port", text, 64);
    read_text("user", "mail_user", text, 64);
    read_text("pwd", "mail_pwd", text, 64);
    read_number("tls", "mail_tls", text);
    read_flag("report", "mail_inet_ip", text);
    // The camera keeps no switch of its own: an account means authentication.
    set("authentication", text_of("user").empty() ? "0" : "1");
}

SetRequest MailPage::build_set() const {
    SetRequest r;
    // Only text fields are checked; tls and the two flags are never longer than 64 bytes here.
    for (const Field &f : fields())
        if (f.kind == FieldKind::text && f.value.size() > 64) {
            r.message = "Format error";
            return r;
        }
    const bool auth = flag("authentication");
    auto t = [&](const char *name) { return url_encode(text_of(name)); };
    // With authentication off, user and pwd go out empty, so the next read finds no user and shows
    // authentication off again.
    r.query = "/set_mail.cgi?svr=" + t("svr") + "&port=" + t("port") +
              "&user=" + (auth ? t("user") : "") + "&pwd=" + (auth ? t("pwd") : "") +
              "&sender=" + t("sender") + "&receiver1=" + t("receiver1") +
              "&receiver2=" + t("receiver2") + "&receiver3=" + t("receiver3") +
              "&receiver4=" + t("receiver4") + "&mail_inet_ip=" + (flag("report") ? "1" : "0") +
              "&tls=" + sent_number("tls");
    return r;
}

// A null text gives "test failed". A text without a result variable, or a result outside 0 to -13,
// gives an empty first line, which means no message. Only -11 fills the second line.
std::pair<std::string, std::string> MailPage::test_message(int, const char *text) {
    if (!text) return {"test failed", ""};
    const auto r = get_var_int("result", text);
    if (!r) return {"", ""};
    switch (*r) {
        case 0:
            return {"success", ""};
        case -1:
            return {"can not connect to server", ""};
        case -2:
            return {"net error", ""};
        case -3:
            return {"server error", ""};
        case -4:
            return {"user error", ""};
        case -5:
            return {"password error", ""};
        case -6:
            return {"sender be refused", ""};
        case -7:
            return {"receiver be refused", ""};
        case -8:
            return {"context be refused", ""};
        case -9:
            return {"authentication not support", ""};
        case -10:
            return {"inner error", ""};
        case -11:
            return {"device can not support", " TLS/STARTLS protocol"};
        case -12:
            return {"invalid param", ""};
        case -13:
            return {"server can not support TLS/STARTLS protocol", ""};
        default:
            return {"", ""};
    }
}

// ---- MSN ---------------------------------------------------------------------------------

MsnPage::MsnPage()
    : Page("msn", "/get_params.cgi", "refresh failed", " Msn refresh opration",
           " Msn set opration") {
    add("user", FieldKind::text);
    add("pwd", FieldKind::text).secret = true;
    for (int i = 1; i <= 10; ++i) add("friend" + std::to_string(i), FieldKind::text);
}

void MsnPage::read(std::string_view text) {
    read_text("user", "msn_user", text, 64);
    read_text("pwd", "msn_pwd", text, 64);
    for (int i = 1; i <= 10; ++i) {
        const std::string k = std::to_string(i);
        read_text("friend" + k, "msn_friend" + k, text, 64);
    }
}

SetRequest MsnPage::build_set() const {
    SetRequest r;
    // Every field here is text, so all of them are checked against 64 bytes.
    for (const Field &f : fields())
        if (f.value.size() > 64) {
            r.message = "Format error";
            return r;
        }
    r.query =
        "/set_msn.cgi?user=" + url_encode(text_of("user")) + "&pwd=" + url_encode(text_of("pwd"));
    // The ten friends are appended in order as friend1 to friend10, each URL-encoded and sent even
    // when empty.
    for (int i = 1; i <= 10; ++i) {
        const std::string k = std::to_string(i);
        r.query += "&friend" + k + "=" + url_encode(text_of("friend" + k));
    }
    return r;
}

// ---- FTP ---------------------------------------------------------------------------------

FtpPage::FtpPage()
    : Page("ftp", "/get_params.cgi", "refresh failed", " Ftp refresh opration",
           " Ftp set opration") {
    add("svr", FieldKind::text);
    add("port", FieldKind::text);
    add("user", FieldKind::text);
    add("pwd", FieldKind::text).secret = true;
    add("dir", FieldKind::text);
    add("mode", FieldKind::number, 0, 1);
    add("upload_interval", FieldKind::text);
}

void FtpPage::read(std::string_view text) {
    read_text("svr", "ftp_svr", text, 64);
    read_text("port", "ftp_port", text, 64);
    read_text("user", "ftp_user", text, 64);
    read_text("pwd", "ftp_pwd", text, 64);
    read_text("dir", "ftp_dir", text, 64);
    read_number("mode", "ftp_mode", text);
    read_text("upload_interval", "ftp_upload_interval", text, 64);
}

SetRequest FtpPage::build_set() const {
    SetRequest r;
    for (const Field &f : fields())
        if (f.kind == FieldKind::text && f.value.size() > 64) {
            r.message = "Format error";
            return r;
        }
    auto t = [&](const char *name) { return url_encode(text_of(name)); };
    r.query = "/set_ftp.cgi?svr=" + t("svr") + "&port=" + t("port") + "&user=" + t("user") +
              "&pwd=" + t("pwd") + "&dir=" + t("dir") + "&upload_interval=" + t("upload_interval") +
              "&mode=" + sent_number("mode");
    return r;
}

std::string FtpPage::test_message(int, const char *text) {
    if (!text) return "test failed";
    const auto r = get_var_int("result", text);
    if (!r) return "";
    static const char *const kTexts[] = {"success",         "can not connect to server",
                                         "net error",       "server error",
                                         "user error",      "password error",
                                         "path error",      "pasv mode error",
                                         "port mode error", "stor mode error"};
    // A result from 0 down to -9 indexes the table by its negation, e.g. -6 gives kTexts[6], "path
    // error". Anything else, including positive results, gives no message.
    return *r <= 0 && *r >= -9 ? kTexts[-*r] : "";
}

// ---- miscellaneous -----------------------------------------------------------------------

MiscPage::MiscPage()
    : Page("misc", "/get_misc.cgi", "refresh failed", " Miscellaneous refresh opration",
           " Miscellaneous set opration") {
    add("network_lamp", FieldKind::flag);
    add("ptz_nopreset", FieldKind::flag);
    add("ptz_middle", FieldKind::flag);
    for (const char *s :
         {"ptz_speed", "ptz_speed_up", "ptz_speed_down", "ptz_speed_left", "ptz_speed_right"})
        add(s, FieldKind::number, 0, 100);
    add("h_rounds", FieldKind::number, 1, 100);
    add("v_rounds", FieldKind::number, 1, 100);
}

void MiscPage::read(std::string_view text) {
    // The raw lamp mode is kept for build_set; the lamp shows as on for every mode except 2.
    if (const auto led = get_var_int("led_mode", text)) {
        led_mode_read_ = *led;
        set("network_lamp", *led != 2 ? "1" : "0");
    }
    read_flag("ptz_nopreset", "ptz_disable_preset", text);
    // Each value is kept only when present; otherwise the value from an earlier read (0 at first)
    // stays.
    if (const auto v = get_var_int("ptz_center_onstart", text)) center_read_ = *v;
    if (const auto v = get_var_int("ptz_preset_onstart", text)) preset_read_ = *v;
    set("ptz_middle", (flag("ptz_nopreset") ? center_read_ : preset_read_) == 1 ? "1" : "0");
    const char *const sliders[][2] = {{"ptz_speed", "ptz_patrol_rate"},
                                      {"ptz_speed_up", "ptz_patrol_up_rate"},
                                      {"ptz_speed_down", "ptz_patrol_down_rate"},
                                      {"ptz_speed_left", "ptz_patrol_left_rate"},
                                      {"ptz_speed_right", "ptz_patrol_right_rate"}};
    for (const auto &s : sliders)
        if (const auto rate = get_var_int(s[1], text)) {
            Field &f = field(s[0]);
            // A slider holds 100 - rate, e.g. rate 30 shows as 70. A rate outside 0-100 keeps the
            // raw result in read but clears value.
            f.read = std::to_string(100 - *rate);
            f.value = *rate >= 0 && *rate <= 100 ? f.read : std::string();
        }
    read_number("h_rounds", "ptz_patrol_h_rounds", text);
    read_number("v_rounds", "ptz_patrol_v_rounds", text);
}

SetRequest MiscPage::build_set() const {
    SetRequest r;
    // A lamp left on keeps the camera's own mode of lighting it.
    const bool lamp = flag("network_lamp");
    // With the lamp on, the camera's read mode is kept when known and not 2, otherwise 0 is sent;
    // e.g. a read mode of 1 sends 1, no read at all (-1) sends 0. With the lamp off, 2 is sent.
    const int64_t led =
        lamp ? (led_mode_read_ >= 0 && led_mode_read_ != 2 ? led_mode_read_ : 0) : 2;
    const bool nopreset = flag("ptz_nopreset");
    const bool middle = flag("ptz_middle");
    // Undoes the slider mapping: a slider at 70 sends rate 30.
    auto rate = [&](const char *slider) {
        return std::to_string(100 - std::stoll(sent_number(slider)));
    };
    // The middle box sets ptz_center_onstart when presets are disabled and ptz_preset_onstart when
    // they are not, so at most one of the two is 1.
    r.query = "/set_misc.cgi?led_mode=" + std::to_string(led) +
              "&ptz_disable_preset=" + (nopreset ? "1" : "0") +
              "&ptz_center_onstart=" + (nopreset && middle ? "1" : "0") +
              "&ptz_patrol_rate=" + rate("ptz_speed") +
              "&ptz_patrol_up_rate=" + rate("ptz_speed_up") +
              "&ptz_patrol_down_rate=" + rate("ptz_speed_down") +
              "&ptz_patrol_left_rate=" + rate("ptz_speed_left") +
              "&ptz_patrol_right_rate=" + rate("ptz_speed_right") +
              "&ptz_patrol_h_rounds=" + sent_number("h_rounds") +
              "&ptz_patrol_v_rounds=" + sent_number("v_rounds") +
              "&ptz_preset_onstart=" + (!nopreset && middle ? "1" : "0");
    return r;
}

// ---- alarm -------------------------------------------------------------------------------

AlarmPage::AlarmPage()
    : Page("alarm", "/get_params.cgi", "Refresh Failed", " Alarm refresh opration",
           " Alarm set opration") {
    add("armed", FieldKind::flag);
    add("sensitivity", FieldKind::number, 0, 9);  // list entry = 9 - camera value
    add("compensation", FieldKind::flag);
    add("mail", FieldKind::flag);
    add("upload", FieldKind::flag);
    add("upload_interval", FieldKind::number, 0, 1000);  // list entry = interval - 1
    add("schedule_enable", FieldKind::flag);
    // Three number fields per day, each taking any unsigned 32-bit value.
    for (const char *day : kDays)
        for (int k = 0; k < 3; ++k)
            add(std::string("schedule_") + day + "_" + std::to_string(k), FieldKind::number, 0,
                4294967295LL);
}

void AlarmPage::read(std::string_view text) {
    read_flag("armed", "alarm_motion_armed", text);
    if (const auto s = get_var_int("alarm_motion_sensitivity", text)) {
        Field &f = field("sensitivity");
        // The list entry is 9 - sensitivity, e.g. camera 3 shows as 6; a camera value outside 0-9
        // clears value but keeps the raw result in read.
        f.read = std::to_string(9 - *s);
        f.value = *s >= 0 && *s <= 9 ? f.read : std::string();
    }
    read_flag("compensation", "alarm_motion_compensation", text);
    read_flag("mail", "alarm_mail", text);
    // An interval of 0 means upload is off. The list entry is interval - 1, so camera 5 shows as
    // 4; a value outside 1-1001 makes the entry "0", e.g. camera 0 gives read "-1" and value "0".
    if (const auto i = get_var_int("alarm_upload_interval", text)) {
        set("upload", *i > 0 ? "1" : "0");
        Field &f = field("upload_interval");
        f.read = std::to_string(*i - 1);
        f.value = *i > 0 && *i <= 1001 ? f.read : std::string("0");
    }
    read_flag("schedule_enable", "alarm_schedule_enable", text);
    for (const char *day : kDays)
        for (int k = 0; k < 3; ++k) {
            const std::string n = std::string("schedule_") + day + "_" + std::to_string(k);
            read_number(n, "alarm_" + n, text);
        }
}

SetRequest AlarmPage::build_set() const {
    SetRequest r;
    const bool upload = flag("upload");
    // Reverses the read mapping: entry 6 sends sensitivity 3.
    const int64_t sensitivity = 9 - std::stoll(sent_number("sensitivity"));
    // The final upload_interval sends entry + 1 when upload is on (entry 4 sends 5) and 0 when it
    // is off.
    r.query = "/set_alarm.cgi?motion_armed=" + std::string(flag("armed") ? "1" : "0") +
              "&motion_sensitivity=" + std::to_string(sensitivity) +
              "&motion_compensation=" + (flag("compensation") ? "1" : "0") +
              "&mail=" + (flag("mail") ? "1" : "0") + "&upload_interval=" + (upload ? "1" : "0") +
              "&schedule_enable=" + (flag("schedule_enable") ? "1" : "0") + "&upload_interval=" +
              (upload ? std::to_string(std::stoll(sent_number("upload_interval")) + 1) : "0");
    // The 21 schedule words are appended only when the schedule is enabled; otherwise the query
    // leaves them out.
    if (flag("schedule_enable"))
        for (const char *day : kDays)
            for (int k = 0; k < 3; ++k) {
                const std::string n = std::string("schedule_") + day + "_" + std::to_string(k);
                r.query += "&" + n + "=" + sent_number(n);
            }
    return r;
}

// Same test as PPPoE: only a text starting with "ok" succeeds; any other answer, or none, gives
// "Set Failed".
std::string AlarmPage::set_result(int, const char *text) const {
    return ok_text(text) ? "" : "Set Failed";
}

}  // namespace camvoro::config
