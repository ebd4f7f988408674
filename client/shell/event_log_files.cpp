/*
 * Writes the event log to text files. write_export_file creates a file with one export_line per
 * record. archive_old_log collects the log rows that are old enough into one text and a set of
 * their times. It appends that text to the day's archive file and deletes those rows by time only
 * after the file has closed without error. File closes the stream on every early return; Finish
 * takes it over to report flush and close errors.
 */
#include "shell/event_log_files.h"

#include <QFile>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::shell {
namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool WriteAll(std::FILE *f, const std::string &text) {
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// Closes the file and tells whether everything reached it.
bool Finish(File file) {
    // Errors are checked before fclose, and release keeps the deleter from closing the stream a
    // second time.
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    return std::fclose(file.release()) == 0 && flushed;
}

int number(const store::CRowSet &rows, const char *column) {
    // Non-numeric column text reads as 0.
    return std::atoi(rows.get_text(column).c_str());
}

}  // namespace

QString export_file_name(const QString &chosen) {
    if (chosen.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) return chosen;
    return chosen + QLatin1String(".txt");
}

std::string export_line(const EventLine &l) {
    return l.address + "--" + l.user + "--" + l.event + "--" + l.time + "--" + l.remark + "\r\n";
}

FileResult write_export_file(const QString &path, const std::vector<EventLine> &lines) {
    File file(std::fopen(QFile::encodeName(path).constData(), "wb"));
    if (!file) return FileResult::OpenFailed;
    bool ok = true;
    // Once a write fails, the short-circuit skips the remaining lines.
    for (const EventLine &l : lines) ok = ok && WriteAll(file.get(), export_line(l));
    // Finish runs first, so the file is closed even when a write has failed.
    return Finish(std::move(file)) && ok ? FileResult::Ok : FileResult::WriteFailed;
}

std::string archive_file_name(const std::string &folder, const LogTime &today) {
    std::string name = folder;
    // An empty folder gives a bare file name.
    if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
    char day[32];
    std::snprintf(day, sizeof day, "%.4d-%.2d-%.2d.txt", today.year, today.month, today.day);
    return name + day;
}

ArchiveResult archive_old_log(store::CPData &data, const std::string &folder,
                            std::time_t limit_seconds, std::time_t now) {
    ArchiveResult result;
    std::string text;
    std::set<LogTime> times;
    int counter = 0;
    {
        store::CRowSet rows;
        if (!data.Select(rows, store::sql::kLogSelectAll)) return result;
        for (; !rows.is_eof(); rows.move_next()) {
            const LogTime t{number(rows, "year"), number(rows, "month"),  number(rows, "day"),
                            number(rows, "hour"), number(rows, "minute"), number(rows, "second")};
            // Rows younger than the limit stay: with a 30-day limit (2592000 s), a row 29 days old
            // is skipped.
            if (now - to_time_t(t) < limit_seconds) continue;
            ++counter;
            char number[16];
            std::snprintf(number, sizeof number, "%d", counter);
            text += std::string(number) + " : " + rows.get_text("ip") + "--" + rows.get_text("user") +
                    "--" + rows.get_text("event") + "--" + archive_time_text(t) + "  \r\n";
            // The set holds each timestamp once, so rows that share a second cause a single
            // delete.
            times.insert(t);
        }
    }
    if (counter == 0) return result;

    const std::string path = archive_file_name(folder, local_log_time(now));
    std::error_code ignored;
    // Errors here are ignored; a folder that cannot be made shows up as a failed fopen.
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    // Append mode, so several runs on one day add to the same file.
    File file(std::fopen(path.c_str(), "ab"));
    if (!file) {
        result.file = FileResult::OpenFailed;
        return result;
    }
    const bool written = WriteAll(file.get(), text);
    if (!Finish(std::move(file)) || !written) {
        result.file = FileResult::WriteFailed;
        return result;
    }
    // Reached only after a complete write, so rows are never deleted without their lines on disk.
    for (const LogTime &t : times) {
        data.Execute(store::sql_format(store::sql::kLogDeleteAt, t.year, t.month, t.day, t.hour,
                                      t.minute, t.second));
    }
    result.archived = counter;
    return result;
}

}  // namespace camvoro::shell
