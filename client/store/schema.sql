-- The local database "Dazov.fs", delivered with its tables: the build runs this file
-- through the sqlite3 tool; the program never creates, alters or drops a table.
-- Access types: Text -> TEXT; Integer (16-bit) and Long (32-bit) -> INTEGER;
-- AutoNumber -> INTEGER PRIMARY KEY AUTOINCREMENT. No foreign keys: the statements keep the
-- references.

CREATE TABLE [qy] (
    [qy] TEXT,
    [parentqy] TEXT
);

CREATE TABLE [device] (
    [id] INTEGER PRIMARY KEY AUTOINCREMENT,
    [devicename] TEXT,
    [devicemac] TEXT,
    [deviceip] TEXT,
    [deviceport] INTEGER,
    [user] TEXT,
    [pwd] TEXT,
    [qy] TEXT,
    [channelnum] INTEGER,
    [mac] TEXT,
    [group] TEXT,
    [memAddr1] INTEGER,
    [memAddr2] INTEGER,
    [memAddr3] INTEGER,
    [memAddr4] INTEGER,
    [memAddr5] INTEGER,
    [memAddr6] INTEGER,
    [memAddr7] INTEGER,
    [memAddr8] INTEGER,
    [memAddr9] INTEGER,
    [memAddr10] INTEGER,
    [memAddr11] INTEGER,
    [memAddr12] INTEGER,
    [memAddr13] INTEGER,
    [memAddr14] INTEGER,
    [memAddr15] INTEGER,
    [memAddr16] INTEGER
);

CREATE TABLE [group] (
    [group] TEXT,
    [num] INTEGER
);

CREATE TABLE [log] (
    [ip] TEXT,
    [event] TEXT,
    [year] INTEGER,
    [month] INTEGER,
    [day] INTEGER,
    [hour] INTEGER,
    [minute] INTEGER,
    [second] INTEGER,
    [type] INTEGER,
    [remark] TEXT,
    [user] TEXT
);

CREATE TABLE [user] (
    [user] TEXT,
    [pwd] TEXT,
    [lev] INTEGER
);

CREATE TABLE [path] (
    [selectpath] TEXT,
    [autologpath] TEXT,
    [picturepath] TEXT,
    [recordtime] INTEGER,
    [recordsize] INTEGER,
    [autodelete] INTEGER
);

CREATE TABLE [configpath] (
    [path] TEXT,
    [status] INTEGER
);

CREATE TABLE [record] (
    [filename] TEXT,
    [sYear] INTEGER,
    [sMonth] INTEGER,
    [sDay] INTEGER,
    [sHour] INTEGER,
    [sMinu] INTEGER,
    [sSecond] INTEGER,
    [eYear] INTEGER,
    [eMonth] INTEGER,
    [eDay] INTEGER,
    [eHour] INTEGER,
    [eMinu] INTEGER,
    [eSecond] INTEGER,
    [recordtype] INTEGER,
    [path] TEXT,
    [mac] TEXT
);

CREATE TABLE [recordplan] (
    [day0] TEXT,
    [day1] TEXT,
    [day2] TEXT,
    [day3] TEXT,
    [day4] TEXT,
    [day5] TEXT,
    [day6] TEXT,
    [mac] TEXT
);

-- A fresh installation: the one settings row (log and snapshot folders under the current folder,
-- segments of (5 + 1) x 10 minutes, 1 GiB minimum free space, no automatic deletion) and one
-- administrator with an empty password, so that the first login works.
INSERT INTO [path] ([selectpath], [autologpath], [picturepath], [recordtime], [recordsize],
                    [autodelete])
    VALUES ('', './log', './picture', 5, 0, 0);
INSERT INTO [user] ([user], [pwd], [lev]) VALUES ('admin', '', 1);
