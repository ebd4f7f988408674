// The delivered database: the nine tables with their exact names and columns, the
// settings row and the administrator of a fresh installation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/statements.h"
#include "store_fixture.h"

namespace camvoro::store {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

struct TableCase {
    const char *table;
    std::vector<std::string> columns;  // "name type" in order
};

// Lets gtest name a failing parameter by its table instead of dumping the struct's bytes.
void PrintTo(const TableCase &c, std::ostream *os) {
    *os << c.table;
}

// Numbered("memAddr", 16) yields "memAddr1 INTEGER" through "memAddr16 INTEGER"; count 0 yields an
// empty list.
std::vector<std::string> Numbered(const char *prefix, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i) + " INTEGER");
    return names;
}

// Eleven named columns followed by the sixteen memAddr ones, 27 in all, in that order.
std::vector<std::string> DeviceColumns() {
    std::vector<std::string> columns = {
        "id INTEGER",         "devicename TEXT", "devicemac TEXT", "deviceip TEXT",
        "deviceport INTEGER", "user TEXT",       "pwd TEXT",       "qy TEXT",
        "channelnum INTEGER", "mac TEXT",        "group TEXT"};
    for (const std::string &mem : Numbered("memAddr", 16)) columns.push_back(mem);
    return columns;
}

// Nine entries, the same nine names that HoldsExactlyTheNineTables expects.
const TableCase kTables[] = {
    {"qy", {"qy TEXT", "parentqy TEXT"}},
    {"device", DeviceColumns()},
    {"group", {"group TEXT", "num INTEGER"}},
    {"log",
     {"ip TEXT", "event TEXT", "year INTEGER", "month INTEGER", "day INTEGER", "hour INTEGER",
      "minute INTEGER", "second INTEGER", "type INTEGER", "remark TEXT", "user TEXT"}},
    {"user", {"user TEXT", "pwd TEXT", "lev INTEGER"}},
    {"path",
     {"selectpath TEXT", "autologpath TEXT", "picturepath TEXT", "recordtime INTEGER",
      "recordsize INTEGER", "autodelete INTEGER"}},
    {"configpath", {"path TEXT", "status INTEGER"}},
    {"record",
     {"filename TEXT", "sYear INTEGER", "sMonth INTEGER", "sDay INTEGER", "sHour INTEGER",
      "sMinu INTEGER", "sSecond INTEGER", "eYear INTEGER", "eMonth INTEGER", "eDay INTEGER",
      "eHour INTEGER", "eMinu INTEGER", "eSecond INTEGER", "recordtype INTEGER", "path TEXT",
      "mac TEXT"}},
    {"recordplan",
     {"day0 TEXT", "day1 TEXT", "day2 TEXT", "day3 TEXT", "day4 TEXT", "day5 TEXT", "day6 TEXT",
      "mac TEXT"}},
};

using DeliveredDatabase = StoreTest;

TEST_F(DeliveredDatabase, HoldsExactlyTheNineTables) {
    // The not like 'sqlite%' filter drops SQLite's own tables, such as sqlite_sequence, which
    // AUTOINCREMENT on device creates.
    EXPECT_THAT(Rows("select [name] from sqlite_master where [type] = 'table' and [name] not like "
                     "'sqlite%'",
                     {"name"}),
                UnorderedElementsAre("qy", "device", "group", "log", "user", "path", "configpath",
                                     "record", "recordplan"));
}

class DeliveredTable : public StoreTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(DeliveredTable, HasItsColumnsWithTheirTypesAndCase) {
    const std::string table = GetParam().table;
    std::vector<std::string> columns;
    for (const std::string &row : Rows("pragma table_info([" + table + "])", {"name", "type"})) {
        columns.push_back(row.substr(0, row.find('|')) + " " + row.substr(row.find('|') + 1));
    }
    // ElementsAreArray is ordered and compares text exactly, so column order, name case and type
    // case all count.
    EXPECT_THAT(columns, ElementsAreArray(GetParam().columns));
}

// The table name becomes the test name suffix, for example .../device.
INSTANTIATE_TEST_SUITE_P(Tables, DeliveredTable, ::testing::ValuesIn(kTables),
                         [](const auto &p) { return std::string(p.param.table); });

TEST_F(DeliveredDatabase, DeviceIdIsAssignedByTheDatabase) {
    EXPECT_THAT(Rows("select [sql] from sqlite_master where [name] = 'device'", {"sql"}),
                ElementsAre(::testing::HasSubstr("[id] INTEGER PRIMARY KEY AUTOINCREMENT")));
    // The Access form "delete * from" has to run through MustExecute against this table; the
    // following query then proves the table holds no rows.
    MustExecute("delete * from device where [devicename] = 'none'");
    EXPECT_THAT(Rows(store::sql::kDeviceSelectAll, {"id"}), ::testing::IsEmpty());
}

TEST_F(DeliveredDatabase, FreshInstallationHasOneSettingsRow) {
    // Empty selectpath, ./log and ./picture, recordtime 5, recordsize 0 and autodelete 0, as one
    // row.
    EXPECT_THAT(Rows(store::sql::kPathSelectAll, {"selectpath", "autologpath", "picturepath",
                                                  "recordtime", "recordsize", "autodelete"}),
                ElementsAre("|./log|./picture|5|0|0"));
}

TEST_F(DeliveredDatabase, FreshInstallationHasTheAdministrator) {
    // User admin with an empty password and lev 1.
    EXPECT_THAT(Rows(store::sql::kUserSelectAll, {"user", "pwd", "lev"}), ElementsAre("admin||1"));
}

TEST_F(DeliveredDatabase, OtherTablesStartEmpty) {
    // The other seven tables; user and path are left out because each holds its seeded row.
    for (const char *table :
         {"qy", "device", "group", "log", "configpath", "record", "recordplan"}) {
        EXPECT_THAT(Rows(std::string("select count(*) as n from [") + table + "]", {"n"}),
                    ElementsAre("0"))
            << table;
    }
}

}  // namespace
}  // namespace camvoro::store
