/*
 * Drives one live channel against a simulated camera and checks that manual, alarm and plan
 * recordings reach the record table, the record files and the report. A temporary folder holds a
 * copy of the delivered database and the recordings. The recorder, the ChannelRecorder that wraps
 * it and the channel share that database and the system clock. Recording only starts once the
 * channel is linked and showing video. Each phase waits on the channel's handles, the recorder's
 * frame count or the table before going on.
 */
#include "live/channel_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "camsim.h"
#include "jpeg_fixtures.h"
#include "live/channel_audio.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "recording/record_file.h"
#include "recording/storage_manager.h"
#include "store/cpdata.h"
#include "store/row_set.h"
#include "support/live_doubles.h"
#include "support/recording_doubles.h"

namespace camvoro::live {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Polls pred through the simulated camera's waiter for at most ten seconds; the result is false if
// pred never became true in that time.
bool eventually(const std::function<bool()> &pred) {
    return camsim::Camera::wait_until(pred, 10s);
}

// Flattens the record table into strings sorted by record type, so a whole table can be compared
// with one vector.
std::vector<std::string> record_rows(store::CPData &data) {
    std::vector<std::string> out;
    store::CRowSet rows;
    EXPECT_TRUE(data.Select(rows, "select * from record order by [recordtype]"));
    for (; !rows.is_eof(); rows.move_next()) {
        // Each row becomes type|mac|state, where a non-zero eYear counts as closed; the ended plan
        // recording reads 3|00:11:22:33:44:55|closed.
        out.push_back(rows.get_text("recordtype") + "|" + rows.get_text("mac") + "|" +
                      (rows.get_long("eYear") != 0 ? "closed" : "open"));
    }
    return out;
}

// The device list's record button and the camera's alarms record through the live channel, and
// the channel's recording handles (which the window's marks show) follow the recordings.
TEST(ChannelRecorder, TheRecordButtonAndAlarmsRecordTheWindowsCamera) {
    testing::ensure_app();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern names the created folder
    // afterwards; a null result means no folder was made.
    std::string pattern = (fs::temp_directory_path() / "camvoro-chrec-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    // The recordings write into a copy, so the delivered database is never changed by the test.
    fs::copy_file(CAMVORO_DELIVERED_DB, dir / "Dazov.fs");
    {
        // Everything that uses the folder lives in this block, so it has all been destroyed before
        // remove_all deletes the folder.
        camsim::Options o;
        o.width = 320;
        o.height = 240;
        camsim::Camera camera(o);
        ASSERT_TRUE(camera.start(0));
        store::CPData data((dir / "Dazov.fs").string());
        ASSERT_TRUE(data.Connect());
        recording::testing::ReportLines report;
        recording::FixedFolder folder((dir / "rec").string());
        recording::Recorder recorder({data, folder, report, recording::system_clock()});
        // ChannelRecorder sits between the channel and the recorder: the channel reaches it
        // through its services, the test through its toggle and plan calls.
        ChannelRecorder recordings(recorder, data, recording::system_clock());
        LiveRenderer renderer(320, 240);
        testing::LogLines log;
        SilentAudioFactory audio;
        {
            // The channel has its own block so that its destruction, which ends a recording still
            // running, comes before the final table check.
            LiveChannel channel(
                {"Door", "127.0.0.1", camera.port(), "admin", "", "00:11:22:33:44:55"},
                {renderer, log, recordings, audio});
            // Nothing to record before the window shows the camera.
            recordings.toggle_manual_recording(channel);
            // A toggle on a channel with no video leaves the manual state at 0 and opens no
            // recording.
            EXPECT_EQ(channel.recording().manual_state.load(), 0);
            channel.toggle_connect("qy");
            ASSERT_TRUE(eventually([&] { return channel.link_state() == 1; }));
            channel.toggle_video();
            ASSERT_TRUE(eventually([&] { return channel.video_state() == 1; }));

            recordings.toggle_manual_recording(channel);
            ASSERT_TRUE(eventually([&] { return channel.recording().manual_state.load() == 1; }));
            EXPECT_NE(channel.recording().manual_handle.load(), -1);
            // Each call takes the current count as its base, so written(5) waits for five frames
            // more than have been written so far, not five in all.
            const auto written = [&](std::uint64_t n) {
                const std::uint64_t target = recorder.frames_written() + n;
                return eventually([&] { return recorder.frames_written() >= target; });
            };
            ASSERT_TRUE(written(5));

            // Alarm 1 opens an alarm recording beside the manual one; alarm 0 ends it, which the
            // handle going back to -1 shows.
            camera.send_alarm(1);
            ASSERT_TRUE(eventually([&] { return channel.recording().alarm_handle.load() != -1; }));
            ASSERT_TRUE(written(5));
            camera.send_alarm(0);
            ASSERT_TRUE(eventually([&] { return channel.recording().alarm_handle.load() == -1; }));

            // Video off stops the manual recording with it.
            channel.toggle_video();
            EXPECT_EQ(channel.recording().manual_state.load(), 0);
            EXPECT_EQ(channel.recording().manual_handle.load(), -1);
            // The alarm's row is closed by the thread that ended it, just after its handle.
            const std::vector<std::string> both_closed{"0|00:11:22:33:44:55|closed",
                                                       "1|00:11:22:33:44:55|closed"};
            // On a failed wait, the streamed table shows what the rows were when the wait gave up.
            EXPECT_TRUE(eventually([&] { return record_rows(data) == both_closed; }))
                << ::testing::PrintToString(record_rows(data));
            // A plan recording still running when the channel goes is stopped with it.
            recordings.plan_recording(channel, 0);
            // A third row shows the plan recording has opened; nothing ends it before the
            // channel's block closes.
            ASSERT_TRUE(eventually([&] { return record_rows(data).size() == 3; }));
        }
        // Three closed rows, one per kind of recording, the plan row closed only by the channel's
        // destruction.
        EXPECT_EQ(record_rows(data), (std::vector<std::string>{"0|00:11:22:33:44:55|closed",
                                                               "1|00:11:22:33:44:55|closed",
                                                               "3|00:11:22:33:44:55|closed"}));
        // Each record file in the folder, whichever recording wrote it, must name the channel's
        // camera and hold at least one frame.
        for (const auto &entry : fs::directory_iterator(dir / "rec")) {
            if (entry.path().extension() != ".record") continue;  // time indexes lie beside
            const recording::RecordFileSummary s =
                recording::walk_record_file(entry.path().string());
            EXPECT_EQ(s.device_name, "Door");
            EXPECT_GT(s.frames, 0u) << entry.path();
        }
        // Over the whole run the report must hold exactly one start and one stop line, and exactly
        // one alarm start and one alarm stop line.
        EXPECT_EQ(report.count_lines_containing(" start record "), 1);
        EXPECT_EQ(report.count_lines_containing(" stop record "), 1);
        EXPECT_EQ(report.count_lines_containing("Motion alarm!"), 1);
        EXPECT_EQ(report.count_lines_containing("stop alarm!"), 1);
    }
    // Removed only once the block above has closed the database, the recorder and the camera.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace camvoro::live
