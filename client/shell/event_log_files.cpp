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
    const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    return std::fclose(file.release()) == 0 && flushed;
}

int Number(const store::CRowSet &rows, const char *column) {
    return std::atoi(rows.GetText(column).c_str());
}

}  // namespace

QString ExportFileName(const QString &chosen) {
    if (chosen.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) return chosen;
    return chosen + QLatin1String(".txt");
}

std::string ExportLine(const EventLine &l) {
    return l.address + "--" + l.user + "--" + l.event + "--" + l.time + "--" + l.remark + "\r\n";
}

FileResult WriteExportFile(const QString &path, const std::vector<EventLine> &lines) {
    File file(std::fopen(QFile::encodeName(path).constData(), "wb"));
    if (!file) return FileResult::OpenFailed;
    bool ok = true;
    for (const EventLine &l : lines) ok = ok && WriteAll(file.get(), ExportLine(l));
    return Finish(std::move(file)) && ok ? FileResult::Ok : FileResult::WriteFailed;
}

std::string ArchiveFileName(const std::string &folder, const LogTime &today) {
    std::string name = folder;
    if (!name.empty() && name.back() != '/' && name.back() != '\\') name += '/';
    char day[32];
    std::snprintf(day, sizeof day, "%.4d-%.2d-%.2d.txt", today.year, today.month, today.day);
    return name + day;
}

ArchiveResult ArchiveOldLog(store::CPData &data, const std::string &folder,
                            std::time_t limit_seconds, std::time_t now) {
    ArchiveResult result;
    std::string text;
    std::set<LogTime> times;
    int counter = 0;
    {
        store::CRowSet rows;
        if (!data.Select(rows, store::sql::kLogSelectAll)) return result;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            const LogTime t{Number(rows, "year"), Number(rows, "month"),  Number(rows, "day"),
                            Number(rows, "hour"), Number(rows, "minute"), Number(rows, "second")};
            if (now - ToTimeT(t) < limit_seconds) continue;
            ++counter;
            char number[16];
            std::snprintf(number, sizeof number, "%d", counter);
            text += std::string(number) + " : " + rows.GetText("ip") + "--" + rows.GetText("user") +
                    "--" + rows.GetText("event") + "--" + ArchiveTimeText(t) + "  \r\n";
            times.insert(t);
        }
    }
    if (counter == 0) return result;

    const std::string path = ArchiveFileName(folder, LocalLogTime(now));
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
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
    for (const LogTime &t : times) {
        data.Execute(store::SqlFormat(store::sql::kLogDeleteAt, t.year, t.month, t.day, t.hour,
                                      t.minute, t.second));
    }
    result.archived = counter;
    return result;
}

}  // namespace camvoro::shell
