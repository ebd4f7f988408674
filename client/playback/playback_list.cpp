/*
 * Builds a playback window's list from the record table's rows for one camera and day.
 * offered_segments keeps the closed rows whose files open for reading. prepare_playback_list
 * copies each row's times into a PlaybackItem, ends date-crossing rows at midnight and trims
 * overlaps with the row before. day_playback_list chains the search, the filter and the
 * preparation.
 */
#include "playback/playback_list.h"

#include <cstdio>

#include "recording/record_names.h"

namespace camvoro::playback {

std::string PlaybackItem::path() const {
    return recording::join_path(folder, file_name);
}

std::vector<recording::SegmentRow> offered_segments(
    const std::vector<recording::SegmentRow> &rows) {
    std::vector<recording::SegmentRow> out;
    for (const recording::SegmentRow &row : rows) {
        // Open rows have an end year of 0 or less.
        if (row.end.year <= 0) continue;  // still open: its end is unknown
        // The file is only opened to test that it can be read, then closed at once. The "e" mode
        // asks glibc to open it close-on-exec.
        std::FILE *f = std::fopen(recording::join_path(row.folder, row.file_name).c_str(), "rbe");
        if (!f) continue;
        std::fclose(f);
        out.push_back(row);
    }
    return out;
}

std::vector<PlaybackItem> prepare_playback_list(const std::vector<recording::SegmentRow> &rows) {
    std::vector<PlaybackItem> list;
    list.reserve(rows.size());
    for (const recording::SegmentRow &row : rows) {
        PlaybackItem item;
        item.s_year = row.start.year;
        item.s_month = row.start.month;
        item.s_day = row.start.day;
        item.s_hour = row.start.hour;
        item.s_minute = row.start.minute;
        item.s_second = row.start.second;
        item.e_year = row.end.year;
        item.e_month = row.end.month;
        item.e_day = row.end.day;
        item.e_hour = row.end.hour;
        item.e_minute = row.end.minute;
        item.e_second = row.end.second;
        item.file_name = row.file_name;
        item.folder = row.folder;
        item.record_type = row.record_type;
        if (item.e_year != item.s_year || item.e_month != item.s_month ||
            item.e_day != item.s_day) {
            // 24:00:00, that is 86400 seconds into the day, beyond any same-day time.
            item.e_hour = 24;
            item.e_minute = 0;
            item.e_second = 0;
        }
        if (!list.empty()) {
            PlaybackItem &previous = list.back();
            // Only times of day are compared, against the previous item as already trimmed.
            // Example: previous 10:00:00-10:30:00 and next starting 10:20:00 makes the previous
            // one end at 10:20:00.
            if (item.start_of_day() < previous.end_of_day()) {
                // The next item itself keeps its start, so a trimmed previous item may end before
                // it starts when the overlap covers it.
                previous.e_hour = item.s_hour;
                previous.e_minute = item.s_minute;
                previous.e_second = item.s_second;
            }
        }
        list.push_back(std::move(item));
    }
    return list;
}

std::vector<PlaybackItem> day_playback_list(store::CPData &data, int year, int month, int day,
                                            std::string_view mac) {
    return prepare_playback_list(
        offered_segments(recording::segments_of_day(data, year, month, day, mac)));
}

}  // namespace camvoro::playback
