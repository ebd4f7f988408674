// The quoting helper, printf-style building and the one dialect translation step.
#include "store/sql_text.h"

#include <gtest/gtest.h>

#include <string>

#include "store/sql_dialect.h"

namespace camvoro::store {
namespace {

// Table-driven cases for three helpers. sql_quote must double single quotes and touch nothing
// else. sql_format must behave like printf, with no length cap. to_sqlite_dialect must turn the
// Access delete form into SQLite's and leave other text, including quoted values, as it was.
struct TextCase {
    const char *name;
    const char *input;
    const char *expected;
};

// Names a failing parameter by its case name.
void PrintTo(const TextCase &c, std::ostream *os) {
    *os << c.name;
}
// Turns each case name into the test name suffix.
std::string CaseName(const ::testing::TestParamInfo<TextCase> &p) {
    return p.param.name;
}

class SqlQuoteDoublesSingleQuotes : public ::testing::TestWithParam<TextCase> {};

TEST_P(SqlQuoteDoublesSingleQuotes, Case) {
    EXPECT_EQ(store::sql_quote(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SqlQuoteDoublesSingleQuotes,
    ::testing::Values(TextCase{"Empty", "", ""}, TextCase{"NoQuote", "cam1", "cam1"},
                      TextCase{"ApostropheInName", "Bob's door", "Bob''s door"},
                      TextCase{"OneQuote", "'", "''"}, TextCase{"TwoQuotes", "''", "''''"},
                      TextCase{"DoubleQuoteUntouched", "a\"b", "a\"b"},
                      TextCase{"ClosingAttempt", "x'; drop --", "x''; drop --"}),
    CaseName);

TEST(SqlFormat, FormatsLikePrintf) {
    // %u prints 4000000000, past the int range, unchanged.
    EXPECT_EQ(store::sql_format("update device set memAddr%d='%u' where id=%d", 3, 4000000000u, 7),
              "update device set memAddr3='4000000000' where id=7");
    // %% gives a literal percent and %.4d/%.2d zero-pad, so 2024, 3, 5 become "20240305".
    EXPECT_EQ(store::sql_format("like '%%%.4d%.2d%.2d%%'", 2024, 3, 5), "like '%20240305%'");
}

TEST(SqlFormat, BuildsLongStatements) {
    const std::string value(5000, 'v');
    // The result is 8 + 5000 + 2 = 5010 characters and must come back whole.
    const std::string text = store::sql_format("values('%s')", value.c_str());
    EXPECT_EQ(text, "values('" + value + "')");
}

class AccessDeleteBecomesSqlite : public ::testing::TestWithParam<TextCase> {};

TEST_P(AccessDeleteBecomesSqlite, Case) {
    EXPECT_EQ(store::to_sqlite_dialect(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, AccessDeleteBecomesSqlite,
    ::testing::Values(TextCase{"DeleteStarFrom", "delete * from qy where [qy] = 'a'",
                               "delete from qy where [qy] = 'a'"},
                      TextCase{"DeleteStarFromNoBlank", "delete *from [log] where [year]= 1",
                               "delete from [log] where [year]= 1"},
                      TextCase{"DeleteStarFromBracketedGroup",
                               "delete * from [group] where [group] = 'g'",
                               "delete from [group] where [group] = 'g'"},
                      TextCase{"UpperCase", "DELETE * FROM x", "delete from x"},
                      TextCase{"ExtraBlanks", "  delete  *  from\t[x]", "  delete from\t[x]"},
                      TextCase{"NoBlanksAtAll", "delete*from[x]", "delete from[x]"},
                      // left alone
                      TextCase{"PlainDeleteUntouched", "delete from qy", "delete from qy"},
                      TextCase{"SelectStarUntouched", "select * from [qy]", "select * from [qy]"},
                      TextCase{"OtherWordUntouched", "delete * fromage", "delete * fromage"},
                      TextCase{"InsideUpdateValueUntouched",
                               "update qy set [qy] = 'delete * from x'",
                               "update qy set [qy] = 'delete * from x'"},
                      TextCase{"InsideInsertValueUntouched",
                               "insert into qy(qy, parentqy) values('delete * from', '')",
                               "insert into qy(qy, parentqy) values('delete * from', '')"},
                      TextCase{"EmptyText", "", ""}),
    CaseName);

}  // namespace
}  // namespace camvoro::store
