// The record table: one row per record file segment, inserted with its first frame and closed
// (end fields set) when the segment ends. A row whose end year is 0 was never closed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "recording/record_file.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::recording {

struct SegmentRow {
    std::string file_name;
    std::string folder;  // the path column
    std::string mac;
    int record_type = 0;
    FrameTime start;  // tick unused
    FrameTime end;    // all 0 while open
};

bool insert_segment_row(store::CPData &data, const SegmentRow &row);
bool close_segment_row(store::CPData &data, std::string_view file_name, const FrameTime &end);

// Closes every row a crash left open: its file is walked to the last complete frame and the
// row's end is that frame's time (the start when the file holds no complete frame). Returns the
// number of rows repaired. A half-written last frame stays in the file; readers stop before it.
std::size_t repair_unclosed_segments(store::CPData &data);

// Closed segments of a folder, oldest first.
std::vector<SegmentRow> closed_segments_in(store::CPData &data, std::string_view folder,
                                           std::size_t limit);
// Every row of a camera whose file name carries the date, open ones included, in the order the
// database returns them (the order they were inserted, which is recording order).
std::vector<SegmentRow> segments_of_day(store::CPData &data, int year, int month, int day,
                                        std::string_view mac);
// Deletes a segment's file and row. False when the row could not be deleted.
bool delete_segment(store::CPData &data, const SegmentRow &row);

}  // namespace camvoro::recording
