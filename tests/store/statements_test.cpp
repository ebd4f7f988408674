// Every statement template, run through CPData on a copy of the delivered file, with
// its effect on the rows. Values are pasted through SqlQuote as every caller does.
#include "store/statements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/sql_text.h"
#include "store_fixture.h"

namespace camvoro::store {
namespace {

using store::sql_format;
using store::sql_quote;

// Fills each template with sql_format, pasting text values through Q, and runs it on the store
// fixture. The helpers below turn a few names or numbers into whole insert or update statements,
// so seeds stay short. Cases assembles the table; EveryStatement runs a case's seeds, then its
// statement, then its check query if there is one. The last test confirms that each template
// constant in its list is the tmpl of some case. Rows are compared in any order because the tests
// leave row order open.
std::string Q(const std::string &value) {
    return sql_quote(value);
}

// Seeds written with the templates themselves.
std::string TopArea(const std::string &name) {
    // The QyInsertTopHasEmptyParent case shows that the parent of such an area comes out as the
    // empty string.
    return sql_format(sql::kQyInsertTop, Q(name).c_str());
}
std::string Area(const std::string &name, const std::string &parent) {
    // Name comes first and parent second, so Area("Gate", "North") yields the row "Gate|North".
    return sql_format(sql::kQyInsert, Q(name).c_str(), Q(parent).c_str());
}
std::string Camera(const std::string &name, const std::string &mac, const std::string &area,
                   int port = 80) {
    // The mac goes in twice, filling both devicemac and mac. Address, user and password are fixed,
    // and channelnum is passed as the text "1". For cam1 on port 8080 this yields devA, with group
    // left empty.
    return sql_format(sql::kDeviceInsert, Q(name).c_str(), Q(mac).c_str(), "192.168.1.10", port,
                     "admin", "secret", Q(area).c_str(), "1", Q(mac).c_str());
}
std::string InGroup(const std::string &camera, const std::string &group) {
    // kDeviceSetGroup takes the group first and the camera name second, the reverse of this
    // helper's arguments.
    return sql_format(sql::kDeviceSetGroup, Q(group).c_str(), Q(camera).c_str());
}
std::string Group(const std::string &name, int num) {
    // Group name and its number, as in Group("G1", 1) giving "G1|1".
    return sql_format(sql::kGroupInsert, Q(name).c_str(), num);
}
std::string Log(const std::string &ip, const std::string &event, int second, int type,
                const std::string &user) {
    // The date and time are fixed at 2024-03-05 14:30 and remark is empty, so only address, event,
    // second, type and user tell rows apart.
    return sql_format(sql::kLogInsert, Q(ip).c_str(), Q(event).c_str(), 2024, 3, 5, 14, 30, second,
                     type, "", Q(user).c_str());
}
std::string User(const std::string &name, const std::string &pwd, int lev) {
    // Name, password and level, as in User("op", "pw", 2) giving "op|pw|2".
    return sql_format(sql::kUserInsert, Q(name).c_str(), Q(pwd).c_str(), lev);
}
std::string Disk(const std::string &root) {
    // Only the root is passed; the ConfigPathInsertInUse case shows the status column comes out as
    // 1.
    return sql_format(sql::kConfigPathInsert, Q(root).c_str());
}
std::string Record(const std::string &file, int day, int type, const std::string &mac) {
    // The start date is followed by sHour 10, sMinu 0 and sSecond 0, then six zeros for the end
    // fields. A fresh record therefore reads as not yet closed until kRecordClose fills the end.
    // The path is fixed.
    return sql_format(sql::kRecordInsert, Q(file).c_str(), 2024, 3, day, 10, 0, 0, 0, 0, 0, 0, 0, 0,
                     type, "/media/d1/Dazov", Q(mac).c_str());
}
std::string Plan(const std::string &mac, const std::string &day0) {
    // day0 is pasted without Q, so it must not contain a quote; the other six days stay empty.
    return sql_format(sql::kRecordPlanInsert, day0.c_str(), "", "", "", "", "", "", Q(mac).c_str());
}

// Every device column except id and the sixteen memAddr ones, in table order.
const std::vector<std::string> kDeviceColumns = {
    "devicename", "devicemac", "deviceip",   "deviceport", "user",
    "pwd",        "qy",        "channelnum", "mac",        "group"};
const std::vector<std::string> kLogColumns = {"ip",     "event",  "year", "month",  "day", "hour",
                                              "minute", "second", "type", "remark", "user"};
const std::vector<std::string> kPathColumns = {"selectpath", "autologpath", "picturepath",
                                               "recordtime", "recordsize",  "autodelete"};
// sHour, sMinu and sSecond are left out, so the expected rows skip the start time.
const std::vector<std::string> kRecordColumns = {
    "filename", "sYear", "sMonth",  "sDay",       "eYear", "eMonth", "eDay",
    "eHour",    "eMinu", "eSecond", "recordtype", "path",  "mac"};
const std::vector<std::string> kPlanColumns = {"day0", "day1", "day2", "day3",
                                               "day4", "day5", "day6", "mac"};
// The delivered settings row in kPathColumns order, the same row the schema test reads.
const char kFreshPath[] = "|./log|./picture|5|0|0";

struct StatementCase {
    const char *name;
    const char *tmpl;               // the template that the case exercises
    // Each seed runs in order before the statement, so later seeds can rely on earlier rows.
    std::vector<std::string> seed;  // run first through Execute
    std::string statement;          // the template, filled in
    // When check is empty, the statement's own result rows are compared.
    std::string check;              // query showing the effect; empty: the statement is a query
    // The columns Rows reads from each result row, in this order.
    std::vector<std::string> columns;
    std::vector<std::string> expected;  // rows in any order, columns joined by "|"
};

void PrintTo(const StatementCase &c, std::ostream *os) {
    *os << c.name;
}

// Area cases: kQyRename changes an area's own name but leaves its children naming the old one
// (Gate stays under North), while kQyRenameParent moves only the children. kQyNormaliseNullParent
// turns a parent left NULL by a bare insert into '', so "Old" then matches the empty-parent query.
// Called both by the instantiation and by the coverage test.
std::vector<StatementCase> Cases() {
    // camA and camB differ in name, mac, area and port, so a filter on any one of these picks
    // exactly one of them.
    const std::string camA = Camera("cam1", "00A1", "North", 8080);
    const std::string camB = Camera("cam2", "00B2", "South", 81);
    // Checks over every row show that a statement touched nothing beyond its filter. In
    // DeviceResetAllMemAddr, memAddr8 was never set yet reads 0 after the reset, so the reset
    // writes 0 rather than clearing only set columns.
    const std::string allDevices = "select * from [device]";
    // kLogDeleteAt with 2024, 3, 5, 14, 30, 2 removes only logB, the one row at second 2, and the
    // check over the whole log shows that rowA and rowC survive.
    const std::string allLog = "select * from [log]";
    const std::string logA = Log("192.168.1.5", " connect success !", 1, 11, "admin");
    const std::string logB = Log("192.168.1.5", " alarm !", 2, 12, "op");
    const std::string logC = Log("192.168.1.6", " snapshot", 3, 13, "admin");
    // logA as kLogColumns reads it: address, the event with its leading blank, the fixed date,
    // second 1, type 11, an empty remark and the user.
    const std::string rowA = "192.168.1.5| connect success !|2024|3|5|14|30|1|11||admin";
    const std::string rowB = "192.168.1.5| alarm !|2024|3|5|14|30|2|12||op";
    const std::string rowC = "192.168.1.6| snapshot|2024|3|5|14|30|3|13||admin";
    // Group is last and empty because Camera never sets it.
    const std::string devA = "cam1|00A1|192.168.1.10|8080|admin|secret|North|1|00A1|";
    const std::string devB = "cam2|00B2|192.168.1.10|81|admin|secret|South|1|00B2|";
    // recA and recB start on the 5th, recC on the 6th.
    const std::string recA = "20240305100000.record";
    const std::string recB = "20240305110000.record";
    // RecordSelectByDate for 2024-03-05 and 00A1 keeps only recA, because recB has another mac and
    // recC another day. kRecordSelectMacsByDate for the 5th gives 00A1 and 00B2. kRecordClose sets
    // the end fields of recA alone, leaving recB open.
    const std::string recC = "20240306100000.record";
    // Worked selections: kLogSearch with "1.5", "" and 1 returns rowA and rowB, so an empty user
    // filters nothing and type 1 admits 11 and 12; with user "op" only rowB is left. kLogCount for
    // admin counts logA and logC, giving 2. kDeviceSetMemAddr(3, 4000000000u, 2) writes only id 2,
    // which is cam2 because the empty table hands out ids 1 and 2 in seed order. kRecordPlanUpdate
    // takes 21 numbers, three per day joined as "1,2,3", and 4294967295 must print without
    // wrapping.
    return {
        // qy
        {"QySelectAll",
         sql::kQySelectAll,
         {TopArea("North"), Area("Gate", "North")},
         sql::kQySelectAll,
         "",
         {"qy", "parentqy"},
         {"North|", "Gate|North"}},
        {"QySelectByParent",
         sql::kQySelectByParent,
         {TopArea("North"), Area("Gate", "North"), Area("Yard", "South")},
         sql_format(sql::kQySelectByParent, "North"),
         "",
         {"qy", "parentqy"},
         {"Gate|North"}},
        {"QyInsertTopHasEmptyParent",
         sql::kQyInsertTop,
         {},
         sql_format(sql::kQyInsertTop, "North"),
         sql_format(sql::kQySelectByParent, ""),
         {"qy", "parentqy"},
         {"North|"}},
        {"QyInsertUnderParent",
         sql::kQyInsert,
         {},
         sql_format(sql::kQyInsert, "Gate", "North"),
         sql::kQySelectAll,
         {"qy", "parentqy"},
         {"Gate|North"}},
        {"QyRenameLeavesChildren",
         sql::kQyRename,
         {TopArea("North"), Area("Gate", "North")},
         sql_format(sql::kQyRename, "South", "North"),
         sql::kQySelectAll,
         {"qy", "parentqy"},
         {"South|", "Gate|North"}},
        {"QyRenameParentMovesChildren",
         sql::kQyRenameParent,
         {TopArea("North"), Area("Gate", "North")},
         sql_format(sql::kQyRenameParent, "South", "North"),
         sql::kQySelectAll,
         {"qy", "parentqy"},
         {"North|", "Gate|South"}},
        {"QyNullParentBecomesEmpty",
         sql::kQyNormaliseNullParent,
         {"insert into [qy]([qy]) values('Old')", TopArea("North")},
         sql::kQyNormaliseNullParent,
         sql_format(sql::kQySelectByParent, ""),
         {"qy", "parentqy"},
         {"Old|", "North|"}},
        {"QyDeleteAccessForm",
         sql::kQyDelete,
         {TopArea("North"), Area("Gate", "North")},
         sql_format(sql::kQyDelete, "Gate"),
         sql::kQySelectAll,
         {"qy", "parentqy"},
         {"North|"}},
        // device
        {"DeviceSelectAll",
         sql::kDeviceSelectAll,
         {camA, camB},
         sql::kDeviceSelectAll,
         "",
         kDeviceColumns,
         {devA, devB}},
        {"DeviceSelectByQy",
         sql::kDeviceSelectByQy,
         {camA, camB},
         sql_format(sql::kDeviceSelectByQy, "South"),
         "",
         kDeviceColumns,
         {devB}},
        {"DeviceSelectByGroup",
         sql::kDeviceSelectByGroup,
         {camA, camB, InGroup("cam2", "Doors")},
         sql_format(sql::kDeviceSelectByGroup, "Doors"),
         "",
         {"devicename", "group"},
         {"cam2|Doors"}},
        {"DeviceSelectByName",
         sql::kDeviceSelectByName,
         {camA, camB},
         sql_format(sql::kDeviceSelectByName, "cam1"),
         "",
         kDeviceColumns,
         {devA}},
        {"DeviceSelectNameByMac",
         sql::kDeviceSelectNameByMac,
         {camA, camB},
         sql_format(sql::kDeviceSelectNameByMac, "00B2"),
         "",
         {"devicename"},
         {"cam2"}},
        {"DeviceInsertChannelsAsTextGroupEmpty",
         sql::kDeviceInsert,
         {},
         sql_format(sql::kDeviceInsert, "cam1", "00A1", "192.168.1.10", 8080, "admin", "secret",
                   "North", "1", "00A1"),
         allDevices,
         kDeviceColumns,
         {devA}},
        {"DeviceUpdateByName",
         sql::kDeviceUpdate,
         {camA, camB},
         sql_format(sql::kDeviceUpdate, "cam9", "10.0.0.9", 9000, "root", "pw", "cam1"),
         allDevices,
         kDeviceColumns,
         {"cam9|00A1|10.0.0.9|9000|root|pw|North|1|00A1|", devB}},
        {"DeviceMoveArea",
         sql::kDeviceMoveQy,
         {camA, camB, Camera("cam3", "00C3", "North")},
         sql_format(sql::kDeviceMoveQy, "East", "North"),
         allDevices,
         {"devicename", "qy"},
         {"cam1|East", "cam2|South", "cam3|East"}},
        {"DeviceRenameGroup",
         sql::kDeviceRenameGroup,
         {camA, camB, InGroup("cam1", "G1"), InGroup("cam2", "G1")},
         sql_format(sql::kDeviceRenameGroup, "G2", "G1"),
         allDevices,
         {"devicename", "group"},
         {"cam1|G2", "cam2|G2"}},
        {"DeviceSetGroupByName",
         sql::kDeviceSetGroup,
         {camA, camB},
         sql_format(sql::kDeviceSetGroup, "Doors", "cam2"),
         allDevices,
         {"devicename", "group"},
         {"cam1|", "cam2|Doors"}},
        {"DeviceClearGroup",
         sql::kDeviceClearGroup,
         {camA, camB, InGroup("cam1", "G1"), InGroup("cam2", "G2")},
         sql_format(sql::kDeviceClearGroup, "G1"),
         allDevices,
         {"devicename", "group"},
         {"cam1|", "cam2|G2"}},
        {"DeviceClearGroupOfCamera",
         sql::kDeviceClearGroupOf,
         {camA, camB, InGroup("cam1", "G1"), InGroup("cam2", "G1")},
         sql_format(sql::kDeviceClearGroupOf, "cam2"),
         allDevices,
         {"devicename", "group"},
         {"cam1|G1", "cam2|"}},
        {"DeviceSetMemAddrById",
         sql::kDeviceSetMemAddr,
         {camA, camB},
         sql_format(sql::kDeviceSetMemAddr, 3, 4000000000u, 2),
         allDevices,
         {"id", "devicename", "memAddr3"},
         {"1|cam1|", "2|cam2|4000000000"}},
        {"DeviceResetAllMemAddr",
         sql::kDeviceResetMemAddr,
         {camA, sql_format(sql::kDeviceSetMemAddr, 1, 77u, 1),
          sql_format(sql::kDeviceSetMemAddr, 16, 99u, 1)},
         sql::kDeviceResetMemAddr,
         allDevices,
         {"memAddr1", "memAddr8", "memAddr16"},
         {"0|0|0"}},
        {"DeviceDeleteAccessForm",
         sql::kDeviceDelete,
         {camA, camB},
         sql_format(sql::kDeviceDelete, "cam1"),
         allDevices,
         {"devicename"},
         {"cam2"}},
        // group
        {"GroupSelectAll",
         sql::kGroupSelectAll,
         {Group("G1", 1), Group("G2", 2)},
         sql::kGroupSelectAll,
         "",
         {"group", "num"},
         {"G1|1", "G2|2"}},
        {"GroupInsert",
         sql::kGroupInsert,
         {},
         sql_format(sql::kGroupInsert, "G1", 4),
         sql::kGroupSelectAll,
         {"group", "num"},
         {"G1|4"}},
        {"GroupUpdate",
         sql::kGroupUpdate,
         {Group("G1", 1), Group("G2", 2)},
         sql_format(sql::kGroupUpdate, "G3", 7, "G1"),
         sql::kGroupSelectAll,
         {"group", "num"},
         {"G3|7", "G2|2"}},
        {"GroupDeleteAccessForm",
         sql::kGroupDelete,
         {Group("G1", 1), Group("G2", 2)},
         sql_format(sql::kGroupDelete, "G1"),
         sql::kGroupSelectAll,
         {"group", "num"},
         {"G2|2"}},
        // log
        {"LogInsertQuotedNumbers",
         sql::kLogInsert,
         {},
         sql_format(sql::kLogInsert, "192.168.1.5", " connect success !", 2024, 3, 5, 14, 30, 1, 11,
                   "", "admin"),
         allLog,
         kLogColumns,
         {rowA}},
        {"LogSelectAll",
         sql::kLogSelectAll,
         {logA, logB, logC},
         sql::kLogSelectAll,
         "",
         kLogColumns,
         {rowA, rowB, rowC}},
        {"LogSearchByAddressSuffixUserAndType",
         sql::kLogSearch,
         {logA, logB, logC},
         sql_format(sql::kLogSearch, "1.5", "", 1),
         "",
         kLogColumns,
         {rowA, rowB}},
        {"LogSearchByUser",
         sql::kLogSearch,
         {logA, logB, logC},
         sql_format(sql::kLogSearch, "", "op", 1),
         "",
         kLogColumns,
         {rowB}},
        {"LogCountColumnNamedCount",
         sql::kLogCount,
         {logA, logB, logC},
         sql_format(sql::kLogCount, "", "admin", 1),
         "",
         {"count"},
         {"2"}},
        {"LogSelectDistinct",
         sql::kLogSelectDistinct,
         {logA, logB, logC},
         sql_format(sql::kLogSelectDistinct, "[user]"),
         "",
         {"user"},
         {"admin", "op"}},
        {"LogDeleteAtTimeAccessForm",
         sql::kLogDeleteAt,
         {logA, logB, logC},
         sql_format(sql::kLogDeleteAt, 2024, 3, 5, 14, 30, 2),
         allLog,
         kLogColumns,
         {rowA, rowC}},
        // user
        {"UserSelectAll",
         sql::kUserSelectAll,
         {User("op", "pw", 2)},
         sql::kUserSelectAll,
         "",
         {"user", "pwd", "lev"},
         {"admin||1", "op|pw|2"}},
        {"UserSelectByName",
         sql::kUserSelectByName,
         {User("op", "pw", 2)},
         sql_format(sql::kUserSelectByName, "op"),
         "",
         {"user", "pwd", "lev"},
         {"op|pw|2"}},
        {"UserInsertQuotedLevel",
         sql::kUserInsert,
         {},
         sql_format(sql::kUserInsert, "guest", "g", 3),
         sql::kUserSelectAll,
         {"user", "pwd", "lev"},
         {"admin||1", "guest|g|3"}},
        {"UserUpdate",
         sql::kUserUpdate,
         {User("op", "pw", 2)},
         sql_format(sql::kUserUpdate, "op2", "pw2", 3, "op"),
         sql::kUserSelectAll,
         {"user", "pwd", "lev"},
         {"admin||1", "op2|pw2|3"}},
        {"UserDeleteAccessForm",
         sql::kUserDelete,
         {User("op", "pw", 2)},
         sql_format(sql::kUserDelete, "op"),
         sql::kUserSelectAll,
         {"user", "pwd", "lev"},
         {"admin||1"}},
        // path
        {"PathSelectBracketed",
         sql::kPathSelectAll,
         {},
         sql::kPathSelectAll,
         "",
         kPathColumns,
         {kFreshPath}},
        {"PathSelectPlain",
         sql::kPathSelectAllPlain,
         {},
         sql::kPathSelectAllPlain,
         "",
         kPathColumns,
         {kFreshPath}},
        {"PathSetSelectPath",
         sql::kPathSetSelectPath,
         {},
         sql_format(sql::kPathSetSelectPath, "/media/d1/Dazov/"),
         sql::kPathSelectAll,
         kPathColumns,
         {"/media/d1/Dazov/|./log|./picture|5|0|0"}},
        {"PathSetAutoLogPath",
         sql::kPathSetAutoLogPath,
         {},
         sql_format(sql::kPathSetAutoLogPath, "/var/log/cam"),
         sql::kPathSelectAll,
         kPathColumns,
         {"|/var/log/cam|./picture|5|0|0"}},
        {"PathSetPicturePath",
         sql::kPathSetPicturePath,
         {},
         sql_format(sql::kPathSetPicturePath, "/home/op/Pictures"),
         sql::kPathSelectAll,
         kPathColumns,
         {"|./log|/home/op/Pictures|5|0|0"}},
        {"PathSetRecordTime",
         sql::kPathSetRecordTime,
         {},
         sql_format(sql::kPathSetRecordTime, 2),
         sql::kPathSelectAll,
         kPathColumns,
         {"|./log|./picture|2|0|0"}},
        {"PathSetRecordSize",
         sql::kPathSetRecordSize,
         {},
         sql_format(sql::kPathSetRecordSize, 9),
         sql::kPathSelectAll,
         kPathColumns,
         {"|./log|./picture|5|9|0"}},
        {"PathAutoDeleteOff",
         sql::kPathAutoDeleteOff,
         {sql::kPathAutoDeleteOn},
         sql::kPathAutoDeleteOff,
         sql::kPathSelectAll,
         kPathColumns,
         {kFreshPath}},
        {"PathAutoDeleteOn",
         sql::kPathAutoDeleteOn,
         {},
         sql::kPathAutoDeleteOn,
         sql::kPathSelectAll,
         kPathColumns,
         {"|./log|./picture|5|0|1"}},
        // configpath
        {"ConfigPathSelectAll",
         sql::kConfigPathSelectAll,
         {Disk("/media/d1"), Disk("/media/d2")},
         sql::kConfigPathSelectAll,
         "",
         {"path", "status"},
         {"/media/d1|1", "/media/d2|1"}},
        {"ConfigPathSelectStatus",
         sql::kConfigPathSelectStatus,
         {Disk("/media/d1"), Disk("/media/d2")},
         sql_format(sql::kConfigPathSelectStatus, "/media/d2"),
         "",
         {"status"},
         {"1"}},
        {"ConfigPathInsertInUse",
         sql::kConfigPathInsert,
         {},
         sql_format(sql::kConfigPathInsert, "/media/d1"),
         sql::kConfigPathSelectAll,
         {"path", "status"},
         {"/media/d1|1"}},
        {"ConfigPathSetStatusQuoted",
         sql::kConfigPathSetStatus,
         {Disk("/media/d1"), Disk("/media/d2")},
         sql_format(sql::kConfigPathSetStatus, 0, "/media/d1"),
         sql::kConfigPathSelectAll,
         {"path", "status"},
         {"/media/d1|0", "/media/d2|1"}},
        // record
        {"RecordInsertOpen",
         sql::kRecordInsert,
         {},
         Record(recA, 5, 3, "00A1"),
         "select * from record",
         kRecordColumns,
         {recA + "|2024|3|5|0|0|0|0|0|0|3|/media/d1/Dazov|00A1"}},
        {"RecordClose",
         sql::kRecordClose,
         {Record(recA, 5, 0, "00A1"), Record(recB, 5, 1, "00A1")},
         sql_format(sql::kRecordClose, 2024, 3, 5, 10, 10, 0, recA.c_str()),
         "select * from record",
         kRecordColumns,
         {recA + "|2024|3|5|2024|3|5|10|10|0|0|/media/d1/Dazov|00A1",
          recB + "|2024|3|5|0|0|0|0|0|0|1|/media/d1/Dazov|00A1"}},
        {"RecordSelectByDateAndMac",
         sql::kRecordSelectByDate,
         {Record(recA, 5, 0, "00A1"), Record(recB, 5, 0, "00B2"), Record(recC, 6, 0, "00A1")},
         sql_format(sql::kRecordSelectByDate, 2024, 3, 5, "00A1"),
         "",
         {"filename", "mac"},
         {recA + "|00A1"}},
        {"RecordMacsByDate",
         sql::kRecordSelectMacsByDate,
         {Record(recA, 5, 0, "00A1"), Record(recB, 5, 0, "00B2"), Record(recC, 6, 0, "00C3")},
         sql_format(sql::kRecordSelectMacsByDate, 2024, 3, 5),
         "",
         {"mac"},
         {"00A1", "00B2"}},
        // recordplan
        {"RecordPlanSelect",
         sql::kRecordPlanSelect,
         {Plan("00A1", "1,2,3"), Plan("00B2", "")},
         sql_format(sql::kRecordPlanSelect, "00A1"),
         "",
         kPlanColumns,
         {"1,2,3|||||||00A1"}},
        {"RecordPlanSelectBracketed",
         sql::kRecordPlanSelectBracketed,
         {Plan("00A1", "1,2,3"), Plan("00B2", "")},
         sql_format(sql::kRecordPlanSelectBracketed, "00B2"),
         "",
         kPlanColumns,
         {"|||||||00B2"}},
        {"RecordPlanInsert",
         sql::kRecordPlanInsert,
         {},
         Plan("00A1", "0,0,4294967295"),
         "select * from [recordplan]",
         kPlanColumns,
         {"0,0,4294967295|||||||00A1"}},
        {"RecordPlanUpdate",
         sql::kRecordPlanUpdate,
         {Plan("00A1", ""), Plan("00B2", "")},
         sql_format(sql::kRecordPlanUpdate, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u,
                   14u, 15u, 16u, 17u, 18u, 19u, 20u, 4294967295u, "00A1"),
         "select * from [recordplan]",
         kPlanColumns,
         {"1,2,3|4,5,6|7,8,9|10,11,12|13,14,15|16,17,18|19,20,4294967295|00A1", "|||||||00B2"}},
    };
}

// Each instance runs on the StoreTest fixture with one StatementCase as its parameter.
class EveryStatement : public StoreTest, public ::testing::WithParamInterface<StatementCase> {};

TEST_P(EveryStatement, HasItsEffectOnTheRows) {
    const StatementCase &c = GetParam();
    // Seeds go first, so queries find rows and updates have something to change.
    for (const std::string &seed : c.seed) MustExecute(seed);
    std::vector<std::string> rows;
    // An empty check means the statement is itself the query; otherwise the statement is executed
    // and the check query shows its effect.
    if (c.check.empty()) {
        rows = Rows(c.statement, c.columns);
    } else {
        MustExecute(c.statement);
        rows = Rows(c.check, c.columns);
    }
    // The filled statement is streamed into the failure message, so a broken case shows its exact
    // SQL.
    EXPECT_THAT(rows, ::testing::UnorderedElementsAreArray(c.expected)) << c.statement;
    // An empty box list confirms that no step reported an error, even where the rows happen to
    // match.
    EXPECT_THAT(boxes(), ::testing::IsEmpty());
}

// The case name becomes the test name suffix, for example .../QyRenameLeavesChildren.
INSTANTIATE_TEST_SUITE_P(Statements, EveryStatement, ::testing::ValuesIn(Cases()),
                         [](const auto &p) { return std::string(p.param.name); });

// Every template of store/statements.h appears in the table above.
TEST(StatementTable, CoversEveryTemplate) {
    // Each sql:: constant that a case must exercise, one entry per template.
    const char *templates[] = {sql::kQySelectAll,
                               sql::kQySelectByParent,
                               sql::kQyInsertTop,
                               sql::kQyInsert,
                               sql::kQyRename,
                               sql::kQyRenameParent,
                               sql::kQyNormaliseNullParent,
                               sql::kQyDelete,
                               sql::kDeviceSelectAll,
                               sql::kDeviceSelectByQy,
                               sql::kDeviceSelectByGroup,
                               sql::kDeviceSelectByName,
                               sql::kDeviceSelectNameByMac,
                               sql::kDeviceInsert,
                               sql::kDeviceUpdate,
                               sql::kDeviceMoveQy,
                               sql::kDeviceRenameGroup,
                               sql::kDeviceSetGroup,
                               sql::kDeviceClearGroup,
                               sql::kDeviceClearGroupOf,
                               sql::kDeviceSetMemAddr,
                               sql::kDeviceResetMemAddr,
                               sql::kDeviceDelete,
                               sql::kGroupSelectAll,
                               sql::kGroupInsert,
                               sql::kGroupUpdate,
                               sql::kGroupDelete,
                               sql::kLogInsert,
                               sql::kLogSelectAll,
                               sql::kLogSearch,
                               sql::kLogCount,
                               sql::kLogSelectDistinct,
                               sql::kLogDeleteAt,
                               sql::kUserSelectAll,
                               sql::kUserSelectByName,
                               sql::kUserInsert,
                               sql::kUserUpdate,
                               sql::kUserDelete,
                               sql::kPathSelectAll,
                               sql::kPathSelectAllPlain,
                               sql::kPathSetSelectPath,
                               sql::kPathSetAutoLogPath,
                               sql::kPathSetPicturePath,
                               sql::kPathSetRecordTime,
                               sql::kPathSetRecordSize,
                               sql::kPathAutoDeleteOff,
                               sql::kPathAutoDeleteOn,
                               sql::kConfigPathSelectAll,
                               sql::kConfigPathSelectStatus,
                               sql::kConfigPathInsert,
                               sql::kConfigPathSetStatus,
                               sql::kRecordInsert,
                               sql::kRecordClose,
                               sql::kRecordSelectByDate,
                               sql::kRecordSelectMacsByDate,
                               sql::kRecordPlanSelect,
                               sql::kRecordPlanSelectBracketed,
                               sql::kRecordPlanInsert,
                               sql::kRecordPlanUpdate};
    // Pins the list at 59 entries, so dropping an entry from it fails the test.
    EXPECT_EQ(std::size(templates), 59u);
    // Cases builds a fresh table, but the tmpl fields still point at the same sql:: constants.
    const std::vector<StatementCase> cases = Cases();
    for (const char *t : templates) {
        bool found = false;
        // Pointers are compared, not text, so a case counts only when its tmpl is that very
        // constant.
        for (const StatementCase &c : cases) found = found || c.tmpl == t;
        // The missing template's text is streamed into the failure message.
        EXPECT_TRUE(found) << t;
    }
}

}  // namespace
}  // namespace camvoro::store
