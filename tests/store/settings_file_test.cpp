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

// Each test writes or leaves the settings file in the fixture's folder, loads and saves it through
// CSettingsFile, and compares values or the exact bytes on disk. write puts raw text into
// kSettingsFile and Read returns the whole file; binary mode keeps carriage returns intact for the
// parser and for the byte comparison. The cases pin the parse rules, the defaults for absent keys,
// the stop-and-print result on a bad line, and the layout that save writes.
void write(const std::string &text) {
    std::ofstream(store::kSettingsFile, std::ios::binary) << text;
}

// Streams the whole file through rdbuf into a string, so the comparison below sees every byte.
std::string Read() {
    std::ifstream in(store::kSettingsFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using SettingsFile = InTempFolder;

TEST_F(SettingsFile, LivesInTheCurrentFolderUnderItsName) {
    // The name carries no folder part, so the file resolves against the working directory.
    EXPECT_EQ(CSettingsFile().file_name(), "Dazov.mdb");
}

TEST_F(SettingsFile, RoundTripsTheLoginKeys) {
    CSettingsFile settings;
    settings.set_text("login", "user", "admin");
    settings.set_text("login", "pass", "");
    settings.set_text("login", "remenber", "1");
    settings.set_text("loginrs", "usernum", "1");
    settings.set_text("user1", "user", "admin");
    // Setting an existing key replaces its value in its first position, so remenber stays third
    // under [login] in the saved text.
    settings.set_text("login", "remenber", "0");  // changes the value in place
    ASSERT_TRUE(settings.save());
    // Sections come out in the order they were first set, keys in insertion order, each line
    // ending in \n with no blank lines between sections.
    EXPECT_EQ(
        Read(),
        "[login]\nuser=admin\npass=\nremenber=0\n[loginrs]\nusernum=1\n[user1]\nuser=admin\n");

    CSettingsFile again;
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.get_text("login", "user"), "admin");
    // A key present with an empty value returns "" rather than the default.
    EXPECT_EQ(again.get_text("login", "pass", "default"), "");
    EXPECT_FALSE(again.get_flag("login", "remenber"));
    EXPECT_EQ(again.get_number("loginrs", "usernum"), 1);
    EXPECT_EQ(again.get_text("user1", "user"), "admin");
    // A load followed by a save gives back the same bytes.
    ASSERT_TRUE(again.save());
    EXPECT_EQ(
        Read(),
        "[login]\nuser=admin\npass=\nremenber=0\n[loginrs]\nusernum=1\n[user1]\nuser=admin\n");
}

TEST_F(SettingsFile, AbsentKeysGiveDefaultsZeroAndFalse) {
    write("[login]\nuser=op\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.load());
    EXPECT_EQ(settings.get_text("login", "pass", "none"), "none");
    EXPECT_EQ(settings.get_text("nosection", "user"), "");
    EXPECT_EQ(settings.get_number("loginrs", "usernum"), 0);
    EXPECT_FALSE(settings.get_flag("login", "remenber"));
    // A value without leading digits, such as "op", reads as number 0.
    EXPECT_EQ(settings.get_number("login", "user"), 0) << "text without digits";
}

TEST_F(SettingsFile, NumbersAndFlags) {
    // Worked values: " 7 " reads 7 because blanks around the value are dropped, "3x" reads 3 from
    // its leading digits, "-2" reads -2.
    write("[n]\na=12\nb= 7 \nc=3x\nflag=1\noff=0\nneg=-2\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.load());
    EXPECT_EQ(settings.get_number("n", "a"), 12);
    EXPECT_EQ(settings.get_number("n", "b"), 7);
    EXPECT_EQ(settings.get_number("n", "c"), 3);
    EXPECT_EQ(settings.get_number("n", "neg"), -2);
    EXPECT_TRUE(settings.get_flag("n", "flag"));
    EXPECT_FALSE(settings.get_flag("n", "off"));
    // A value of -2 reads as true; only "0" among these reads false.
    EXPECT_TRUE(settings.get_flag("n", "neg"));
}

TEST_F(SettingsFile, SkipsCommentAndEmptyLinesAndCarriageReturns) {
    // Lines starting with ';' or '#', empty lines, blank-only lines and \r\n endings are skipped,
    // and "user = op " yields "op" with the blanks trimmed.
    write(
        "; remembered logins\r\n# written by Camvoro\r\n\r\n[login]\r\n;user=ghost\r\n"
        "user = op \r\n   \r\n#pass=x\r\npass=secret\r\n");
    testing::internal::CaptureStdout();
    CSettingsFile settings;
    EXPECT_TRUE(settings.load());
    // Nothing is printed when every line is accepted.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(settings.get_text("login", "user"), "op");
    EXPECT_EQ(settings.get_text("login", "pass"), "secret");
}

TEST_F(SettingsFile, CommentsAreNotWrittenBack) {
    write("; comment\n[login]\nuser=op\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.load());
    ASSERT_TRUE(settings.save());
    // Comments are lost on save; only sections and keys are written back.
    EXPECT_EQ(Read(), "[login]\nuser=op\n");
}

// One malformed line: name for the test, text placed after the valid [login] part, and printed for
// the expected stdout.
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
    // The bad line sits between user=op and pass=late, with a [later] section after it.
    write(std::string("[login]\nuser=op\n") + GetParam().text + "\npass=late\n[later]\nk=v\n");
    testing::internal::CaptureStdout();
    CSettingsFile settings;
    EXPECT_FALSE(settings.load());
    // The message prints the first character's code in decimal: 'g' gives 103, '[' gives 91, '='
    // gives 61 and a blank gives 32. The high byte prints as 195, not as a negative number.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(settings.get_text("login", "user"), "op");
    // Parsing stops at the bad line, so later keys and sections are never read, while user=op read
    // before it is kept.
    EXPECT_EQ(settings.get_text("login", "pass", "absent"), "absent");
    EXPECT_EQ(settings.get_text("later", "k", "absent"), "absent");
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
    // An absent file makes load return false without printing anything.
    EXPECT_FALSE(settings.load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(settings.get_text("login", "user"), "");
    EXPECT_EQ(settings.get_number("loginrs", "usernum"), 0);
}

TEST_F(SettingsFile, LoadReplacesWhatWasHeld) {
    CSettingsFile settings;
    settings.set_text("old", "k", "v");
    write("[login]\nuser=op\n");
    ASSERT_TRUE(settings.load());
    // load drops whatever was held before, including keys set but never saved.
    EXPECT_EQ(settings.get_text("old", "k", "gone"), "gone");
}

TEST_F(SettingsFile, RepeatedKeyKeepsTheLastValue) {
    // Duplicate keys, even in a reopened section, collapse to the last value, c, and save writes
    // [login] once.
    write("[login]\nuser=a\nuser=b\n[login]\nuser=c\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.load());
    EXPECT_EQ(settings.get_text("login", "user"), "c");
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(Read(), "[login]\nuser=c\n");
}

TEST_F(SettingsFile, KeysBeforeAnySectionAreKept) {
    write("version=2\n[login]\nuser=op\n");
    CSettingsFile settings;
    ASSERT_TRUE(settings.load());
    // Keys before the first header belong to section "", and save writes them first without a
    // header line.
    EXPECT_EQ(settings.get_text("", "version"), "2");
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(Read(), "version=2\n[login]\nuser=op\n");
}

TEST_F(SettingsFile, SaveFailsWhenTheFileCannotBeWritten) {
    // A folder named "blocked" takes the file's place, so opening it for writing fails and save
    // returns false.
    std::filesystem::create_directory("blocked");
    CSettingsFile settings("blocked");
    settings.set_text("login", "user", "op");
    EXPECT_FALSE(settings.save());
}

}  // namespace
}  // namespace camvoro::store
