// The simulator's settings CGIs: the store read back, the account, values it refuses, and a
// backup file that is restored whole or not at all.
#include <gtest/gtest.h>

#include <string>

#include "camsim.h"
#include "http_client.h"  // the simulator's bare test client
#include "param_store.h"

namespace camvoro::camsim {
namespace {

// The default auth is the Base64 of "admin:", admin with an empty password. An empty auth leaves
// out the Authorization line, which the 401 checks use. The whole raw answer, status line
// included, is returned.
std::string get(uint16_t port, const std::string &target, const std::string &auth = "YWRtaW46") {
    const std::string request = "GET " + target + " HTTP/1.1\r\n" +
                                (auth.empty() ? "" : "Authorization: Basic " + auth + "\r\n") +
                                "\r\n";
    return testing::exchange(port, request).answer;
}

// An answer without a blank line gives an empty body, so a body check fails instead of matching
// part of the head.
std::string body_of(const std::string &answer) {
    const size_t blank = answer.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : answer.substr(blank + 4);
}

TEST(CamsimSettings, SetCgisChangeWhatGetCgisReport) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    const struct {
        std::string target;
        std::string body;  // of the answer
    } steps[] = {
        {"/set_alias.cgi?alias=Hof%20%26%20Tor", "ok.\n"},
        {"/set_network.cgi?ip=&mask=&gateway=&dns=&port=81", "ok.\n"},
        {"/set_misc.cgi?led_mode=x", "error: bad value for led_mode\n"},
        {"/set_alarm.cgi?upload_interval=1&upload_interval=7", "ok.\n"},
        {"/set_users.cgi?user2=a%zz", "error: bad encoding\n"},
    };
    // Step by step: "%20%26%20" decodes to " & "; empty address fields are sent with port=81; an
    // unknown led_mode value is refused; of a repeated key the last value, 7, wins; "%zz" is
    // refused as bad encoding.
    for (const auto &s : steps) EXPECT_EQ(body_of(get(cam.port(), s.target)), s.body) << s.target;
    EXPECT_NE(body_of(get(cam.port(), "/get_status.cgi")).find("var alias='Hof & Tor';\n"),
              std::string::npos);
    const std::string params = body_of(get(cam.port(), "/get_params.cgi"));
    // The empty ip sent above reads back as 0.0.0.0.
    EXPECT_NE(params.find("var ip='0.0.0.0';\n"), std::string::npos);  // no address: DHCP
    EXPECT_NE(params.find("var port=81;\n"), std::string::npos);
    EXPECT_NE(params.find("var alarm_upload_interval=7;\n"), std::string::npos);
    EXPECT_NE(params.find("var now="), std::string::npos);
    EXPECT_EQ(cam.http_param("led_mode"), "0");  // the refused set changed nothing
    EXPECT_EQ(cam.http_param("user2_name"), "");
    // Without an account, or with a wrong one: 401, and nothing changes.
    EXPECT_EQ(get(cam.port(), "/set_alias.cgi?alias=x", "").substr(0, 12), "HTTP/1.1 401");
    // "YWRtaW46eA==" is the Base64 of "admin:x", a wrong password for the admin account, whose
    // password is empty.
    EXPECT_EQ(get(cam.port(), "/set_alias.cgi?alias=x", "YWRtaW46eA==").substr(0, 12),
              "HTTP/1.1 401");
    EXPECT_EQ(cam.http_param("alias"), "Hof & Tor");
    EXPECT_EQ(body_of(get(cam.port(), "/restore_factory.cgi")), "ok.\n");
    EXPECT_EQ(cam.http_param("alias"), "camsim");
}

TEST(CamsimSettings, BackupRestoresWholeOrNotAtAll) {
    ParamStore store;
    // The value holds a line break, a semicolon and a quote, the characters that could break a
    // line-based or quoted file, so the round trip shows that backup keeps them intact.
    ASSERT_TRUE(store.set("alias", "with\nline;and'quote"));
    ASSERT_TRUE(store.set("tz", "-3600"));
    const std::string file = store.backup();
    ParamStore other;
    ASSERT_TRUE(other.restore(file));
    EXPECT_EQ(other.get("alias"), "with\nline;and'quote");
    EXPECT_EQ(other.get("tz"), "-3600");
    // Each damaged text must be refused whole and leave the target as it was: an empty text, only
    // a header line with another number, the file cut short, an unknown key, a non-numeric tz, a
    // declared length of 99999999999, and a declared length of 5 with fewer bytes after it.
    const std::string damaged[] = {
        "",
        "CAMSIM-PARAMS 2\n",
        file.substr(0, file.size() - 3),
        file + "unknown 1 x\n",
        file + "tz 3 abc\n",
        file + "alias 99999999999 x\n",
        file + "alias 5 ab\n",
    };
    for (const std::string &d : damaged) {
        ParamStore target;
        ASSERT_TRUE(target.set("alias", "kept"));
        EXPECT_FALSE(target.restore(d));
        EXPECT_EQ(target.get("alias"), "kept");
    }
}

}  // namespace
}  // namespace camvoro::camsim
