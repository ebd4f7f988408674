// The reader thread: what it hands on, how it paces, and how it answers its messages.
#include "playback/player.h"

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

#include "playback/pacing.h"
#include "playback_files.h"
#include "recording_fixture.h"
#include "support/playback_doubles.h"

namespace camvoro::playback {
namespace {

using testing::CollectingSink;
using testing::FakePlayerClock;
using testing::FrameMade;
using testing::pictures_from;
using testing::write_record_file;
using Lines = std::vector<std::string>;

// Each test gets a fresh temporary directory: item() writes record files into it, and play() runs
// a Player over them with the fake clock until the sink reports Ended, then returns the sink's
// log.
class PlayerTest : public ::testing::Test {
  protected:
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer. The
    // ASSERT stops the test before its body runs if no directory could be made.
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "camvoro-playback-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload does not throw, so a directory that is already gone or only
        // partly removed does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Writes a file and returns its item, from `start` to `end` (h, m, s).
    PlaybackItem item(const std::string &name, const std::vector<FrameMade> &frames,
                      std::array<int, 3> start, std::array<int, 3> end) {
        write_record_file((dir_ / name).string(), "cam", frames);
        // Every item gets the same calendar day, so items differ only in their start and end times
        // of day.
        PlaybackItem i;
        i.s_year = i.e_year = 2024;
        i.s_month = i.e_month = 3;
        i.s_day = i.e_day = 5;
        i.s_hour = start[0];
        i.s_minute = start[1];
        i.s_second = start[2];
        i.e_hour = end[0];
        i.e_minute = end[1];
        i.e_second = end[2];
        i.file_name = name;
        // file_name is relative to folder, which is the fixture directory the file was written
        // into.
        i.folder = dir_.string();
        return i;
    }

    // Plays the list to its end with the fake clock and returns the log.
    Lines play(std::vector<PlaybackItem> list, std::function<void(Player &, int)> hook = {}) {
        CollectingSink sink;
        FakePlayerClock clock(sink);
        // No wall clock is given here, unlike the capture test, which passes one.
        PlayerOptions options{dir_.string(), nullptr};
        // The seek test switches this per case to play with the time index or with a walk over the
        // frame headers.
        options.use_index = use_index_;
        Player player(std::move(list), sink, clock, options);
        // The hook gets the picture count n from the sink. player is captured by reference and
        // lives until play returns, after stop().
        if (hook) sink.on_picture = [&](int n) { hook(player, n); };
        player.start();
        // EXPECT rather than ASSERT, so that stop() still runs and the log is still returned when
        // Ended never arrived.
        EXPECT_TRUE(sink.wait_for(PlayerState::Ended));
        player.stop();
        EXPECT_FALSE(player.playing());
        return sink.log();
    }

    std::filesystem::path dir_;
    bool use_index_ = true;
};

// Keeps the log lines that start with any of the prefixes, in log order. The break stops a line
// that matches several prefixes from being added twice; for example {"pic","pos"} over "pic a",
// "wait 1", "pos 1" keeps the first and the third.
Lines only(const Lines &log, const std::vector<std::string> &prefixes) {
    Lines out;
    for (const std::string &l : log)
        for (const std::string &p : prefixes)
            if (l.starts_with(p)) {
                out.push_back(l);
                break;
            }
    return out;
}

// Each wait follows its frame and is that frame's tick minus the previous counted tick, or 1 for
// the first frame of a file: 1040-1000 gives 40 for the sound and 1080-1040 gives 40 for the bad
// picture. The picture at 1120 waits 20, measured from the wrong-length sound at 1100 and not from
// the oversized picture at 1110.
TEST_F(PlayerTest, FilesPlayInOrderPacedByTheirTicksDamagedFramesPassedOver) {
    // File 1: a picture, sound, a picture that does not decode, sound of the wrong length, a
    // picture announcing more than the buffer, a picture, and one past the row's end.
    auto one = item("one.record",
                    {{'v', 1, 0, 0, 1000},
                     {'a', 1, 0, 0, 1040},
                     {'x', 1, 0, 0, 1080},
                     {'w', 1, 0, 1, 1100},
                     {'o', 1, 0, 1, 1110},
                     {'v', 1, 0, 1, 1120},
                     {'v', 1, 0, 3, 1200}},
                    {1, 0, 0}, {1, 0, 2});
    // File 2 only holds its header; file 3 plays.
    auto two = item("two.record", {}, {2, 0, 0}, {2, 0, 1});
    // Cutting 10 bytes from the end leaves the frames at ticks 50 and 90, and the log shows only
    // those two.
    auto three = item("three.record", {{'v', 3, 0, 0, 50}, {'v', 3, 0, 0, 90}, {'v', 3, 0, 0, 130}},
                      {3, 0, 0}, {3, 1, 0});
    // File 3's last picture was cut short by a crash: it plays up to the frame before.
    std::filesystem::resize_file(dir_ / "three.record",
                                 std::filesystem::file_size(dir_ / "three.record") - 10);
    const Lines log = play({one, two, three});
    EXPECT_EQ(log, (Lines{"state playing", "pic 01:00:00 1000", "pos 1.0000", "wait 1", "snd 320",
                          "wait 40", "bad 01:00:00", "wait 40",
                          // the sound of the wrong length is neither played nor paced (its tick
                          // counts), the oversized picture is passed over
                          "pic 01:00:01 1120", "pos 1.0003", "wait 20",
                          // 01:00:03 is past the row's end: the next file starts afresh
                          "pic 03:00:00 50", "pos 3.0000", "wait 1", "pic 03:00:00 90",
                          "pos 3.0000", "wait 40", "pos -1.0000", "state ended"}));
}

// Delays that are negative or above 5000 ms restart pacing with a wait of 1. The wrapped tick
// gives 1 even though the unsigned difference is 40, and after it 49-9 paces normally as 40.
// 6000-49 is too large, and 11000-6000 = 5000 is the largest delay still kept.
TEST_F(PlayerTest, AWrappedOrJumpingTickIsPacedLikeAFirstFrame) {
    const std::uint32_t near_wrap = 0xffffffffu - 30;
    auto a = item("a.record",
                  {{'v', 1, 0, 0, near_wrap},
                   {'v', 1, 0, 0, 9},       // wrapped: 40 ms later in truth
                   {'v', 1, 0, 0, 49},      // 40
                   {'v', 1, 0, 0, 6000},    // a jump of more than 5 s
                   {'v', 1, 0, 0, 11000},   // 5 s exactly is a recorded gap
                   {'v', 1, 0, 0, 10000}},  // backwards
                  {1, 0, 0}, {2, 0, 0});
    EXPECT_EQ(only(play({a}), {"wait"}),
              (Lines{"wait 1", "wait 1", "wait 40", "wait 1", "wait 5000", "wait 1"}));
    // The delay is scaled by two to the power of minus the speed and truncated: 40 ms at speed -4
    // gives 40*16 = 640, at speed 4 it gives 40/16 = 2.5, kept as 2, and 1 ms at speed 1 gives
    // 0.5, kept as 0.
    EXPECT_EQ(recorded_delay_ms(std::nullopt, 5, 0), std::nullopt);
    EXPECT_EQ(recorded_delay_ms(100, 140, -4), 640);
    EXPECT_EQ(recorded_delay_ms(100, 140, 4), 2);
    EXPECT_EQ(recorded_delay_ms(100, 101, 1), 0);  // truncated
}

// The last wait follows from the 40-tick spacing: 40/16 = 2.5 becomes 2 at x16, and 40*16 = 640 at
// x1/16.
TEST_F(PlayerTest, SpeedStopsAt16And1Over16AndTheCaptionSaysSo) {
    auto a = item("a.record", pictures_from(1, 0, 0, 14, 40, 1000), {1, 0, 0}, {2, 0, 0});
    struct Case {
        PlayerMessage message;
        const char *caption;
        const char *last_wait;
    };
    // The captions are padded so that "x1", "x2" and "x16" end in two spaces and line up with the
    // five characters of "x1/16".
    for (const Case &c : {Case{PlayerMessage::Faster, "cam      x16  ", "wait 2"},
                          Case{PlayerMessage::Slower, "cam      x1/16", "wait 640"}}) {
        CollectingSink sink;
        FakePlayerClock clock(sink);
        Player player({a}, sink, clock);
        sink.on_picture = [&](int n) {
            if (n == 0)
                for (int i = 0; i < 6; ++i) player.post(c.message);  // one more than the limit
        };
        player.start();
        ASSERT_TRUE(sink.wait_for(PlayerState::Ended));
        const auto pictures = sink.pictures();
        // The speed changes only the waits: all 14 pictures are shown at either limit.
        ASSERT_EQ(pictures.size(), 14u);
        EXPECT_EQ(pictures.front().speed_line, "cam      x1  ");
        EXPECT_EQ(pictures.back().speed_line, c.caption);
        // All 14 pictures are stamped 01:00:00, so the time line of the last one matches that of
        // the first.
        EXPECT_EQ(pictures.back().time_line, "2024-03-05 01:00:00 ");
        EXPECT_EQ(sink.lines_starting("wait").back(), c.last_wait);
    }
    EXPECT_EQ(speed_caption("cam", -1), "cam      x1/2");
    EXPECT_EQ(speed_caption("cam", 1), "cam      x2  ");
}

TEST_F(PlayerTest, PauseWaitsOnTheQueueAndResumeSkipsTheRecordedGap) {
    auto a = item("a.record", pictures_from(1, 0, 0, 6, 40, 1000), {1, 0, 0}, {2, 0, 0});
    CollectingSink sink;
    FakePlayerClock clock(sink);
    Player player({a}, sink, clock);
    // -1 shows whether the hook ran at all; the pausing toggle is expected to return 1.
    int paused_result = -1;
    sink.on_picture = [&](int n) {
        if (n == 2) paused_result = player.toggle_pause();
    };
    // Called before start(), toggle_pause returns 0 and starts the reader.
    EXPECT_EQ(player.toggle_pause(), 0);  // starts
    ASSERT_TRUE(sink.wait_for(PlayerState::Paused));
    EXPECT_EQ(paused_result, 1);
    EXPECT_TRUE(player.paused());
    // The pause was asked for inside the third picture (n == 2), so exactly three pictures came
    // before it.
    EXPECT_EQ(sink.lines_starting("pic").size(), 3u);
    // A speed change while paused is carried out; playing waits for the resume.
    ASSERT_TRUE(player.post(PlayerMessage::Faster));
    EXPECT_EQ(player.toggle_pause(), 0);
    ASSERT_TRUE(sink.wait_for(PlayerState::Ended));
    const Lines log = only(sink.log(), {"pic", "wait", "state"});
    // After the resume the speed is x2, so the 40-tick steps are paced as 20 ms, and the first
    // picture after the resume waits 1.
    const Lines expected = {"state playing",
                            "pic 01:00:00 1000",
                            "wait 1",
                            "pic 01:00:00 1040",
                            "wait 40",
                            "pic 01:00:00 1080",
                            "wait 40",
                            "state paused",
                            "state playing",
                            "pic 01:00:00 1120",
                            "wait 1",  // no recorded gap after a resume
                            "pic 01:00:00 1160",
                            "wait 20",
                            "pic 01:00:00 1200",
                            "wait 20",
                            "state ended"};
    EXPECT_EQ(log, expected);
}

// Ticks are hour*100000 + s*40, so they rise within each file and from one file to the next. The
// seek is posted while the first picture is being shown, so 01:00:00 always comes first and is
// removed before comparing.
TEST_F(PlayerTest, SeekLandsInsideBetweenPastTheLastAndOverDeletedFiles) {
    // 01:00:00 - 01:00:09 one picture a second; 02:00:00 - 02:00:02; 03:00:00 - 03:00:01.
    auto pictures = [](int hour, int count) {
        std::vector<FrameMade> out;
        for (int s = 0; s < count; ++s)
            out.push_back({'v', hour, 0, s, static_cast<std::uint32_t>(hour * 100000 + s * 40)});
        return out;
    };
    struct Case {
        const char *what;
        std::array<int, 3> to;
        bool delete_two;
        Lines pictures;  // after the first
    };
    const Case cases[] = {
        {"inside: the frame after the first at or after the time",
         {1, 0, 5},
         false,
         {"pic 01:00:06", "pic 01:00:07", "pic 01:00:08", "pic 01:00:09", "pic 02:00:00",
          "pic 02:00:01", "pic 02:00:02", "pic 03:00:00", "pic 03:00:01"}},
        {"between two recordings: the later one from its start",
         {1, 30, 0},
         false,
         {"pic 02:00:00", "pic 02:00:01", "pic 02:00:02", "pic 03:00:00", "pic 03:00:01"}},
        {"into a deleted file: it is skipped", {2, 0, 1}, true, {"pic 03:00:00", "pic 03:00:01"}},
        {"after the last recording: playback ends", {4, 0, 0}, false, {}},
    };
    // With the time index beside each file (built on the first seek) and with a walk over
    // every frame header: both land on the same frame.
    for (bool use_index : {true, false})
        for (const Case &c : cases) {
            // Each run starts from an empty directory, so no index file from an earlier run is
            // reused and a file removed by the previous case is written again.
            std::filesystem::remove_all(dir_);
            std::filesystem::create_directory(dir_);
            auto one = item("one.record", pictures(1, 10), {1, 0, 0}, {1, 0, 9});
            auto two = item("two.record", pictures(2, 3), {2, 0, 0}, {2, 0, 2});
            auto three = item("three.record", pictures(3, 2), {3, 0, 0}, {3, 0, 1});
            use_index_ = use_index;
            if (c.delete_two) std::filesystem::remove(dir_ / "two.record");
            const Lines log = play({one, two, three}, [&](Player &p, int n) {
                if (n == 0) p.seek(c.to[0], c.to[1], c.to[2]);
            });
            Lines shown;
            // The first 12 characters are "pic " plus HH:MM:SS, so the tick is dropped and runs
            // with the index and with the walk compare alike.
            for (const std::string &l : only(log, {"pic"})) shown.push_back(l.substr(0, 12));
            ASSERT_FALSE(shown.empty()) << c.what << (use_index ? " (index)" : " (walk)");
            EXPECT_EQ(shown.front(), "pic 01:00:00")
                << c.what << (use_index ? " (index)" : " (walk)");
            shown.erase(shown.begin());
            EXPECT_EQ(shown, c.pictures) << c.what << (use_index ? " (index)" : " (walk)");
            EXPECT_EQ(log.back(), "state ended") << c.what << (use_index ? " (index)" : " (walk)");
            // Only the seek to 01:00:05 lands inside one.record. The case at 01:30:00 has minute
            // 30 and is excluded.
            if (use_index && c.to[0] == 1 && c.to[1] == 0) {  // a seek inside a file
                EXPECT_TRUE(std::filesystem::exists(dir_ / "one.record.idx")) << c.what;
            }
            // The first frame after a seek is paced afresh.
            if (!c.pictures.empty()) {
                // waits[0] belongs to the first picture and waits[1] to the first picture after
                // the seek. The case that ends the playback has no such picture and is skipped.
                const Lines waits = only(log, {"wait"});
                EXPECT_EQ(waits.at(1), "wait 1") << c.what << (use_index ? " (index)" : " (walk)");
            }
        }
}

TEST_F(PlayerTest, StopEndsAWaitingOrPausedReaderAtOnce) {
    // Five seconds between pictures: a stop must not wait them out.
    auto a = item("a.record", {{'v', 1, 0, 0, 1000}, {'v', 1, 0, 0, 1040}, {'v', 1, 0, 5, 6040}},
                  {1, 0, 0}, {2, 0, 0});
    // A real clock is used here, so a stop that waited out the 5 s gap would show in the run time.
    // The second pass also pauses during the second picture before stopping.
    for (bool pause : {false, true}) {
        CollectingSink sink;
        SteadyPlayerClock clock;
        Player player({a}, sink, clock);
        std::mutex lock;
        std::condition_variable shown;
        int pictures = 0;  // guarded by lock
        sink.on_picture = [&](int n) {
            // The post is made before the lock is taken, so lock is never held while calling into
            // the player.
            if (n == 1 && pause) player.post(PlayerMessage::Pause);
            std::lock_guard g(lock);
            ++pictures;
            shown.notify_all();
        };
        player.start();
        {
            std::unique_lock g(lock);
            // The predicate covers a notify that came before the wait began. After 20 s without
            // two pictures, the ASSERT fails.
            ASSERT_TRUE(shown.wait_for(g, std::chrono::seconds(20), [&] { return pictures >= 2; }));
        }
        if (pause) {
            ASSERT_TRUE(sink.wait_for(PlayerState::Paused));
        }
        player.stop();
        EXPECT_FALSE(player.playing());
        const Lines log = sink.log();
        EXPECT_EQ(log.back(), "state ended");
        EXPECT_EQ(sink.lines_starting("pic").size(), 2u);
        // Even a stopped reader reports the end position and the ended state last, and the 5
        // s-late third picture is never shown.
        EXPECT_EQ(sink.lines_starting("pos").back(), "pos -1.0000");
    }
}

// The third picture is read after the capture is taken, so the captured bytes must be the second
// picture's.
TEST_F(PlayerTest, CaptureWritesTheLastPictureEvenAfterSound) {
    auto a = item("a.record",
                  {{'v', 1, 0, 0, 1000, 0x11},
                   {'v', 1, 0, 0, 1040, 0x22},
                   {'a', 1, 0, 0, 1050},
                   {'v', 1, 0, 0, 1080, 0x33}},
                  {1, 0, 0}, {2, 0, 0});
    CollectingSink sink;
    FakePlayerClock clock(sink);
    const recording::SystemClock wall;
    // Unlike play(), this player is given a wall clock in its options.
    Player player({a}, sink, clock, {dir_.string(), &wall});
    sink.on_picture = [&](int n) {
        if (n == 1) {
            // One message is taken per frame: the capture comes after the sound was read.
            player.post(PlayerMessage::ReverseHeld);
            player.post(PlayerMessage::Capture);
        }
    };
    player.start();
    ASSERT_TRUE(sink.wait_for(PlayerState::Ended));
    ASSERT_EQ(sink.lines_starting("capture"), Lines{"capture OK"});
    const std::string path = sink.captures().at(0);
    // The path is expected to contain the camera name that was given to write_record_file.
    EXPECT_NE(path.find("//cam-"), std::string::npos) << path;
    auto expected = recording::video_record(40, 0, 0x22);
    // The first 13 bytes of the built record are dropped: the capture is expected to hold only the
    // rest of the second picture's record.
    expected.erase(expected.begin(), expected.begin() + 13);
    EXPECT_EQ(recording::file_bytes(path), expected);
}

TEST_F(PlayerTest, NothingToPlayEndsAtOnce) {
    // The file is written first so that the item itself is valid, and then removed so that only
    // the file is missing.
    auto gone = item("gone.record", pictures_from(1, 0, 0, 2, 40, 1), {1, 0, 0}, {2, 0, 0});
    std::filesystem::remove(dir_ / "gone.record");
    // An empty list and a list whose only file is missing log the same two lines and nothing else.
    EXPECT_EQ(play({}), (Lines{"pos -1.0000", "state ended"}));
    EXPECT_EQ(play({gone}), (Lines{"pos -1.0000", "state ended"}));
}

}  // namespace
}  // namespace camvoro::playback
