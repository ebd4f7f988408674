// A window's list: which rows of a day are offered, and how they are cut so no time plays twice.
#include "playback/playback_list.h"

#include <gtest/gtest.h>

#include "playback_files.h"
#include "recording/record_names.h"
#include "recording/segment_rows.h"
#include "recording_fixture.h"

namespace camvoro::playback {
namespace {

using recording::SegmentRow;

// Builds a row whose start is always on day 5; an end_day of 6 makes the row run past midnight.
// Ticks are 0, and the folder and mac are defaults that add overrides.
SegmentRow row(const std::string &name, int sh, int sm, int ss, int eh, int em, int es,
               int end_day = 5) {
    SegmentRow r;
    r.file_name = name;
    r.folder = "/x";
    r.mac = "00A1";
    r.start = {2024, 3, 5, sh, sm, ss, 0};
    r.end = {2024, 3, end_day, eh, em, es, 0};
    return r;
}

// Joins each item's end as HH:MM:SS with single spaces, such as "01:20:00 02:00:00"; an empty list
// gives an empty string.
std::string ends(const std::vector<PlaybackItem> &list) {
    std::string out;
    for (const PlaybackItem &i : list) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%.2d:%.2d:%.2d", out.empty() ? "" : " ", i.e_hour,
                      i.e_minute, i.e_second);
        out += text;
    }
    return out;
}

TEST(PlaybackList, OverlapsAreCutFromTheSecondRowOnAndMidnightRowsEndAt24) {
    struct Case {
        const char *what;
        std::vector<SegmentRow> rows;
        const char *ends;
    };
    // Each earlier row ends where the next one starts when they overlap: a's 01:30:00 end becomes
    // b's 01:20:00 start. An end on day 6 shows as 24:00:00 unless a later row cuts it.
    const Case cases[] = {
        {"the first two rows overlap",
         {row("a", 1, 0, 0, 1, 30, 0), row("b", 1, 20, 0, 2, 0, 0)},
         "01:20:00 02:00:00"},
        {"a later pair overlaps",
         {row("a", 1, 0, 0, 1, 10, 0), row("b", 1, 20, 0, 2, 0, 0), row("c", 1, 59, 59, 3, 0, 0)},
         "01:10:00 01:59:59 03:00:00"},
        {"rows that touch or leave gaps stay as they are",
         {row("a", 1, 0, 0, 1, 10, 0), row("b", 1, 10, 0, 2, 0, 0), row("c", 5, 0, 0, 6, 0, 0)},
         "01:10:00 02:00:00 06:00:00"},
        {"a row past midnight ends at 24:00:00",
         {row("a", 22, 0, 0, 23, 0, 0), row("b", 23, 0, 0, 0, 30, 0, 6)},
         "23:00:00 24:00:00"},
        {"a row after a midnight row cuts it",
         {row("a", 23, 0, 0, 0, 30, 0, 6), row("b", 23, 30, 0, 23, 40, 0)},
         "23:30:00 23:40:00"},
        {"nothing", {}, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(ends(prepare_playback_list(c.rows)), c.ends) << c.what;
}

class DayList : public recording::RecordingTest {};

TEST_F(DayList, OnlyClosedRowsWithAFileAreOfferedRepairedOnesIncluded) {
    const std::string folder = dir().string();
    // An end_year of 0 clears the whole end, leaving the row open, and file false writes no record
    // file. Otherwise the file holds three pictures 40 ms apart from sh:00:00.
    auto add = [&](const std::string &name, int sh, int eh, int end_year, bool file,
                   const std::string &mac = "00A1") {
        SegmentRow r = row(name, sh, 0, 0, eh, 0, 0);
        r.folder = folder;
        r.mac = mac;
        r.end.year = end_year;
        if (end_year == 0) r.end = {};
        if (file)
            playback::testing::write_record_file(
                recording::join_path(folder, name), "cam",
                playback::testing::pictures_from(sh, 0, 0, 3, 40, 100));
        ASSERT_TRUE(recording::insert_segment_row(data(), r));
    };
    add("h-20240305010000000.record", 1, 2, 2024, true);
    add("h-20240305030000000.record", 3, 4, 0, true);             // still recording: never offered
    add("h-20240305050000000.record", 5, 6, 2024, false);         // file gone
    add("h-20240305070000000.record", 7, 8, 2024, true, "00B2");  // another camera
    add("h-20240306010000000.record", 1, 2, 2024, true);          // another day
    add("h-20240305090000000.record", 9, 10, 2024, true);

    std::vector<std::string> names;
    for (const PlaybackItem &i : day_playback_list(data(), 2024, 3, 5, "00A1"))
        names.push_back(i.file_name);
    EXPECT_EQ(names, (std::vector<std::string>{"h-20240305010000000.record",
                                               "h-20240305090000000.record"}));

    // A crash left the 03:00 row open; once repaired it is offered like any closed one, its end
    // being its last frame's time.
    ASSERT_EQ(recording::repair_unclosed_segments(data()), 1u);
    const std::vector<PlaybackItem> list = day_playback_list(data(), 2024, 3, 5, "00A1");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].file_name, "h-20240305030000000.record");
    // The three pictures fall at 0, 40 and 80 ms, all within 03:00:00, so the repaired end is 3 *
    // 3600 = 10800 seconds.
    EXPECT_EQ(list[1].end_of_day(), 3 * 3600);
    // No row starts on day 7, so the list is empty.
    EXPECT_TRUE(day_playback_list(data(), 2024, 3, 7, "00A1").empty());
}

}  // namespace
}  // namespace camvoro::playback
