/*
 * Reads and writes the record table through CPData. Each statement is built by formatting SQL text
 * with quoted strings. Selected rows become SegmentRow values through one helper that stops at a
 * caller's limit. Rows are closed and deleted by file name. Repair walks the record file of each
 * unclosed row to find its end time.
 */
#include "recording/segment_rows.h"

#include <unistd.h>

#include "recording/record_index.h"
#include "recording/record_names.h"
#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::recording {

namespace {

SegmentRow row_of(const store::CRowSet &rows) {
    SegmentRow r;
    r.file_name = rows.get_text("filename");
    r.folder = rows.get_text("path");
    r.mac = rows.get_text("mac");
    r.record_type = rows.get_long("recordtype");
    // The seventh field, the tick, is filled with 0 because the table stores times only to the
    // second.
    r.start = {rows.get_long("sYear"),
               rows.get_long("sMonth"),
               rows.get_long("sDay"),
               rows.get_long("sHour"),
               rows.get_long("sMinu"),
               rows.get_long("sSecond"),
               0};
    r.end = {rows.get_long("eYear"),
             rows.get_long("eMonth"),
             rows.get_long("eDay"),
             rows.get_long("eHour"),
             rows.get_long("eMinu"),
             rows.get_long("eSecond"),
             0};
    return r;
}

std::vector<SegmentRow> select_rows(store::CPData &data, const std::string &sql,
                                    std::size_t limit) {
    std::vector<SegmentRow> out;
    store::CRowSet rows;
    // A failed select returns an empty vector, which callers cannot tell apart from a table with
    // no matching rows.
    if (!data.Select(rows, sql)) return out;
    // Callers that pass static_cast<std::size_t>(-1) get every row, since no vector can reach that
    // size.
    while (!rows.is_eof() && out.size() < limit) {
        out.push_back(row_of(rows));
        rows.move_next();
    }
    return out;
}

}  // namespace

bool insert_segment_row(store::CPData &data, const SegmentRow &r) {
    return data.Execute(store::sql_format(
        store::sql::kRecordInsert, store::sql_quote(r.file_name).c_str(), r.start.year,
        r.start.month, r.start.day, r.start.hour, r.start.minute, r.start.second, r.end.year,
        r.end.month, r.end.day, r.end.hour, r.end.minute, r.end.second, r.record_type,
        store::sql_quote(r.folder).c_str(), store::sql_quote(r.mac).c_str()));
}

bool close_segment_row(store::CPData &data, std::string_view file_name, const FrameTime &e) {
    return data.Execute(store::sql_format(store::sql::kRecordClose, e.year, e.month, e.day, e.hour,
                                          e.minute, e.second, store::sql_quote(file_name).c_str()));
}

std::size_t repair_unclosed_segments(store::CPData &data) {
    const std::vector<SegmentRow> open =
        select_rows(data, store::sql::kRecordSelectUnclosed, static_cast<std::size_t>(-1));
    std::size_t repaired = 0;
    for (const SegmentRow &row : open) {
        const RecordFileSummary s = walk_record_file(join_path(row.folder, row.file_name));
        // When the file holds no complete frame, the row is closed at its start time and becomes a
        // zero-length segment.
        const FrameTime end = s.last ? *s.last : row.start;
        // A row whose update fails is not counted and stays open, so the next repair walks its
        // file again.
        if (close_segment_row(data, row.file_name, end)) ++repaired;
    }
    return repaired;
}

std::vector<SegmentRow> closed_segments_in(store::CPData &data, std::string_view folder,
                                           std::size_t limit) {
    return select_rows(data,
                       store::sql_format(store::sql::kRecordSelectClosedInFolder,
                                         store::sql_quote(folder).c_str()),
                       limit);
}

std::vector<SegmentRow> segments_of_day(store::CPData &data, int year, int month, int day,
                                        std::string_view mac) {
    return select_rows(data,
                       store::sql_format(store::sql::kRecordSelectByDate, year, month, day,
                                         store::sql_quote(mac).c_str()),
                       static_cast<std::size_t>(-1));
}

bool delete_segment(store::CPData &data, const SegmentRow &row) {
    const std::string path = join_path(row.folder, row.file_name);
    ::unlink(path.c_str());
    ::unlink(record_index_path(path).c_str());
    // The row is matched on both file name and folder.
    return data.Execute(store::sql_format(store::sql::kRecordDelete,
                                          store::sql_quote(row.file_name).c_str(),
                                          store::sql_quote(row.folder).c_str()));
}

}  // namespace camvoro::recording
