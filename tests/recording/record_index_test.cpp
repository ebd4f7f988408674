// The time index beside a record file: written by the writer, rebuilt by one walk when missing,
// stale or damaged, removed with its segment, and landing on the same frame as a walk.
#include "recording/record_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "recording/record_names.h"
#include "recording/segment_rows.h"
#include "recording_fixture.h"

namespace camvoro::recording {
namespace {

// Writes the record files used by the index tests, with or without asking the writer to keep an
// index.
class RecordIndexTest : public RecordingTest {
  protected:
    // Pictures and sound over several seconds, a clock that goes back once and a gap.
    std::string write(const std::string &name, bool index) {
        const std::string path = (dir() / name).string();
        RecordFileWriter w;
        EXPECT_TRUE(w.create(path, "cam"));
        // keep_index is requested right after create, before any frame is appended.
        if (index) w.keep_index();
        const auto video = video_record(300);
        const auto sound = audio_record();
        // Seconds of day: 103 followed by 102 is the clock going back, and the jump from 104 to
        // 110 is the gap. Each value yields a video frame and an audio frame with the same time.
        const int seconds[] = {100, 100, 101, 101, 101, 103, 102, 102, 104, 110, 110, 111};
        std::uint32_t tick = 1;
        for (int s : seconds) {
            // With s below 3600 the hour is 0, so 100 becomes 00:01:40. The tick grows by 40 for
            // each pair.
            const FrameTime t{2024, 3, 5, s / 3600, s / 60 % 60, s % 60, tick += 40};
            EXPECT_TRUE(w.append(kKindVideo, t, video.data(), video.size()));
            EXPECT_TRUE(w.append(kKindAudio, t, sound.data(), sound.size()));
        }
        EXPECT_TRUE(w.close());
        return path;
    }

    // The offset of the first frame at or after the second, by walking every header.
    static std::optional<std::int64_t> walk_to(const std::string &path, int second) {
        RecordFileReader r;
        EXPECT_TRUE(r.open(path));
        RecordFrame f;
        // Frames are taken in file order. For 102 the walk stops at the 103 frame, not at the 102
        // frames that follow it.
        while (r.skip_frame(f))
            if (f.time.seconds_of_day() >= second) return f.offset;
        return std::nullopt;
    }
};

TEST_F(RecordIndexTest, TheIndexAndTheWalkLandOnTheSameFrame) {
    const std::string path = write("a.record", true);
    const std::optional<RecordIndex> written = read_record_index(path);
    ASSERT_TRUE(written);
    // A freshly written index covers the whole file.
    EXPECT_EQ(written->covered_bytes, static_cast<std::int64_t>(std::filesystem::file_size(path)));
    // Seconds 95 to 115 cover a time before the first frame, the backward step, the gap (105 to
    // 109 land on the 110 frame), and times after the last frame, where both sides give nullopt.
    for (int second = 95; second <= 115; ++second)
        EXPECT_EQ(written->first_at_or_after(second), walk_to(path, second)) << second;

    // A file without an index gets the same one by one walk, stored beside it.
    const std::string bare = write("b.record", false);
    EXPECT_FALSE(std::filesystem::exists(record_index_path(bare)));
    // With no index present, load_record_index walks the file and stores the result, which the
    // read below then finds.
    const std::optional<RecordIndex> built = load_record_index(bare);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->entries, written->entries);
    EXPECT_TRUE(read_record_index(bare));
}

TEST_F(RecordIndexTest, AStaleOrDamagedIndexIsRebuilt) {
    const std::string path = write("a.record", true);
    const RecordIndex good = *read_record_index(path);
    const std::string index = record_index_path(path);
    struct Case {
        const char *what;
        std::function<void()> spoil;
    };
    // The cases run in order on the same files, so each one starts from the index rebuilt by the
    // case before it.
    const Case cases[] = {
        {"the file grew after the index was written",
         [&] { std::ofstream(path, std::ios::app | std::ios::binary) << "half a frame"; }},
        {"the index was cut short",
         [&] { std::filesystem::resize_file(index, std::filesystem::file_size(index) - 5); }},
        {"the index is not one", [&] { std::ofstream(index, std::ios::binary) << "garbage!"; }},
        {"the index is missing", [&] { std::filesystem::remove(index); }},
    };
    for (const Case &c : cases) {
        c.spoil();
        // After each spoiling, read_record_index rejects the index and load_record_index rebuilds
        // entries equal to the originals.
        EXPECT_FALSE(read_record_index(path)) << c.what;
        const std::optional<RecordIndex> again = load_record_index(path);
        ASSERT_TRUE(again) << c.what;
        EXPECT_EQ(again->entries, good.entries) << c.what;
        // In the first case covered_bytes is the grown file size, even though the appended text
        // adds no entry.
        EXPECT_EQ(again->covered_bytes, static_cast<std::int64_t>(std::filesystem::file_size(path)))
            << c.what;
        EXPECT_TRUE(read_record_index(path)) << c.what;
    }
    // A record file that does not exist yields no index.
    EXPECT_FALSE(load_record_index((dir() / "missing.record").string()));
}

TEST_F(RecordIndexTest, DeletingASegmentRemovesItsIndex) {
    // The file name carries the same time as the row's start fields.
    const std::string path = write("h-20240305000140000.record", true);
    SegmentRow row;
    row.file_name = "h-20240305000140000.record";
    row.folder = dir().string();
    row.mac = "00A1";
    row.start = {2024, 3, 5, 0, 1, 40, 0};
    row.end = {2024, 3, 5, 0, 1, 51, 0};
    ASSERT_TRUE(insert_segment_row(data(), row));
    ASSERT_TRUE(std::filesystem::exists(record_index_path(path)));
    // delete_segment removes both the record file and the index written beside it.
    ASSERT_TRUE(delete_segment(data(), row));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(record_index_path(path)));
}

}  // namespace
}  // namespace camvoro::recording
