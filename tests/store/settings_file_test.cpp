// The settings file "Dazov.mdb": INI text read and rewritten by CSettingsFile.
#include "store/settings_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "store_fixture.h"

namespace camvoro::store {
namespace {

using store::CSettingsFile;

void Write(const std::string &text) {
    std::ofstream(store::kSettingsFile, std::ios::binary) << text;
}

std::string Read() {
    std::ifstream in(store::kSettingsFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using SettingsFile = InTempFolder;

TEST_F(SettingsFile, LivesInTheCurrentFolderUnderItsName) {
    EXPECT_EQ(CSettingsFile().file_name(), "Dazov.mdb");
}

TEST_F(SettingsFile, RoundTripsTheLoginKeys) {
    CSettingsFile settings;
    settings.SetText("login", "user", "admin");
    settings.SetText("login", "pass", "");
    settings.SetText("login", "remenber", "1");
    settings.SetText("loginrs", "usernum", "1");
    settings.SetText("user1", "user", "admin");
    settings.SetText("login", "remenber", "0");  // changes the value in place
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(
        Read(),
        "[login]\nuser=admin\npass=\nremenber=0\n[loginrs]\nusernum=1\n[user1]\nuser=admin\n");

    CSettingsFile again;
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.GetText("login", "user"), "admin");
    EXPECT_EQ(again.GetText("login", "pass", "default"), "");
    EXPECT_FALSE(again.GetFlag("login", "remenber"));
    EXPECT_EQ(again.GetNumber("loginrs", "usernum"), 1);
    EXPECT_EQ(again.GetText("user1", "user"), "admin");
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(
        Read(),
        "[login]\nuser=admin\npass=\nremenber=0\n[loginrs]\nusernum=1\n[user1]\nuser=admin\n");
}

TEST_F(SettingsFile, AbsentKeysGiveDefaultsZeroAndFalse) {
    Write("[login]\nuser=op\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.GetText("login", "pass", "none"), "none");
    EXPECT_EQ(settings.GetText("nosection", "user"), "");
    EXPECT_EQ(settings.GetNumber("loginrs", "usernum"), 0);
    EXPECT_FALSE(settings.GetFlag("login", "remenber"));
    EXPECT_EQ(settings.GetNumber("login", "user"), 0) << "text without digits";
}

TEST_F(SettingsFile, NumbersAndFlags) {
    Write("[n]\na=12\nb= 7 \nc=3x\nflag=1\noff=0\nneg=-2\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.GetNumber("n", "a"), 12);
    EXPECT_EQ(settings.GetNumber("n", "b"), 7);
    EXPECT_EQ(settings.GetNumber("n", "c"), 3);
    EXPECT_EQ(settings.GetNumber("n", "neg"), -2);
    EXPECT_TRUE(settings.GetFlag("n", "flag"));
    EXPECT_FALSE(settings.GetFlag("n", "off"));
    EXPECT_TRUE(settings.GetFlag("n", "neg"));
}

TEST_F(SettingsFile, SkipsCommentAndEmptyLinesAndCarriageReturns) {
    Write(
        "; remembered logins\r\n# written by Camvoro\r\n\r\n[login]\r\n;user=ghost\r\n"
        "user = op \r\n   \r\n#pass=x\r\npass=secret\r\n");
    testing::internal::CaptureStdout();
    CSettingsFile settings;
    EXPECT_TRUE(settings.Load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(settings.GetText("login", "user"), "op");
    EXPECT_EQ(settings.GetText("login", "pass"), "secret");
}

TEST_F(SettingsFile, CommentsAreNotWrittenBack) {
    Write("; comment\n[login]\nuser=op\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load());
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(Read(), "[login]\nuser=op\n");
}

struct BadLine {
    const char *name;
    const char *text;
    const char *printed;
};

void PrintTo(const BadLine &c, std::ostream *os) {
    *os << c.name;
}

class SettingsParseError : public InTempFolder, public ::testing::WithParamInterface<BadLine> {};

TEST_P(SettingsParseError, PrintsTheFirstCharacterStopsAndKeepsWhatWasRead) {
    Write(std::string("[login]\nuser=op\n") + GetParam().text + "\npass=late\n[later]\nk=v\n");
    testing::internal::CaptureStdout();
    CSettingsFile settings;
    EXPECT_FALSE(settings.Load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(settings.GetText("login", "user"), "op");
    EXPECT_EQ(settings.GetText("login", "pass", "absent"), "absent");
    EXPECT_EQ(settings.GetText("later", "k", "absent"), "absent");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsParseError,
    ::testing::Values(BadLine{"NoEqualsSign", "garbage", "Failing on char 103\n"},
                      BadLine{"UnclosedSection", "[login", "Failing on char 91\n"},
                      BadLine{"EmptyKey", "=value", "Failing on char 61\n"},
                      BadLine{"LeadingBlank", "  stray", "Failing on char 32\n"},
                      BadLine{"HighByte", "\xc3\xa4rger", "Failing on char 195\n"}),
    [](const auto &p) { return std::string(p.param.name); });

TEST_F(SettingsFile, MissingFileFailsQuietlyAndLeavesNothing) {
    testing::internal::CaptureStdout();
    CSettingsFile settings;
    EXPECT_FALSE(settings.Load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(settings.GetText("login", "user"), "");
    EXPECT_EQ(settings.GetNumber("loginrs", "usernum"), 0);
}

TEST_F(SettingsFile, LoadReplacesWhatWasHeld) {
    CSettingsFile settings;
    settings.SetText("old", "k", "v");
    Write("[login]\nuser=op\n");
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.GetText("old", "k", "gone"), "gone");
}

TEST_F(SettingsFile, RepeatedKeyKeepsTheLastValue) {
    Write("[login]\nuser=a\nuser=b\n[login]\nuser=c\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.GetText("login", "user"), "c");
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(Read(), "[login]\nuser=c\n");
}

TEST_F(SettingsFile, KeysBeforeAnySectionAreKept) {
    Write("version=2\n[login]\nuser=op\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.Load());
    EXPECT_EQ(settings.GetText("", "version"), "2");
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(Read(), "version=2\n[login]\nuser=op\n");
}

TEST_F(SettingsFile, SaveFailsWhenTheFileCannotBeWritten) {
    std::filesystem::create_directory("blocked");
    CSettingsFile settings("blocked");
    settings.SetText("login", "user", "op");
    EXPECT_FALSE(settings.Save());
}

}  // namespace
}  // namespace camvoro::store
