// Reading values out of camera answers, percent-encoding and Base64.
#include "cgi_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace camvoro::config {
namespace {

TEST(GetVar, ReadsStringsAndIntegersOnlyAtTheStartOfAnAssignment) {
    // The answer mixes CRLF and LF line ends. It also has a quoted SSID with fake assignments
    // inside and the longer name myip, so only a match at the start of an assignment counts.
    const std::string answer =
        "var port=80;\r\n"
        "var ip='192.168.1.88';\n"
        "var alias='';\n"
        "var wifi_ssid='evil;var ip=6.6.6.6;\nvar port=1;';\n"
        "var myip='10.0.0.1';\n"
        "var big=4294967295;\n"
        "var neg=-2147483648;\n"
        "var empty=;\n"
        "var eleven=12345678901;\n"
        "var word=80abc;\n"
        "var ap_ssid[0]='office';\n";
    struct Case {
        const char *name;
        std::optional<std::string> text;  // get_var_string
        std::optional<int64_t> number;    // get_var_int
    };
    // A name works with or without the "var " prefix. Only a bare integer is a number: 4294967295
    // and -2147483648 are taken, but 12345678901, 80abc and any quoted value are not. An empty
    // bare value reads as "" and as 0.
    const Case cases[] = {
        {"var port", "80", 80},
        {"port", "80", 80},
        {"var ip", "192.168.1.88", std::nullopt},  // not inside myip, not inside the SSID
        {"alias", "", std::nullopt},
        {"wifi_ssid", "evil;var ip=6.6.6.6;\nvar port=1;", std::nullopt},
        {"big", "4294967295", 4294967295LL},
        {"neg", "-2147483648", -2147483648LL},
        {"empty", "", 0},
        {"eleven", "12345678901", std::nullopt},
        {"word", "80abc", std::nullopt},
        {"ap_ssid[0]", "office", std::nullopt},
        {"missing", std::nullopt, std::nullopt},
        {"var", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_var_string(c.name, answer), c.text);
        EXPECT_EQ(get_var_int(c.name, answer), c.number);
    }
}

TEST(GetVar, CopiesAtMostSizeMinusOneBytesAndTerminates) {
    const std::string answer = "var ip='192.168.100.200';\n";
    char out[8];
    // out is first filled with 'x' so the check also proves termination: with 8 bytes only
    // "192.168", 7 bytes, is copied, then the zero.
    std::memset(out, 'x', sizeof out);
    ASSERT_TRUE(get_var("var ip", sizeof out, answer, out));
    EXPECT_STREQ(out, "192.168");
    char twenty[20];
    ASSERT_TRUE(get_var("var ip", sizeof twenty, answer, twenty));
    EXPECT_STREQ(twenty, "192.168.100.200");
    // A size of 0 with a null buffer only reports whether the variable is there.
    EXPECT_TRUE(get_var("var ip", 0, answer, nullptr));  // found, nothing copied
    EXPECT_FALSE(get_var("var mask", sizeof twenty, answer, twenty));
}

TEST(GetVar, SurvivesBrokenAnswers) {
    // An unterminated string, a line without an equals sign, stray quotes.
    EXPECT_FALSE(get_var_string("a", "var a='open").has_value());
    // A line with no equals sign is skipped, and an assignment inside quotes is not taken, so the
    // later b=2 is found.
    EXPECT_EQ(get_var_int("b", "garbage line\nvar b=7;"), 7);
    EXPECT_EQ(get_var_int("b", "'var b=1;'\nvar b=2;"), 2);
    // Without its closing semicolon the value is not taken.
    EXPECT_FALSE(get_var_int("b", "var b=7").has_value());  // no semicolon
}

TEST(UrlEncode, KeepsUnreservedBytesAndEncodesTheRest) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Az09-._", "Az09-._"},
        {" ", "%20"},
        {"&", "%26"},
        {"~", "%7E"},
        {"a#b+c\n=", "a%23b%2Bc%0A%3D"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("\0", 1), "%00"},
        {"", ""},
    };
    // "~" is encoded too, so only letters, digits, "-", "." and "_" stay as they are. Every other
    // byte, non-ASCII and zero included, becomes "%" and two uppercase hex digits.
    for (const auto &c : cases) EXPECT_EQ(url_encode(c.in), c.out) << c.in;
}

TEST(Base64, StandardAlphabetWithPadding) {
    EXPECT_EQ(base64_encode("admin:"), "YWRtaW46");
    EXPECT_EQ(base64_encode("admin:1"), "YWRtaW46MQ==");
    EXPECT_EQ(base64_encode("admin:12"), "YWRtaW46MTI=");
    // "\xFB\xFF" uses the last two alphabet characters, "+" and "/", and one "=" of padding.
    EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");
    EXPECT_EQ(base64_encode(""), "");
}

}  // namespace
}  // namespace camvoro::config
