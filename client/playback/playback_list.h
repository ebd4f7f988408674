// A playback window's list: the closed segments of one camera and one day, in recording order,
// prepared so that consecutive segments do not overlap and a segment running past midnight ends
// at 24:00:00.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "recording/segment_rows.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::playback {

struct PlaybackItem {
    int s_year = 0, s_month = 0, s_day = 0, s_hour = 0, s_minute = 0, s_second = 0;
    int e_year = 0, e_month = 0, e_day = 0, e_hour = 0, e_minute = 0, e_second = 0;
    std::string file_name;
    std::string folder;
    int record_type = 0;

    int start_of_day() const { return s_hour * 3600 + s_minute * 60 + s_second; }
    int end_of_day() const { return e_hour * 3600 + e_minute * 60 + e_second; }
    std::string path() const;
    bool operator==(const PlaybackItem &) const = default;
};

// The rows a day's search keeps: closed (end year above 0, repaired rows included) and with a
// file that can be opened for reading, in the order given.
std::vector<recording::SegmentRow> offered_segments(const std::vector<recording::SegmentRow> &rows);

// The player's list from offered rows: a row whose end date differs from its start date ends at
// 24:00:00, and from the second row on a row that starts before the previous one ends cuts the
// previous one's end to its own start, so that no time plays twice.
std::vector<PlaybackItem> prepare_playback_list(const std::vector<recording::SegmentRow> &rows);

// Both steps for one camera and one day, from the record table.
std::vector<PlaybackItem> day_playback_list(store::CPData &data, int year, int month, int day,
                                            std::string_view mac);

}  // namespace camvoro::playback
