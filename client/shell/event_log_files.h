// The text files of the event log: the log window's export and the daily archive of old rows.
#pragma once

#include <QString>
#include <ctime>
#include <string>
#include <vector>

#include "shell/event_log.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::shell {

// Messages of the notification strip.
inline constexpr char kExportOpenFailed[] = "Open file failed";
inline constexpr char kExportWriteFailed[] = "Write file failed";
inline constexpr char kArchiveOpenFailed[] = "open file failed";

// History lengths of the combo "log_savetime" by entry: 30, 60 and 90 days in seconds.
inline constexpr std::time_t kHistorySeconds[] = {2592000, 5184000, 7776000};

// The chosen export file name with ".txt" appended unless it ends with it in any letter case.
QString export_file_name(const QString &chosen);
// One exported line: "address--user--event--time--remark\r\n".
std::string export_line(const EventLine &line);

enum class FileResult { Ok, OpenFailed, WriteFailed };
// Creates the file anew and writes one line per record.
FileResult write_export_file(const QString &path, const std::vector<EventLine> &lines);

// The archive file of a day in the log folder: folder + separator (unless it ends with one) +
// "YYYY-MM-DD.txt".
std::string archive_file_name(const std::string &folder, const LogTime &today);

struct ArchiveResult {
    FileResult file = FileResult::Ok;
    int archived = 0;  // rows written to the file and deleted
};

// Appends every row of table log that is at least limit_seconds old at `now` to the day's file
// in `folder` (created when missing) and deletes those rows. All lines are written and flushed
// before any row is deleted; when the file cannot be opened or written nothing is deleted.
ArchiveResult archive_old_log(store::CPData &data, const std::string &folder,
                            std::time_t limit_seconds, std::time_t now);

}  // namespace camvoro::shell
