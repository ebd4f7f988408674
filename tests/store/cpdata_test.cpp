// CPData behaviour: connecting, the failure boxes, the rows-found count, reading row
// sets by column name, the SQL quoting helper.
#include "store/cpdata.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "store/sql_text.h"
#include "store/statements.h"
#include "store_fixture.h"

namespace camvoro::store {
namespace {

using store::CPData;
using store::CRowSet;
using store::sql_format;
using store::sql_quote;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Builds a log insert with a fixed date and time, the given second and type, an empty remark and
// the event text "event". ip and user pass through sql_quote.
std::string LogRow(const std::string &ip, int type, const std::string &user, int second = 0) {
    return sql_format(sql::kLogInsert, sql_quote(ip).c_str(), "event", 2024, 1, 2, 3, 4, second, type,
                     "", sql_quote(user).c_str());
}

// Only the name passes through sql_quote; the other values are constants.
std::string CameraRow(const std::string &name) {
    return sql_format(sql::kDeviceInsert, sql_quote(name).c_str(), "00A1", "10.0.0.1", 80, "admin",
                     "", "North", "1", "00A1");
}

// --- without a database file -------------------------------------------------------------------

class NoDatabaseFile : public InTempFolder {
  protected:
    // No database is copied into the temporary folder, so a default-built CPData finds no file.
    void SetUp() override {
        InTempFolder::SetUp();
        data_.set_message_sink(&sink_);
    }
    void TearDown() override {
        data_.set_message_sink(nullptr);
        InTempFolder::TearDown();
    }
    RecordingSink sink_;
    CPData data_;
};

TEST_F(NoDatabaseFile, ConnectShowsConnetErrFollowedByDriverText) {
    // Connect fails with one box: "connet err![" followed directly by the driver's text, under the
    // caption kMessageBoxCaption. No file is created.
    EXPECT_FALSE(data_.Connect());
    EXPECT_FALSE(data_.is_open());
    ASSERT_THAT(sink_.boxes(), SizeIs(1));
    EXPECT_THAT(sink_.boxes()[0], StartsWith("connet err!["));  // no separator before the text
    EXPECT_GT(sink_.boxes()[0].size(), std::string("connet err!").size());
    EXPECT_THAT(sink_.captions(), ElementsAre(store::kMessageBoxCaption));
    EXPECT_FALSE(std::filesystem::exists(folder() / store::kDatabaseFile))
        << "the program never creates the database";
}

TEST_F(NoDatabaseFile, ExecuteDoesNothingAndReportsSuccess) {
    ASSERT_FALSE(data_.Connect());
    // Without a connection, Execute writes nothing yet still returns true and adds no box;
    // rows_found stays 0.
    EXPECT_TRUE(data_.Execute(LogRow("10.0.0.1", 11, "admin")));
    EXPECT_TRUE(data_.Execute("update [nosuch] set [x] = 1"));
    EXPECT_EQ(data_.rows_found(), 0);
    EXPECT_THAT(sink_.boxes(), SizeIs(1));  // only the connect box
    EXPECT_FALSE(std::filesystem::exists(folder() / store::kDatabaseFile));
}

TEST_F(NoDatabaseFile, SelectFailsWithSelectErrAndZeroCount) {
    ASSERT_FALSE(data_.Connect());
    CRowSet rows;
    // Unlike Execute, Select returns false. It leaves the row set closed and at its end, and adds
    // a "Select err![" box after the connect box.
    EXPECT_FALSE(data_.Select(rows, sql::kUserSelectAll));
    EXPECT_EQ(data_.rows_found(), 0);
    EXPECT_FALSE(rows.is_open());
    EXPECT_TRUE(rows.is_eof());
    ASSERT_THAT(sink_.boxes(), SizeIs(2));
    EXPECT_THAT(sink_.boxes()[1], StartsWith("Select err!["));
}

TEST_F(NoDatabaseFile, SelectWithoutConnectFailsToo) {
    CRowSet rows;
    // With no Connect call at all, the only box comes from Select, still followed by some text.
    EXPECT_FALSE(data_.Select(rows, sql::kUserSelectAll));
    ASSERT_THAT(sink_.boxes(), SizeIs(1));
    EXPECT_THAT(sink_.boxes()[0], StartsWith("Select err!"));
    EXPECT_GT(sink_.boxes()[0].size(), std::string("Select err!").size());
}

TEST_F(NoDatabaseFile, FileThatIsNotADatabaseShowsConnetErr) {
    // A file of 4096 'x' bytes exists but is not SQLite, so Connect fails and the box carries the
    // driver's "not a database" text.
    std::ofstream(folder() / store::kDatabaseFile) << std::string(4096, 'x');
    EXPECT_FALSE(data_.Connect());
    ASSERT_THAT(sink_.boxes(), SizeIs(1));
    EXPECT_THAT(sink_.boxes()[0], StartsWith("connet err!"));
    EXPECT_THAT(sink_.boxes()[0], HasSubstr("not a database"));
}

TEST_F(NoDatabaseFile, DefaultSinkPrintsTheBoxToStandardError) {
    // With no sink, the box goes to standard error as caption, colon and text, and the old sink
    // receives nothing.
    data_.set_message_sink(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(data_.Connect());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(printed, StartsWith(std::string(store::kMessageBoxCaption) + ": connet err!"));
    EXPECT_THAT(sink_.boxes(), IsEmpty());
}

TEST_F(NoDatabaseFile, ConnectOpensTheFileGivenByPath) {
    TempFolder elsewhere;
    CopyDeliveredDatabase(elsewhere.path());
    // A path given to the constructor is opened instead of the default file; the copy sits in
    // another folder, so the default location stays empty.
    CPData data((elsewhere.path() / store::kDatabaseFile).string());
    data.set_message_sink(&sink_);
    EXPECT_TRUE(data.Connect());
    EXPECT_TRUE(data.is_open());
    EXPECT_THAT(sink_.boxes(), IsEmpty());
}

// --- on a copy of the delivered file ---------------------------------------------------------

using Connected = StoreTest;

TEST_F(Connected, ConnectAgainKeepsTheConnection) {
    // A second Connect on an open connection succeeds and shows no box.
    EXPECT_TRUE(data().Connect());
    EXPECT_TRUE(data().is_open());
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(Connected, JournalIsWriteAheadWithNormalSync) {
    // The connection sets write-ahead journalling, and synchronous reads back as 1.
    EXPECT_THAT(Rows("pragma journal_mode", {"journal_mode"}), ElementsAre("wal"));
    EXPECT_THAT(Rows("pragma synchronous", {"synchronous"}), ElementsAre("1"));  // NORMAL
}

TEST_F(Connected, FailingUpdateShowsExecuteErrThenTheSqlText) {
    const std::string bad = "update [nosuch] set [x] = 1";
    // A failed Execute returns false and shows two boxes: the error with the SQLite text, then the
    // statement itself.
    EXPECT_FALSE(data().Execute(bad));
    ASSERT_THAT(boxes(), SizeIs(2));
    EXPECT_THAT(boxes()[0], StartsWith("Execute err![SQLite]"));
    EXPECT_THAT(boxes()[0], HasSubstr("no such table: nosuch"));
    EXPECT_EQ(boxes()[1], bad);
    EXPECT_EQ(data().rows_found(), 0);
}

TEST_F(Connected, FailingQueryShowsSelectErrWithDriverText) {
    CRowSet rows;
    // A failed Select shows only one box, without the statement.
    EXPECT_FALSE(data().Select(rows, "select [nosuch] from [user]"));
    ASSERT_THAT(boxes(), SizeIs(1));
    EXPECT_THAT(boxes()[0], StartsWith("Select err![SQLite]"));
    EXPECT_THAT(boxes()[0], HasSubstr("no such column"));
    EXPECT_EQ(data().rows_found(), 0);
    EXPECT_FALSE(rows.is_open());
}

TEST_F(Connected, QueryWithNoRowsSucceedsWithCountZero) {
    CRowSet rows;
    // An empty result is still a success: the row set is open but at its end, reading a column
    // gives "", and result_columns still counts the query's 3 columns.
    ASSERT_TRUE(data().Select(rows, sql_format(sql::kUserSelectByName, "nobody")));
    EXPECT_EQ(data().rows_found(), 0);
    EXPECT_EQ(rows.get_record_count(), 0);
    EXPECT_TRUE(rows.is_open());
    EXPECT_TRUE(rows.is_eof());
    EXPECT_EQ(rows.get_text("user"), "");
    EXPECT_EQ(data().result_columns(), 3);
}

TEST_F(Connected, CountIsOneForAnyNonEmptyResultAndColumnsAreCounted) {
    MustExecute(LogRow("a", 11, "u"));
    MustExecute(LogRow("b", 11, "u"));
    MustExecute(LogRow("c", 11, "u"));
    CRowSet rows;
    // rows_found and get_record_count are 1 for any non-empty result, not the row count: three
    // rows are read while both report 1. The log result has 11 columns.
    ASSERT_TRUE(data().Select(rows, sql::kLogSelectAll));
    EXPECT_EQ(data().rows_found(), 1);
    EXPECT_EQ(rows.get_record_count(), 1);
    EXPECT_EQ(data().result_columns(), 11);
    EXPECT_EQ(rows.get_field_count(), 11);
    int read = 0;
    for (; !rows.is_eof(); rows.move_next()) ++read;
    EXPECT_EQ(read, 3);
}

TEST_F(Connected, ExecuteClearsTheCount) {
    CRowSet rows;
    ASSERT_TRUE(data().Select(rows, sql::kUserSelectAll));
    ASSERT_EQ(data().rows_found(), 1);
    // Execute resets the connection's count to 0, but the row set from the earlier Select keeps
    // its own count.
    MustExecute(sql::kPathAutoDeleteOn);
    EXPECT_EQ(data().rows_found(), 0);
    EXPECT_EQ(rows.get_record_count(), 1) << "the row set keeps its own count";
}

TEST_F(Connected, FirstRowIsReadWithoutMoving) {
    CRowSet rows;
    ASSERT_TRUE(data().Select(rows, sql::kPathSelectAll));
    // The first row is current right after Select, with no move_next; these values come from the
    // delivered file's path row.
    EXPECT_EQ(rows.get_short("recordtime"), 5);
    EXPECT_EQ(rows.get_text("autologpath"), "./log");
}

TEST_F(Connected, ColumnsAreFoundByNameInAnyCase) {
    MustExecute(CameraRow("cam1"));
    CRowSet rows;
    ASSERT_TRUE(data().Select(rows, sql_format(sql::kDeviceSelectByName, "cam1")));
    // Lookup by column name ignores case, and a missing column reads as "" or 0 rather than
    // failing.
    EXPECT_EQ(rows.get_text("DEVICENAME"), "cam1");
    EXPECT_EQ(rows.get_text("devicename"), "cam1");
    EXPECT_TRUE(rows.has_column("memAddr16"));
    EXPECT_FALSE(rows.has_column("nosuch"));
    EXPECT_EQ(rows.get_text("nosuch"), "");
    EXPECT_EQ(rows.get_long("nosuch"), 0);
}

TEST_F(Connected, IntegerReadsSixteenBitsLongReadsThirtyTwo) {
    MustExecute(CameraRow("cam1"));
    // memAddr2 gets a value above the signed 32-bit maximum, and memAddr3 gets exactly that
    // maximum.
    MustExecute(sql_format(sql::kDeviceSetMemAddr, 2, 0xF1234567u, 1));
    MustExecute(sql_format(sql::kDeviceSetMemAddr, 3, 2147483647u, 1));
    CRowSet rows;
    ASSERT_TRUE(data().Select(rows, sql::kDeviceSelectAll));
    EXPECT_EQ(rows.get_short("deviceport"), 80);
    EXPECT_EQ(rows.get_long("channelnum"), 1);
    EXPECT_EQ(static_cast<uint32_t>(rows.get_long("memAddr2")), 0xF1234567u)
        << "a handle written with %u reads back with the same 32 bits";
    EXPECT_EQ(rows.get_long("memAddr3"), 2147483647);
    // memAddr4 was never set, so it is null and reads as 0; the only row has id 1.
    EXPECT_TRUE(rows.is_null("memAddr4"));
    EXPECT_EQ(rows.get_long("memAddr4"), 0);
    EXPECT_EQ(rows.get_long("id"), 1);
}

TEST_F(Connected, NullParentqyIsNormalisedToEmptyText) {
    MustExecute("insert into [qy]([qy]) values('Old')");  // as an older copy of the file holds it
    CRowSet rows;
    ASSERT_TRUE(data().Select(rows, sql::kQySelectAll));
    EXPECT_TRUE(rows.is_null("parentqy"));
    // A null parent does not match the empty-text parent filter, so the area is missing from the
    // top-level query until kQyNormaliseNullParent rewrites null as ''.
    EXPECT_THAT(Rows(sql_format(sql::kQySelectByParent, ""), {"qy"}), IsEmpty());

    MustExecute(sql::kQyNormaliseNullParent);
    ASSERT_TRUE(data().Select(rows, sql::kQySelectAll));
    EXPECT_FALSE(rows.is_null("parentqy"));
    EXPECT_EQ(rows.get_text("parentqy"), "");
    EXPECT_THAT(Rows(sql_format(sql::kQySelectByParent, ""), {"qy"}), ElementsAre("Old"));
}

TEST_F(Connected, TypeFilterOfOneMatchesTypesTenToThirteen) {
    // Type filter 1 matches all of 10 to 13 but not 2 or 21, in both search and count; a filter of
    // 12 matches 12 alone.
    for (int type : {10, 11, 12, 13, 2, 21}) MustExecute(LogRow("10.0.0.1", type, "admin"));
    EXPECT_THAT(Rows(sql_format(sql::kLogSearch, "", "", 1), {"type"}),
                ::testing::UnorderedElementsAre("10", "11", "12", "13"));
    EXPECT_THAT(Rows(sql_format(sql::kLogCount, "", "", 1), {"count"}), ElementsAre("4"));
    EXPECT_THAT(Rows(sql_format(sql::kLogSearch, "", "", 12), {"type"}), ElementsAre("12"));
}

TEST_F(Connected, RowSetStaysReadableWhileOtherStatementsRun) {
    // These 50 rows have seconds 0 to 49. Every later insert uses seconds above 100, so meeting
    // one in the loop would break the second == read check.
    for (int i = 0; i < 50; ++i) MustExecute(LogRow("10.0.0.1", 11, "admin", i));
    CRowSet rows;
    ASSERT_TRUE(data().Select(rows, sql::kLogSelectAll));
    int read = 0;
    for (; !rows.is_eof(); rows.move_next()) {
        EXPECT_EQ(rows.get_long("second"), read);
        ++read;
        // An insert and a second Select run on the same connection between steps of the outer row
        // set, which must keep reading only its own 50 rows.
        MustExecute(LogRow("10.0.0.2", 12, "admin", 100 + read));
        CRowSet other;
        ASSERT_TRUE(data().Select(other, sql::kUserSelectAll));
    }
    EXPECT_EQ(read, 50);
}

TEST_F(Connected, SelectOnAnOpenRowSetClosesItFirst) {
    CRowSet rows;
    ASSERT_TRUE(data().Select(rows, sql::kPathSelectAll));
    // Selecting into a row set that is already open replaces its result, and the user row is read
    // from the new one.
    ASSERT_TRUE(data().Select(rows, sql::kUserSelectAll));
    EXPECT_EQ(rows.get_text("user"), "admin");
    // After close, the row set is closed and at its end.
    rows.close();
    EXPECT_FALSE(rows.is_open());
    EXPECT_TRUE(rows.is_eof());
}

TEST_F(Connected, LongAndNonAsciiTextRoundTrips) {
    const std::string remark(3000, 'r');
    const std::string event = "Tür offen 東門 ✓";
    // Only the event is wrapped in sql_quote; the 3000-character remark has no apostrophe and goes
    // in as formatted.
    MustExecute(sql_format(sql::kLogInsert, "10.0.0.1", sql_quote(event).c_str(), 2024, 1, 2, 3, 4, 5,
                          13, remark.c_str(), "admin"));
    CRowSet rows;
    ASSERT_TRUE(data().Select(rows, sql::kLogSelectAll));
    EXPECT_EQ(rows.get_text("remark"), remark);
    EXPECT_EQ(rows.get_text("event"), event);
}

TEST_F(NoDatabaseFile, RowSetOutlivingItsConnectionIsClosedWithIt) {
    TempFolder elsewhere;
    CopyDeliveredDatabase(elsewhere.path());
    CRowSet rows;
    {
        CPData data((elsewhere.path() / store::kDatabaseFile).string());
        ASSERT_TRUE(data.Connect());
        ASSERT_TRUE(data.Select(rows, sql::kUserSelectAll));
        EXPECT_TRUE(rows.is_open());
    }
    // Destroying the connection closes the row set made from it; move_next and close can still be
    // called on it afterwards.
    EXPECT_FALSE(rows.is_open());
    EXPECT_TRUE(rows.is_eof());
    rows.move_next();
    rows.close();
}

// --- SQL values ------------------------------------------------------------------------------

TEST_F(Connected, ApostropheInANameRoundTripsThroughTheQuotingHelper) {
    const std::string name = "Bob's door";
    MustExecute(CameraRow(name));
    // With sql_quote, the apostrophe is stored and matched as text in insert, select, update and
    // delete alike.
    EXPECT_THAT(Rows(sql_format(sql::kDeviceSelectByName, sql_quote(name).c_str()), {"devicename"}),
                ElementsAre(name));
    MustExecute(
        sql_format(sql::kDeviceSetGroup, sql_quote("O'Hara's").c_str(), sql_quote(name).c_str()));
    EXPECT_THAT(Rows(sql_format(sql::kDeviceSelectByGroup, sql_quote("O'Hara's").c_str()),
                     {"devicename", "group"}),
                ElementsAre("Bob's door|O'Hara's"));
    MustExecute(
        sql_format(sql::kUserInsert, sql_quote("d'Artagnan").c_str(), sql_quote("'").c_str(), 2));
    EXPECT_THAT(
        Rows(sql_format(sql::kUserSelectByName, sql_quote("d'Artagnan").c_str()), {"user", "pwd"}),
        ElementsAre("d'Artagnan|'"));
    MustExecute(sql_format(sql::kDeviceDelete, sql_quote(name).c_str()));
    EXPECT_THAT(Rows(sql::kDeviceSelectAll, {"devicename"}), IsEmpty());
    EXPECT_THAT(boxes(), IsEmpty());
}

TEST_F(Connected, ValueCannotChangeTheStatement) {
    const std::string hostile = "x'; delete * from [user]; --";
    // The whole string, apostrophe and semicolons included, is stored as one device name, and the
    // user table is left unchanged.
    MustExecute(CameraRow(hostile));
    EXPECT_THAT(Rows(sql::kDeviceSelectAll, {"devicename"}), ElementsAre(hostile));
    EXPECT_THAT(Rows(sql::kUserSelectAll, {"user"}), ElementsAre("admin"));
}

TEST_F(Connected, ApostrophePastedWithoutTheHelperFailsAndWritesNothing) {
    // Without sql_quote the apostrophe ends the SQL literal early. Execute then fails with the
    // error box and the statement box, and no row is written.
    const std::string unquoted = sql_format(sql::kDeviceInsert, "Bob's door", "00A1", "10.0.0.1", 80,
                                           "admin", "", "North", "1", "00A1");
    EXPECT_FALSE(data().Execute(unquoted));
    ASSERT_THAT(boxes(), SizeIs(2));
    EXPECT_THAT(boxes()[0], StartsWith("Execute err!"));
    EXPECT_EQ(boxes()[1], unquoted);
    EXPECT_THAT(Rows(sql::kDeviceSelectAll, {"devicename"}), IsEmpty());
}

}  // namespace
}  // namespace camvoro::store
