// Every statement template of the client, by table, exactly as the callers use them
// (printf-style: "%s" text pasted between single quotes through sql_quote(), "%d"/"%u" numbers).
// Callers format them with sql_format() and run them with CPData::Execute / CPData::Select. The
// Access-only "delete * from" forms stay as they are: CPData translates them for SQLite.
#pragma once

namespace camvoro::store::sql {

// qy (device tree)
inline constexpr char kQySelectAll[] = "select * from [qy]";
// A top-level qy is stored with an empty parentqy, so passing "" here lists the top level.
inline constexpr char kQySelectByParent[] = "select * from [qy] where [parentqy] = '%s'";
// The empty parentqy marks this entry as top level.
inline constexpr char kQyInsertTop[] = "insert into qy([qy], [parentqy]) values('%s', '')";
inline constexpr char kQyInsert[] = "insert into qy(qy, parentqy) values('%s', '%s')";
// The rows that name the old qy as their parent, and the devices in it, still hold the old name
// until kQyRenameParent and kDeviceMoveQy run with the same pair.
inline constexpr char kQyRename[] = "update qy set [qy] = '%s' where [qy] = '%s'";
inline constexpr char kQyRenameParent[] = "update qy set [parentqy] = '%s' where [parentqy] = '%s'";
// "= ''" does not match a NULL, so NULL parents are turned into '' to let kQySelectByParent("")
// find them.
inline constexpr char kQyNormaliseNullParent[] =
    "update [qy] set [parentqy] = '' where [parentqy] is null";
// to_sqlite_dialect turns this "delete * from" form into "delete from"; kDeviceDelete,
// kGroupDelete, kUserDelete and kRecordDelete do the same.
inline constexpr char kQyDelete[] = "delete * from qy where [qy] = '%s'";

// device: the device tree, start-up repairs, screen positions and the recorder's camera names
inline constexpr char kDeviceSelectAll[] = "select * from [device]";
inline constexpr char kDeviceSelectByQy[] = "select * from [device] where qy='%s'";
inline constexpr char kDeviceSelectByGroup[] = "select * from [device] where [group]='%s'";
inline constexpr char kDeviceSelectByName[] = "select * from device where [devicename]='%s'";
inline constexpr char kDeviceSelectNameByMac[] = "select [devicename] from device where [mac]='%s'";
// The ten values follow the column list: devicename, devicemac, deviceip, port as a number, user,
// pwd, qy, channelnum and mac as text, and always an empty group.
inline constexpr char kDeviceInsert[] =
    "insert into [device]([devicename],[devicemac],[deviceip],[deviceport],[user],[pwd],[qy],"
    "[channelnum],[mac],[group]) values('%s','%s','%s',%d,'%s','%s','%s','%s', '%s', '')";
inline constexpr char kDeviceUpdate[] =
    "update [device] set [devicename]='%s' , [deviceip]='%s' , [deviceport]=%d , [user]='%s' , "
    "[pwd]='%s' where [devicename]='%s'";
inline constexpr char kDeviceMoveQy[] = "update device set [qy] = '%s' where [qy] = '%s'";
inline constexpr char kDeviceRenameGroup[] = "update [device] set [group]='%s' where [group]='%s'";
inline constexpr char kDeviceSetGroup[] =
    "update [device] set [group]='%s' where [devicename]='%s'";
// An empty group is the value kDeviceInsert writes for a device without a group.
inline constexpr char kDeviceClearGroup[] = "update [device] set [group]='' where [group]='%s'";
inline constexpr char kDeviceClearGroupOf[] =
    "update [device] set [group]='' where [devicename]='%s'";
// The first %d picks the column, so 3 gives memAddr3. The value is stored as quoted "%u" text,
// which CRowSet::get_long reads back with the same 32 bits.
inline constexpr char kDeviceSetMemAddr[] = "update device set memAddr%d='%u' where id=%d";
// With no WHERE clause, memAddr1 to memAddr16 are zeroed on every device row.
inline constexpr char kDeviceResetMemAddr[] =
    "update device set [memAddr1]=0, [memAddr2]=0, [memAddr3]=0 , [memAddr4]=0, [memAddr5]=0, "
    "[memAddr6]=0, [memAddr7]=0, [memAddr8]=0, [memAddr9]=0, [memAddr10]=0, [memAddr11]=0, "
    "[memAddr12]=0, [memAddr13]=0, [memAddr14]=0, [memAddr15]=0, [memAddr16]=0";
inline constexpr char kDeviceDelete[] = "delete * from device where [devicename] = '%s'";

// group (device tree)
inline constexpr char kGroupSelectAll[] = "select * from [group]";
inline constexpr char kGroupInsert[] = "insert into [group]([group],[num]) values('%s',%d)";
inline constexpr char kGroupUpdate[] =
    "update [group] set [group]='%s', [num]=%d where [group]='%s'";
inline constexpr char kGroupDelete[] = "delete * from [group] where [group] = '%s'";

// log (event log)
inline constexpr char kLogInsert[] =
    "insert into log([ip],[event],[year],[month],[day],[hour],[minute],[second],[type],[remark],"
    "[user]) values('%s','%s','%d','%d','%d','%d','%d','%d','%d','%s','%s')";
inline constexpr char kLogSelectAll[] = "select * from [log]";
// "%%%s" becomes "%" followed by the value, which matches ip and user values ending in it, and
// "%d%%" matches types beginning with the number. For example, ip "5" and type 2 give "like '%5'"
// and "like '2%'".
inline constexpr char kLogSearch[] =
    "select * from [log] where [ip] like '%%%s' and [user] like '%%%s' and [type] like '%d%%'";
// The alias lets the result be read by the name "count", for example with
// CRowSet::get_long("count").
inline constexpr char kLogCount[] =
    "select count(*) as count from [log] where [ip] like '%%%s'and [user] like '%%%s' and [type] "
    "like '%d%%'";
// This %s is pasted outside quotes as a column name, for example "[user]", not as a quoted value.
inline constexpr char kLogSelectDistinct[] = "select distinct %s from [log]";
// "delete *from" without a blank is still matched and translated by to_sqlite_dialect.
inline constexpr char kLogDeleteAt[] =
    "delete *from [log] where [year]= %d and [month] = %d and [day] = %d and [hour] = %d and "
    "[minute] = %d and second = %d";

// user (users and login)
inline constexpr char kUserSelectAll[] = "select * from [user]";
inline constexpr char kUserSelectByName[] = "select * from [user] where [user] = '%s'";
inline constexpr char kUserInsert[] =
    "insert into [user]([user],[pwd],[lev]) values('%s','%s','%d')";
inline constexpr char kUserUpdate[] =
    "update [user] set [user] ='%s',[pwd] = '%s',[lev] = %d where [user] = '%s'";
inline constexpr char kUserDelete[] = "delete * from [user] where user = '%s'";

// path: the event log's and the shell's folders and the recording settings; one row, updated
// without a WHERE clause
inline constexpr char kPathSelectAll[] = "select * from [path]";
inline constexpr char kPathSelectAllPlain[] = "select * from path";
// No WHERE clause: each of these path updates sets the column on every row of the table.
inline constexpr char kPathSetSelectPath[] = "update path set selectpath = '%s'";
inline constexpr char kPathSetAutoLogPath[] = "update  path set [autologpath] = '%s'";
inline constexpr char kPathSetPicturePath[] = "update path set [picturepath] = '%s'";
inline constexpr char kPathSetRecordTime[] = "update path set [recordtime]=%d";
inline constexpr char kPathSetRecordSize[] = "update path set [recordsize]=%d";
inline constexpr char kPathAutoDeleteOff[] = "update path set [autodelete]=0";
inline constexpr char kPathAutoDeleteOn[] = "update path set [autodelete]=1";

// configpath: the recording disks and whether each is enabled
inline constexpr char kConfigPathSelectAll[] = "select * from [configpath]";
inline constexpr char kConfigPathSelectStatus[] =
    "select [status] from [configpath] where [path] = '%s'";
inline constexpr char kConfigPathInsert[] =
    "insert into [configpath]([path],[status]) values('%s',1)";
// The status number is written inside quotes, while kConfigPathInsert writes a bare 1.
inline constexpr char kConfigPathSetStatus[] =
    "update  [configpath] set [status] = '%d' where [path] = '%s'";

// record: one row per record file segment
inline constexpr char kRecordInsert[] =
    "insert into record(filename,sYear,sMonth,sDay,sHour,sMinu,sSecond,eYear,eMonth,eDay,eHour,"
    "eMinu,eSecond,recordtype,path,mac) \t\t\t\t\t   values('%s',%d,%d,%d,%d,%d,%d,   "
    "%d,%d,%d,%d,%d,%d,   %d, '%s', '%s')";
// Only the end time is written; the segment is found by its file name alone.
inline constexpr char kRecordClose[] =
    "update record set [eYear]=%d, [eMonth]=%d, [eDay]=%d, [eHour]=%d, [eMinu]=%d, [eSecond]=%d "
    "where [filename]='%s'";
// Segments left unclosed by a crash, and the oldest closed segments of a folder (auto-delete).
inline constexpr char kRecordSelectUnclosed[] =
    "select * from record where [eYear]=0 or [eYear] is null";
// "<>0" also excludes NULL end years, because a comparison with NULL is never true. Sorting by
// start time, and then by file name, puts the oldest segment first.
inline constexpr char kRecordSelectClosedInFolder[] =
    "select * from record where [path]='%s' and [eYear]<>0 order by [sYear], [sMonth], [sDay], "
    "[sHour], [sMinu], [sSecond], [filename]";
inline constexpr char kRecordDelete[] =
    "delete * from record where [filename]='%s' and [path]='%s'";
// %.4d pads the year to four digits, and %.2d pads the month and day to two, so the date matches
// anywhere inside the file name.
inline constexpr char kRecordSelectByDate[] =
    "select * from record where [filename] like  '%%%.4d%.2d%.2d%%' and [mac]='%s'";
// Grouping gives each mac once, however many segments it has on that date.
inline constexpr char kRecordSelectMacsByDate[] =
    "select [mac] from record where [filename] like  '%%%.4d%.2d%.2d%%' group by [mac]";

// recordplan: the weekly record plan of a camera
inline constexpr char kRecordPlanSelect[] = "select * from [recordplan] where mac='%s'";
inline constexpr char kRecordPlanSelectBracketed[] = "select * from [recordplan] where [mac]='%s'";
inline constexpr char kRecordPlanInsert[] =
    "insert into [recordplan]([day0],[day1],[day2],[day3],[day4],[day5],[day6],[mac]) "
    "values('%s','%s','%s','%s','%s','%s','%s','%s')";
// Twenty-one %u values, three per day from day0 to day6, come before the mac; each day is stored
// as text of the form "a,b,c".
inline constexpr char kRecordPlanUpdate[] =
    "update [recordplan] set [day0]='%u,%u,%u', [day1]='%u,%u,%u', [day2]='%u,%u,%u', "
    "[day3]='%u,%u,%u', [day4]='%u,%u,%u', [day5]='%u,%u,%u', [day6]='%u,%u,%u' where [mac]='%s'";

}  // namespace camvoro::store::sql
