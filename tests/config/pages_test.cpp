// The settings pages' core against the simulator over loopback: each page reads the camera's
// values and its set request changes them; the exact bytes of the sets that matter, the checks
// and messages, and the values a camera can report outside a page's lists.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "camsim.h"
#include "http_client.h"
#include "messaging_pages.h"
#include "network_pages.h"
#include "page.h"
#include "system_pages.h"

namespace camvoro::config {
namespace {

using camsim::Camera;

using Changes = std::vector<std::pair<std::string, std::string>>;

// Sends a GET to the simulator on loopback through http_request_wait as user "admin" with an empty
// password. Every request in this file carries the same credentials, so each one ends with the
// same Authorization header that SetRequestBytes compares.
HttpOutcome get(const Camera &cam, const std::string &path) {
    return http_request_wait(path, "admin:", "127.0.0.1", cam.port(), "GET", nullptr);
}

// Fetches the page's own refresh CGI and hands the answer to Page::refresh. The body pointer is
// passed only when the code is HTTP_RES_TEXT. On a network or command error the page gets nullptr,
// though the size argument is still the body's size.
bool refresh(const Camera &cam, Page &page) {
    const HttpOutcome a = get(cam, page.refresh_cgi());
    return page.refresh(a.code, a.code == HTTP_RES_TEXT ? a.body.c_str() : nullptr, a.body.size());
}

// Reads the page, changes the values and sends its set; the message of the outcome.
std::string read_change_set(const Camera &cam, Page &page, const Changes &changes) {
    // The refresh must succeed first. change() and build_set() work on the values read from the
    // camera, and the users and date-time pages refuse to build a set without them.
    EXPECT_TRUE(refresh(cam, page));
    // change() must accept every value, even the over-long ones of
    // ChecksRefuseBeforeAnythingIsSent. The refusal there comes from build_set, not from change.
    // The name is streamed into a failure so the rejected field can be identified.
    for (const auto &[name, value] : changes) EXPECT_EQ(page.change(name, value), "") << name;
    const SetRequest r = page.build_set();
    // A non-empty message means a check refused the values. It is returned before any request is
    // made, which is why a refused set leaves the refresh as the simulator's only recorded
    // request.
    if (!r.message.empty()) return r.message;
    const HttpOutcome o = get(cam, r.query);
    // The set's answer is read like the refresh's: the body only on HTTP_RES_TEXT. An empty string
    // is the page's way of saying the set succeeded.
    return page.set_result(o.code, o.code == HTTP_RES_TEXT ? o.body.c_str() : nullptr);
}

// Returns the raw text of the simulator's most recent request, or an empty string if it recorded
// none. After read_change_set this is the set, since the set always follows the refresh.
std::string raw_of_last(const Camera &cam) {
    const auto requests = cam.http_requests();
    return requests.empty() ? std::string() : requests.back().raw;
}

// Pins the exact bytes of each page's set after a refresh and a few changes. The literals fix the
// parameter order and the percent-encoding: space, '&', '#', '+' and newline become %20, %26, %23,
// %2B and %0A. Fields left unchanged go back with the simulator's values.
TEST(Pages, SetRequestBytes) {
    struct Case {
        const char *page;
        Changes changes;
        std::string request_line;
    };
    // Builds the alarm set's 21 schedule parameters: seven days times three slots, in the order
    // the set sends them. All are 0 except schedule_tue_2, which the alarm case changes to
    // 4294967295, the largest 32-bit unsigned value. The first one built is "&schedule_sun_0=0".
    std::string schedule;
    for (const char *day : {"sun", "mon", "tue", "wed", "thu", "fri", "sat"})
        for (int k = 0; k < 3; ++k)
            schedule += std::string("&schedule_") + day + "_" + std::to_string(k) + "=" +
                        (std::string(day) == "tue" && k == 2 ? "4294967295" : "0");
    // Several sent values differ from the chosen ones. Network with dhcp 1 sends ip, mask, gateway
    // and dns empty. Users sends all eight accounts. Alarm sensitivity 2 goes out as
    // motion_sensitivity=7. Misc ptz_speed 30 goes out as ptz_patrol_rate=70, and network_lamp 0
    // as led_mode=2. Ddns service 5 goes out as service=8. Mail with authentication 0 sends user
    // and pwd empty although both were changed.
    const Case cases[] = {
        {"network",
         {{"dhcp", "1"}, {"port", "8080"}},
         "GET /set_network.cgi?ip=&mask=&gateway=&dns=&port=8080 HTTP/1.1"},
        {"network",
         {{"ip", "10.0.0.7"}},
         "GET /set_network.cgi?ip=10.0.0.7&mask=255.255.255.0&gateway=192.168.1.1&dns=192.168.1.1"
         "&port=80 HTTP/1.1"},
        {"users",
         {{"user2_name", "op er&x"}, {"user2_pwd", "p#1+"}, {"user2_pri", "1"}},
         "GET /set_users.cgi?user1=admin&pwd1=&pri1=2&user2=op%20er%26x&pwd2=p%231%2B&pri2=1"
         "&user3=&pwd3=&pri3=0&user4=&pwd4=&pri4=0&user5=&pwd5=&pri5=0&user6=&pwd6=&pri6=0"
         "&user7=&pwd7=&pri7=0&user8=&pwd8=&pri8=0 HTTP/1.1"},
        {"wireless",
         {{"enable", "1"},
          {"ssid", "cafe & bar #2"},
          {"encrypt", "1"},
          {"defkey", "2"},
          {"key3", "k\ney"},
          {"authtype", "3"},
          {"keyformat", "1"},
          {"key2_bits", "1"},
          {"wpa_psk", "a+b c"}},
         "GET /set_wifi.cgi?enable=1&ssid=cafe%20%26%20bar%20%232&encrypt=1&defkey=2&key1=&key2="
         "&key3=k%0Aey&key4=&authtype=3&keyformat=1&key1_bits=0&key2_bits=1&key3_bits=0"
         "&key4_bits=0&channel=5&mode=0&wpa_psk=a%2Bb%20c HTTP/1.1"},
        {"alarm",
         {{"armed", "1"},
          {"sensitivity", "2"},
          {"upload", "1"},
          {"upload_interval", "4"},
          {"schedule_enable", "1"},
          {"schedule_tue_2", "4294967295"}},
         "GET /set_alarm.cgi?motion_armed=1&motion_sensitivity=7&motion_compensation=0&mail=0"
         "&upload_interval=1&schedule_enable=1&upload_interval=5" +
             schedule + " HTTP/1.1"},
        {"misc",
         {{"ptz_speed", "30"}, {"network_lamp", "0"}, {"ptz_nopreset", "1"}, {"ptz_middle", "1"}},
         "GET /set_misc.cgi?led_mode=2&ptz_disable_preset=1&ptz_center_onstart=1"
         "&ptz_patrol_rate=70&ptz_patrol_up_rate=10&ptz_patrol_down_rate=10"
         "&ptz_patrol_left_rate=10&ptz_patrol_right_rate=10&ptz_patrol_h_rounds=1"
         "&ptz_patrol_v_rounds=1&ptz_preset_onstart=0 HTTP/1.1"},
        {"ddns",
         {{"service", "5"}, {"user", "me"}, {"reupdate", "1"}},
         "GET /set_ddns.cgi?service=8&user=me&pwd=&host=&proxy_svr=&proxy_port=&restart_dyndns=1 "
         "HTTP/1.1"},
        {"mail",
         {{"user", "smtp"}, {"pwd", "secret"}, {"authentication", "0"}, {"svr", "mx.example"}},
         "GET /set_mail.cgi?svr=mx.example&port=25&user=&pwd=&sender=&receiver1=&receiver2="
         "&receiver3=&receiver4=&mail_inet_ip=0&tls=0 HTTP/1.1"},
        {"system", {{"alias", "gate 1"}}, "GET /set_alias.cgi?alias=gate%201 HTTP/1.1"},
    };
    // Each case gets its own freshly started simulator, so its request log and values start from
    // the same defaults the literals assume.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        Camera cam;
        ASSERT_TRUE(cam.start());
        auto page = make_page(c.page);
        EXPECT_EQ(read_change_set(cam, *page, c.changes), "");
        // The whole raw request is the request line, exactly one Authorization header and the
        // blank line that ends the headers; no other header may appear.
        EXPECT_EQ(raw_of_last(cam), c.request_line + "\r\nAuthorization: Basic YWRtaW46\r\n\r\n");
    }
}

// After each set, the simulator's stored parameters are checked under the camera's own names:
// "ssid" is stored as "wifi_ssid", ddns entry 6 as service 9, and misc ptz_speed_left 25 as
// ptz_patrol_left_rate 75. Then a second, fresh page must read the changed values back.
TEST(Pages, EachPageReadsBackWhatItsSetChanged) {
    struct Case {
        const char *page;
        Changes changes;
        std::map<std::string, std::string> camera;  // the simulator's values afterwards
    };
    // The expected camera values cover effects beyond the changed field itself. Network dhcp 1
    // leaves ip as 0.0.0.0. Mail report 1 shows up as mail_inet_ip 1. For users, account 1 must
    // still be admin after account 3 was changed.
    const Case cases[] = {
        {"network",
         {{"ip", "10.1.2.3"}, {"mask", "255.0.0.0"}, {"port", "81"}},
         {{"ip", "10.1.2.3"}, {"mask", "255.0.0.0"}, {"port", "81"}}},
        {"network", {{"dhcp", "1"}}, {{"ip", "0.0.0.0"}}},
        {"wireless",
         {{"enable", "1"}, {"ssid", "a b&c#d"}, {"wpa_psk", "x y"}},
         {{"wifi_enable", "1"}, {"wifi_ssid", "a b&c#d"}, {"wifi_wpa_psk", "x y"}}},
        {"system", {{"alias", "Tor & Hof"}}, {{"alias", "Tor & Hof"}}},
        {"datetime",
         {{"tz", "-3600"}, {"ntp_svr", "ntp.example.org"}, {"ntp_enable", "0"}},
         {{"tz", "-3600"}, {"ntp_svr", "ntp.example.org"}, {"ntp_enable", "0"}}},
        {"users",
         {{"user3_name", "wächter"}, {"user3_pwd", "pw=1"}, {"user3_pri", "0"}},
         {{"user3_name", "wächter"}, {"user3_pwd", "pw=1"}, {"user1_name", "admin"}}},
        {"pppoe",
         {{"enable", "1"}, {"user", "dsl"}, {"pwd", "p&q"}},
         {{"pppoe_enable", "1"}, {"pppoe_user", "dsl"}, {"pppoe_pwd", "p&q"}}},
        {"upnp", {{"enable", "0"}}, {{"upnp_enable", "0"}}},
        {"ddns",
         {{"service", "6"}, {"host", "cam.example"}},
         {{"ddns_service", "9"}, {"ddns_host", "cam.example"}}},
        {"mail",
         {{"sender", "cam@example"},
          {"receiver2", "me@example"},
          {"authentication", "1"},
          {"user", "u"},
          {"tls", "2"},
          {"report", "1"}},
         {{"mail_sender", "cam@example"},
          {"mail_receiver2", "me@example"},
          {"mail_user", "u"},
          {"mail_tls", "2"},
          {"mail_inet_ip", "1"}}},
        {"msn",
         {{"user", "me"}, {"friend10", "you"}},
         {{"msn_user", "me"}, {"msn_friend10", "you"}}},
        {"ftp",
         {{"svr", "ftp.example"}, {"dir", "/up load"}, {"mode", "1"}, {"upload_interval", "30"}},
         {{"ftp_svr", "ftp.example"},
          {"ftp_dir", "/up load"},
          {"ftp_mode", "1"},
          {"ftp_upload_interval", "30"}}},
        {"misc",
         {{"ptz_speed_left", "25"}, {"h_rounds", "3"}, {"ptz_middle", "1"}},
         {{"ptz_patrol_left_rate", "75"},
          {"ptz_patrol_h_rounds", "3"},
          {"ptz_preset_onstart", "1"},
          {"ptz_center_onstart", "0"}}},
        {"alarm",
         {{"armed", "1"}, {"schedule_enable", "1"}, {"schedule_sat_1", "3000000000"}},
         {{"alarm_motion_armed", "1"}, {"alarm_schedule_sat_1", "3000000000"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        Camera cam;
        ASSERT_TRUE(cam.start());
        auto page = make_page(c.page);
        ASSERT_EQ(read_change_set(cam, *page, c.changes), "");
        // http_param is compared with a plain string, so a parameter the simulator does not hold
        // fails the comparison.
        for (const auto &[name, value] : c.camera) EXPECT_EQ(cam.http_param(name), value) << name;
        // A fresh page reads the changed values back.
        auto again = make_page(c.page);
        // The new page object shares nothing with the one that sent the set, so whatever value()
        // returns here comes from the camera's answer alone.
        ASSERT_TRUE(refresh(cam, *again));
        for (const auto &[name, value] : c.changes) {
            // Only these two changes are left out of the read-back comparison. Every other changed
            // field must come back with the exact text that was set, including "&", "#" and
            // non-ASCII bytes.
            if (name == "dhcp" || name == "authentication") continue;
            EXPECT_EQ(again->value(name), value) << name;
        }
    }
}

// Each value is too long for its field, or, for tz 1234, not on the zone list. build_set refuses
// with the page's own text: lower-case "format error" on some pages, "Format error" on others. The
// umlaut case below places ssid's limit at 40 bytes. A tz of 1234 that the camera itself reports
// is still sent back (see CameraValuesOutsideTheListsAreSentBackAsRead).
TEST(Pages, ChecksRefuseBeforeAnythingIsSent) {
    const std::string s41(41, 's');
    const std::string s65(65, 'x');
    const struct {
        const char *page;
        Changes changes;
        const char *message;
    } cases[] = {
        {"wireless", {{"ssid", s41}}, "format error"},
        {"wireless", {{"wpa_psk", s65}}, "format error"},
        {"wireless", {{"key4", std::string(31, 'k')}}, "format error"},
        {"system", {{"alias", std::string(21, 'a')}}, "format error"},
        {"datetime", {{"ntp_svr", s65}}, "format error"},
        {"datetime", {{"tz", "1234"}}, "format error"},
        {"users", {{"user4_name", std::string(13, 'u')}}, "format error"},
        {"users", {{"user4_pwd", std::string(13, 'p')}}, "format error"},
        {"pppoe", {{"user", s65}}, "Format error"},
        {"ddns", {{"host", s65}}, "Format error"},
        {"mail", {{"receiver4", s65}}, "Format error"},
        {"msn", {{"friend3", s65}}, "Format error"},
        {"ftp", {{"upload_interval", s65}}, "Format error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        Camera cam;
        ASSERT_TRUE(cam.start());
        auto page = make_page(c.page);
        EXPECT_EQ(read_change_set(cam, *page, c.changes), c.message);
        // Exactly one request is recorded, the refresh, because the refused set never reached the
        // camera.
        EXPECT_EQ(cam.http_requests().size(), 1u);  // the refresh only
    }
    // Lengths count bytes: twenty two-byte letters are forty bytes, one more is too long.
    Camera cam;
    ASSERT_TRUE(cam.start());
    // The same page object is used for both sets, so the second read_change_set refreshes and
    // reads back the 40-byte ssid the first set stored before changing it.
    WirelessPage page;
    std::string umlauts;
    for (int i = 0; i < 20; ++i) umlauts += "\xC3\xA4";
    EXPECT_EQ(read_change_set(cam, page, {{"ssid", umlauts}}), "");
    // Forty-one bytes is refused by the byte count, even though the value is only twenty-one
    // letters.
    EXPECT_EQ(read_change_set(cam, page, {{"ssid", umlauts + "a"}}), "format error");
}

// Maps a set's answer to the page's message with no camera involved. For network, "ok.\n" gives ""
// and any other text is passed through verbatim, as ftp does. Network and command errors read "net
// error" or "command error", capitalised per page. In the cases shown, pppoe, users and alarm give
// one fixed text for every failure.
TEST(Pages, SetResultMessages) {
    const struct {
        const char *page;
        int code;
        const char *text;
        const char *message;
    } cases[] = {
        {"network", HTTP_RES_TEXT, "ok.\n", ""},
        {"network", HTTP_RES_TEXT, "error: busy", "error: busy"},
        {"network", HTTP_RES_NETERR, nullptr, "net error"},
        {"network", HTTP_RES_CMDERR, nullptr, "command error"},
        {"upnp", HTTP_RES_NETERR, nullptr, "Net error"},
        {"upnp", HTTP_RES_CMDERR, nullptr, "Command error"},
        {"pppoe", HTTP_RES_TEXT, "error", "Set failed"},
        {"pppoe", HTTP_RES_NETERR, nullptr, "Set failed"},
        {"users", HTTP_RES_TEXT, "no", "set failed"},
        {"users", HTTP_RES_CMDERR, nullptr, "set failed"},
        {"alarm", HTTP_RES_NETERR, nullptr, "Set Failed"},
        {"ftp", HTTP_RES_TEXT, "bad dir", "bad dir"},
        {"misc", HTTP_RES_CMDERR, nullptr, "command error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + std::to_string(c.code));
        // set_result runs on a page straight from make_page, with no refresh before it, so it
        // depends on nothing read.
        EXPECT_EQ(make_page(c.page)->set_result(c.code, c.text), c.message);
    }
}

// For each page: a good refresh, then a request with a wrong password, which http_request_wait
// reports as HTTP_RES_CMDERR. Handing that failure to refresh must return false. refresh_failed()
// must then give the page's own text, and every field must keep the value read before.
TEST(Pages, RefreshFailuresKeepTheValuesAndSayTheirText) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    std::map<std::string, std::string> texts = {
        {"network", "refresh failed"}, {"wireless", "refresh failed"}, {"system", "Refresh failed"},
        {"users", "refresh failed"},   {"log", "Refresh failed"},      {"pppoe", "Refresh failed"},
        {"ddns", "refresh failed"},    {"alarm", "Refresh Failed"},    {"misc", "refresh failed"}};
    for (const auto &[name, text] : texts) {
        SCOPED_TRACE(name);
        auto page = make_page(name);
        ASSERT_TRUE(refresh(cam, *page));
        // A copy of the fields. The loop below indexes the current fields() by this copy's
        // positions, so a failed refresh must keep the field list's size and order.
        const auto before = page->fields();
        const HttpOutcome wrong = http_request_wait(page->refresh_cgi(), "admin:wrong", "127.0.0.1",
                                                    cam.port(), "GET", nullptr);
        EXPECT_EQ(wrong.code, HTTP_RES_CMDERR);
        EXPECT_FALSE(page->refresh(wrong.code, nullptr, 0));
        EXPECT_EQ(page->refresh_failed(), text);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(page->fields()[i].value, before[i].value);
    }
}

TEST(Pages, UsersAndClockAreNeverSentBeforeARefreshSucceeded) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    UsersPage page;
    // A page that has read nothing refuses with "refresh failed". As checked just below after a
    // failed refresh, it also leaves the query empty.
    EXPECT_EQ(page.build_set().message, "refresh failed");
    EXPECT_FALSE(page.refresh(HTTP_RES_NETERR, nullptr, 0));
    const SetRequest r = page.build_set();
    EXPECT_EQ(r.message, "refresh failed");
    EXPECT_TRUE(r.query.empty());
    ASSERT_TRUE(refresh(cam, page));
    // A full answer from the simulator is enough for the set to be built.
    EXPECT_EQ(page.build_set().message, "");
    page.clear();  // another camera: its accounts are not known yet
    EXPECT_EQ(page.build_set().message, "refresh failed");
    // An answer without all eight accounts is not enough either.
    const std::string partial = "var user1_name='admin';\nvar user1_pwd='';\nvar user1_pri=2;\n";
    // refresh accepts this partial text and returns true, yet build_set still refuses. The page
    // sends nothing until all eight accounts have been read.
    ASSERT_TRUE(page.refresh(HTTP_RES_TEXT, partial.c_str(), partial.size()));
    EXPECT_EQ(page.build_set().message, "refresh failed");

    // The date and time page sends nothing without the camera's clock.
    DateTimePage dt;
    // The date-time page uses "Refresh failed" with a capital R, unlike the users page.
    EXPECT_EQ(dt.build_set().message, "Refresh failed");
    const std::string no_clock = "var tz=0;\n";
    // An answer with tz but no now is accepted by refresh. The set is still refused because its
    // now is derived from the camera's clock reading, as
    // DateTimeSetMovesTheClockOnlyByWhatWasChanged traces.
    ASSERT_TRUE(dt.refresh(HTTP_RES_TEXT, no_clock.c_str(), no_clock.size()));
    EXPECT_EQ(dt.build_set().message, "Refresh failed");
    ASSERT_TRUE(refresh(cam, dt));
    EXPECT_EQ(dt.build_set().message, "");
    // clear() forgets the clock reading, so the refusal comes back.
    dt.clear();
    EXPECT_EQ(dt.build_set().message, "Refresh failed");
}

// These simulator values match none of the pages' list entries. value() gives "" for them, so
// nothing appears selected. build_set still sends each one exactly as read. For example,
// ddns_service 7 has no entry, since only 8 and 9 map to entries 5 and 6, yet it goes out as
// service=7.
TEST(Pages, CameraValuesOutsideTheListsAreSentBackAsRead) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    ASSERT_TRUE(cam.set_http_param("tz", "1234"));
    ASSERT_TRUE(cam.set_http_param("ddns_service", "7"));
    ASSERT_TRUE(cam.set_http_param("alarm_motion_sensitivity", "12"));
    ASSERT_TRUE(cam.set_http_param("user2_pri", "5"));
    ASSERT_TRUE(cam.set_http_param("ptz_patrol_rate", "150"));
    ASSERT_TRUE(cam.set_http_param("led_mode", "1"));

    DateTimePage dt;
    ASSERT_TRUE(refresh(cam, dt));
    EXPECT_EQ(dt.value("tz"), "");
    // The search includes both '&' neighbours, so it matches the whole tz parameter in the middle
    // of the query rather than a prefix of another number.
    EXPECT_NE(dt.build_set().query.find("&tz=1234&"), std::string::npos);

    DdnsPage ddns;
    ASSERT_TRUE(refresh(cam, ddns));
    EXPECT_EQ(ddns.value("service"), "");
    EXPECT_NE(ddns.build_set().query.find("service=7&"), std::string::npos);

    AlarmPage alarm;
    ASSERT_TRUE(refresh(cam, alarm));
    EXPECT_EQ(alarm.value("sensitivity"), "");
    EXPECT_NE(alarm.build_set().query.find("motion_sensitivity=12&"), std::string::npos);

    UsersPage users;
    ASSERT_TRUE(refresh(cam, users));
    EXPECT_EQ(users.value("user2_pri"), "");
    EXPECT_NE(users.build_set().query.find("&pri2=5&"), std::string::npos);

    MiscPage misc;
    ASSERT_TRUE(refresh(cam, misc));
    EXPECT_EQ(misc.value("ptz_speed"), "");
    // led_mode 1 does fall on a list entry and shows as network_lamp "1". In SetRequestBytes,
    // network_lamp 0 sends led_mode=2. Patrol rate 150 has no ptz_speed entry.
    EXPECT_EQ(misc.value("network_lamp"), "1");
    const std::string q = misc.build_set().query;
    EXPECT_NE(q.find("led_mode=1&"), std::string::npos);
    EXPECT_NE(q.find("ptz_patrol_rate=150&"), std::string::npos);
}

// The camera's service numbers map to list entries: 0 and 4 map to themselves, 8 to 5 and 9 to 6.
// 5 and -1 have no entry, so value() is "". Each case uses a fresh page and a one-line answer.
TEST(Pages, DdnsServiceListMapsEntriesFiveAndSix) {
    const struct {
        int camera;
        const char *entry;
    } cases[] = {{0, "0"}, {4, "4"}, {8, "5"}, {9, "6"}, {5, ""}, {-1, ""}};
    for (const auto &c : cases) {
        DdnsPage page;
        const std::string answer = "var ddns_service=" + std::to_string(c.camera) + ";\n";
        ASSERT_TRUE(page.refresh(HTTP_RES_TEXT, answer.c_str(), answer.size()));
        EXPECT_EQ(page.value("service"), c.entry) << c.camera;
    }
}

// The date and time set, with the camera's reading and the clocks given by the test.
TEST(Pages, DateTimeSetMovesTheClockOnlyByWhatWasChanged) {
    using Clock = DateTimePage::Clock;
    struct Case {
        const char *what;
        int64_t dst_read;
        int64_t tz_read;
        Changes changes;
        int64_t elapsed;  // seconds between the reading and the set
        std::string query;
    };
    // In every case except pc_time: sent now = read now + elapsed + (tz read − tz sent) + (dst
    // read − dst sent). Trace "zone entry 0": 1000000 + 0 + (0 − 39600) + 0 = 960400. Trace
    // "switched off": 1000000 + (−3600 − 0) = 996400. The pc_time case sends the computer time,
    // 2000000, and keeps dst as read.
    const Case cases[] = {
        {"unchanged, no daylight saving", 0, 0, {}, 0, "now=1000000&tz=0&daylight_saving_time=0"},
        {"unchanged with one hour of daylight saving",
         -3600,
         0,
         {},
         0,
         "now=1000000&tz=0&daylight_saving_time=-3600"},
        {"unchanged, sent 90 s after the reading",
         -1800,
         -3600,
         {},
         90,
         "now=1000090&tz=-3600&daylight_saving_time=-1800"},
        {"advance from one to two hours",
         -3600,
         0,
         {{"advance", "4"}},
         0,
         "now=1003600&tz=0&daylight_saving_time=-7200"},
        {"daylight saving switched on",
         0,
         0,
         {{"daylight_saving", "1"}, {"advance", "2"}},
         0,
         "now=1003600&tz=0&daylight_saving_time=-3600"},
        {"daylight saving switched off",
         -3600,
         0,
         {{"daylight_saving", "0"}},
         0,
         "now=996400&tz=0&daylight_saving_time=0"},
        {"zone one hour east",
         0,
         0,
         {{"tz", "-3600"}},
         0,
         "now=1003600&tz=-3600&daylight_saving_time=0"},
        {"zone entry 0", 0, 0, {{"tz", "39600"}}, 0, "now=960400&tz=39600&daylight_saving_time=0"},
        {"computer time",
         -3600,
         0,
         {{"pc_time", "1"}},
         0,
         "now=2000000&tz=0&daylight_saving_time=-3600"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DateTimePage page;
        // The page reads this injected steady clock when the refresh happens and again when the
        // set is built. Advancing t by elapsed between those two calls is what adds elapsed
        // seconds to now.
        Clock::time_point t{};
        page.set_steady_clock([&] { return t; });
        // The computer time is fixed so the pc_time case has a known now.
        page.set_computer_time([] { return int64_t{2000000}; });
        const std::string answer = "var now=1000000;\nvar tz=" + std::to_string(c.tz_read) +
                                   ";\nvar ntp_enable=1;\nvar ntp_svr='pool.ntp.org';\n"
                                   "var daylight_saving_time=" +
                                   std::to_string(c.dst_read) + ";\n";
        ASSERT_TRUE(page.refresh(HTTP_RES_TEXT, answer.c_str(), answer.size()));
        for (const auto &[name, value] : c.changes) ASSERT_EQ(page.change(name, value), "");
        t += std::chrono::seconds(c.elapsed);
        // ntp_enable and ntp_svr always go back as read, at the end of the query, after now, tz
        // and daylight_saving_time.
        EXPECT_EQ(page.build_set().query,
                  "/set_datetime.cgi?" + c.query + "&ntp_enable=1&ntp_svr=pool.ntp.org");
    }
}

// With one hour of daylight saving on the simulator, an unchanged set must leave the camera's
// clock where it was, apart from the seconds the test itself takes. daylight_saving_time must also
// stay -3600.
TEST(Pages, DateTimeUnchangedKeepsTheSimulatorClock) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    ASSERT_TRUE(cam.set_http_param("daylight_saving_time", "-3600"));
    DateTimePage page;
    const int64_t before = cam.camera_time();
    ASSERT_EQ(read_change_set(cam, page, {}), "");
    const int64_t after = cam.camera_time();
    // Not an hour or two off: at most the seconds this test took.
    EXPECT_GE(after, before);
    EXPECT_LE(after - before, 60);
    EXPECT_EQ(cam.http_param("daylight_saving_time"), "-3600");
}

// SSIDs containing ';', newlines and text shaped like more variables are parsed as plain data: two
// entries, not sixty. Counts of 65 and -1 make read_scan_result return nothing.
TEST(Pages, WifiScanReadsForeignSsidsAsData) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    cam.set_access_points({{"AA:BB:CC:DD:EE:01", "x;var ap_number=60;\nvar ap_ssid[1]=evil;", 0, 3},
                           {"AA:BB:CC:DD:EE:02", "plain", 1, 9}});
    // The scan is started with /wifi_scan.cgi before its result is fetched.
    ASSERT_EQ(get(cam, "/wifi_scan.cgi").code, HTTP_RES_TEXT);
    const HttpOutcome r = get(cam, "/get_wifi_scan_result.cgi");
    const auto aps = read_scan_result(r.body);
    ASSERT_TRUE(aps);
    ASSERT_EQ(aps->size(), 2u);
    EXPECT_EQ((*aps)[0].ssid, "x;var ap_number=60;\nvar ap_ssid[1]=evil;");
    EXPECT_EQ(security_text((*aps)[0].security), "WPAPSK(AES)");
    EXPECT_EQ((*aps)[1].ssid, "plain");
    EXPECT_EQ(mode_text((*aps)[1].mode), "ADHOC");
    // The second access point's security has no text, so security_text gives an empty string.
    EXPECT_EQ(security_text((*aps)[1].security), "");
    EXPECT_FALSE(read_scan_result("var ap_number=65;\n"));
    EXPECT_FALSE(read_scan_result("var ap_number=-1;\n"));
}

// Each result code is set on the simulator and both tests are run. MailPage::test_message returns
// a pair: code -11 splits its text over both halves, while other codes leave the second empty.
// FtpPage gives one string. Code 5, and the ftp side of -11 and -13, give "". A network error
// gives "test failed" for both.
TEST(Pages, TestResultsAndLogRows) {
    const struct {
        int result;
        const char *mail;
        const char *second;
        const char *ftp;
    } cases[] = {
        {0, "success", "", "success"},
        {-6, "sender be refused", "", "path error"},
        {-9, "authentication not support", "", "stor mode error"},
        {-11, "device can not support", " TLS/STARTLS protocol", ""},
        {-13, "server can not support TLS/STARTLS protocol", "", ""},
        {5, "", "", ""},
    };
    Camera cam;
    ASSERT_TRUE(cam.start());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result);
        // Both the mail and the ftp test are set to report the same code.
        cam.set_test_results(c.result, c.result);
        const HttpOutcome m = get(cam, "/test_mail.cgi");
        const auto [first, second] = MailPage::test_message(m.code, m.body.c_str());
        EXPECT_EQ(first, c.mail);
        EXPECT_EQ(second, c.second);
        const HttpOutcome f = get(cam, "/test_ftp.cgi");
        EXPECT_EQ(FtpPage::test_message(f.code, f.body.c_str()), c.ftp);
    }
    EXPECT_EQ(MailPage::test_message(HTTP_RES_NETERR, nullptr).first, "test failed");
    EXPECT_EQ(FtpPage::test_message(HTTP_RES_NETERR, nullptr), "test failed");

    // Rows are split on the two characters backslash and n, not on a newline. Text after the last
    // separator, "tail" here, is dropped, and a string with no separator gives no rows.
    EXPECT_EQ(LogPage::split_rows("a\\nb\\nc\\ntail"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(LogPage::split_rows("no separator").empty());
    LogPage log;
    ASSERT_TRUE(refresh(cam, log));
    ASSERT_TRUE(refresh(cam, log));  // the camera's log now holds nothing of ours
    const std::string answer = "var log_text='one\\ntwo\\n';\n";
    // This answer is handed over directly. The trailing separator after "two" yields no empty
    // third row.
    ASSERT_TRUE(log.refresh(HTTP_RES_TEXT, answer.c_str(), answer.size()));
    EXPECT_EQ(log.rows(), (std::vector<std::string>{"one", "two"}));
    // The export writes every row followed by CRLF, the last row included.
    EXPECT_EQ(log.export_text(), "one\r\ntwo\r\n");
}

}  // namespace
}  // namespace camvoro::config
