/*
 * Runs Recorder end to end against a simulated camera, checking the rows in the record table
 * against the record files on two folder-backed disks. The fixture starts the camera and registers
 * both disks in FolderDisks and the configpath table. It loads them into a StorageManager and
 * gives the database, storage, report log and ManualClock to the Recorder. One CameraRecording is
 * made on first use. Tests start and stop recordings by toggles, camera alarms, plan calls and
 * direct on_frame calls. They move the clock to force segment cuts, and change disk status or free
 * space to force a switch or drops.
 */
#include "recording/recorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "camsim.h"
#include "protocol/session.h"
#include "recording/record_file.h"
#include "recording/segment_rows.h"
#include "recording/storage_manager.h"
#include "recording_fixture.h"
#include "store/sql_text.h"
#include "support/recording_doubles.h"

namespace camvoro::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using camsim::Camera;
using testing::FolderDisks;
using testing::ManualClock;
using testing::ReportLines;

// Passed as the second argument when each disk is added to FolderDisks.
constexpr std::uint64_t kTib = 1ull << 40;
// Upper bound for every wait on the camera and recorder threads.
constexpr auto kWait = 10000ms;

class RecorderTest : public RecordingTest {
  protected:
    // The disks go into both FolderDisks and configpath before load_storage runs, and the Recorder
    // is built from the loaded StorageManager.
    void SetUp() override {
        RecordingTest::SetUp();
        camsim::Options o;
        o.width = 320;
        o.height = 240;
        camera_ = std::make_unique<Camera>(o);
        ASSERT_TRUE(camera_->start(0));
        disk_a_ = add_disk("a");
        disk_b_ = add_disk("b");
        storage_ = std::make_unique<StorageManager>(data(), disks_, report_, clock_);
        storage_->load_storage();
        recorder_ =
            std::make_unique<Recorder>(RecorderServices{data(), *storage_, report_, clock_});
        // Segments are cut every 600 seconds of the manual clock.
        recorder_->set_segment_length(600);
    }
    // Objects are destroyed so that each goes before what it was built from: the CameraRecording
    // before the Recorder, the Recorder before the StorageManager. All of them go before the base
    // TearDown closes the database.
    void TearDown() override {
        cam_.reset();
        recorder_.reset();
        storage_.reset();
        camera_.reset();
        RecordingTest::TearDown();
    }
    std::string add_disk(const std::string &name) {
        const fs::path root = dir() / name;
        fs::create_directories(root);
        disks_.add(root.string(), kTib);
        // Each disk row starts with status 1; tests later set a disk's status to 0 to take it
        // away.
        execute(store::sql_format("insert into [configpath]([path],[status]) values('%s',1)",
                                  store::sql_quote(root.string()).c_str()));
        return root.string();
    }
    CameraRecording &cam(std::string host = "127.0.0.1") {
        // Built once. The host argument matters only on the first call; later calls return the
        // same object.
        if (!cam_) {
            cam_ = std::make_unique<CameraRecording>(
                *recorder_,
                RecordedCamera{"Gate", host, camera_->port(), "admin", "", "00:aa:bb:cc:dd:ee"},
                state_);
        }
        return *cam_;
    }
    // Waits until n more frames went into files.
    bool written(std::uint64_t n) {
        // The target is fixed from the count before waiting. The call returns false if kWait
        // passes first.
        const std::uint64_t target = recorder_->frames_written() + n;
        return Camera::wait_until([&] { return recorder_->frames_written() >= target; }, kWait);
    }
    std::vector<std::string> segment_rows() {
        return rows("select * from record order by [filename]",
                    {"filename", "recordtype", "sYear", "sMonth", "sDay", "sHour", "sMinu",
                     "sSecond", "eHour", "eMinu", "eSecond", "path", "mac"});
    }
    // Every segment's file holds frames whose first time is the row's start; returns the frames
    // of all files together.
    std::size_t check_files() {
        std::size_t frames = 0;
        store::CRowSet set;
        EXPECT_TRUE(data().Select(set, "select * from record"));
        for (; !set.is_eof(); set.move_next()) {
            // Each row names its file by folder and file name.
            const std::string path = set.get_text("path") + "/" + set.get_text("filename");
            const RecordFileSummary s = walk_record_file(path);
            EXPECT_TRUE(s.opened) << path;
            EXPECT_EQ(s.device_name, "Gate");
            EXPECT_GT(s.frames, 0u) << path;
            if (s.first) {
                const FrameTime &f = *s.first;
                // The first frame's time, to the second, must equal the row's start fields.
                EXPECT_EQ((std::vector<int>{f.year, f.month, f.day, f.hour, f.minute, f.second}),
                          (std::vector<int>{set.get_long("sYear"), set.get_long("sMonth"),
                                            set.get_long("sDay"), set.get_long("sHour"),
                                            set.get_long("sMinu"), set.get_long("sSecond")}))
                    << path;
            }
            frames += s.frames;
        }
        return frames;
    }

    std::unique_ptr<Camera> camera_;
    FolderDisks disks_;
    ReportLines report_;
    // The start time 05:06:07.089 yields the first file name ending in 050607089.
    ManualClock clock_{2012, 3, 4, 5, 6, 7, 89};
    std::string disk_a_;
    std::string disk_b_;
    std::unique_ptr<StorageManager> storage_;
    std::unique_ptr<Recorder> recorder_;
    RecordingState state_;
    std::unique_ptr<CameraRecording> cam_;
};

TEST_F(RecorderTest, ManualRecordingIsCutEverySegmentLengthAndLosesNothing) {
    const std::string folder = disk_a_ + "/Dazov";
    cam().toggle_manual_recording();
    // The toggle returns before recording is under way, so the test waits for manual_state to
    // become 1.
    ASSERT_TRUE(Camera::wait_until([&] { return state_.manual_state.load() == 1; }, kWait));
    ASSERT_TRUE(written(5));
    EXPECT_NE(state_.manual_handle.load(), -1);
    // An open segment shows 0 in its end fields. Manual recordings have recordtype 0 and go to the
    // first disk's Dazov folder.
    EXPECT_EQ(segment_rows(), std::vector<std::string>{
                                  "127.0.0.1-20120304050607089.record|0|2012|3|4|5|6|7|0|0|0|" +
                                  folder + "|00:aa:bb:cc:dd:ee"});
    // 599 s after the start the segment is still open.
    clock_.advance(599s);
    ASSERT_TRUE(written(3));
    EXPECT_EQ(segment_rows().size(), 1u);
    clock_.advance(1s);  // 600 s after the start: the segment ends
    ASSERT_TRUE(written(3));
    // The first row now ends at 05:16:07, and the new segment's name keeps the millisecond 089.
    EXPECT_EQ(segment_rows(), (std::vector<std::string>{
                                  "127.0.0.1-20120304050607089.record|0|2012|3|4|5|6|7|5|16|7|" +
                                      folder + "|00:aa:bb:cc:dd:ee",
                                  "127.0.0.1-20120304051607089.record|0|2012|3|4|5|16|7|0|0|0|" +
                                      folder + "|00:aa:bb:cc:dd:ee"}));
    clock_.advance(50s);
    cam().toggle_manual_recording();  // stops at 05:16:57
    // No wait is needed: right after the toggle the state reads 0 and the handle -1.
    EXPECT_EQ(state_.manual_state.load(), 0);
    EXPECT_EQ(state_.manual_handle.load(), -1);
    clock_.advance(50s);  // 05:17:47, 100 s after the last segment start
    cam().toggle_manual_recording();
    ASSERT_TRUE(Camera::wait_until([&] { return state_.manual_state.load() == 1; }, kWait));
    ASSERT_TRUE(written(3));
    clock_.advance(500s);  // 05:26:07: 600 s after 05:16:07, the restarted segment ends too
    ASSERT_TRUE(written(3));
    cam().toggle_manual_recording();
    // The cut at 05:26:07 opens a segment that the toggle stops at that same clock time, so its
    // start and end are equal.
    EXPECT_EQ(rows("select * from record order by [filename]",
                   {"filename", "sHour", "sMinu", "sSecond", "eHour", "eMinu", "eSecond"}),
              (std::vector<std::string>{"127.0.0.1-20120304050607089.record|5|6|7|5|16|7",
                                        "127.0.0.1-20120304051607089.record|5|16|7|5|16|57",
                                        "127.0.0.1-20120304051747089.record|5|17|47|5|26|7",
                                        "127.0.0.1-20120304052607089.record|5|26|7|5|26|7"}));
    EXPECT_EQ(check_files(), recorder_->frames_written());
    EXPECT_EQ(recorder_->frames_dropped(), 0u);
    // Segment cuts write no start or stop lines; only the two pairs of toggles do.
    EXPECT_EQ(report_.count_lines_containing(" start record "), 2);
    EXPECT_EQ(report_.count_lines_containing(" stop record "), 2);
}

TEST_F(RecorderTest, AnotherDiskTakingOverLosesOneFrameAndOpensASegmentThere) {
    cam().toggle_manual_recording();
    ASSERT_TRUE(Camera::wait_until([&] { return state_.manual_state.load() == 1; }, kWait));
    ASSERT_TRUE(written(5));
    // Status 0 takes disk a away while recording runs, so later frames go to disk b.
    storage_->set_status(disk_a_, 0);
    clock_.advance(1s);
    ASSERT_TRUE(written(3));
    cam().toggle_manual_recording();
    const std::vector<std::string> r =
        rows("select * from record order by [filename]", {"path", "eSecond"});
    // Both rows end at second 8. Disk a's segment closes when b takes over, and b's is stopped by
    // the toggle at the same clock time.
    ASSERT_EQ(r, (std::vector<std::string>{disk_a_ + "/Dazov|8", disk_b_ + "/Dazov|8"}));
    // Exactly one frame is lost in the switch.
    EXPECT_EQ(recorder_->frames_dropped(), 1u);
    EXPECT_EQ(check_files(), recorder_->frames_written());
}

TEST_F(RecorderTest, WithoutADiskFramesAreDroppedAndRecordingResumesInTheSameFile) {
    // With disk b off, disk a is the only disk.
    storage_->set_status(disk_b_, 0);
    cam().toggle_manual_recording();
    ASSERT_TRUE(Camera::wait_until([&] { return state_.manual_state.load() == 1; }, kWait));
    ASSERT_TRUE(written(5));
    const std::string file = cam().open_file_name(0);
    // With 1 GiB free, disk a counts as full and frames are dropped.
    disks_.set_free(disk_a_, 1ull << 30);
    clock_.advance(1s);
    ASSERT_TRUE(Camera::wait_until([&] { return recorder_->frames_dropped() >= 20; }, kWait));
    // The full disk is reported as a single warning despite the many drops.
    EXPECT_EQ(report_.warnings(), std::vector<std::string>{kTextDiskFull});
    disks_.clear_free(disk_a_);
    clock_.advance(1s);
    ASSERT_TRUE(written(5));
    // Writing resumes in the file that was open before the disk filled, so there is still a single
    // row.
    EXPECT_EQ(cam().open_file_name(0), file);
    cam().toggle_manual_recording();
    EXPECT_EQ(segment_rows().size(), 1u);
    EXPECT_EQ(check_files(), recorder_->frames_written());
}

// Relays the camera's alarm notifications to the recorder, as the live channel does.
struct AlarmRelay {
    CameraRecording *camera = nullptr;
    std::atomic<bool> logged_in{false};
    // An event callback like the live channel's. A VERIFY event whose int32 is 0 marks the login.
    // ALARM events carry the alarm kind in their first byte, where 0 means the alarm ended.
    static void on_event(std::int32_t event, const void *data, void *user) {
        auto *r = static_cast<AlarmRelay *>(user);
        if (event == protocol::MOIP_EV_VERIFY && data &&
            *static_cast<const std::int32_t *>(data) == 0)
            r->logged_in = true;
        if (event != protocol::MOIP_EV_ALARM || !data) return;
        const int kind = *static_cast<const std::uint8_t *>(data);
        if (kind != 0)
            r->camera->start_alarm_recording(kind);
        else
            r->camera->stop_alarm_recording();
    }
    // Frames on this channel are ignored.
    static void on_frame(std::int32_t, const std::uint8_t *, std::int32_t, void *) {}
};

TEST_F(RecorderTest, CameraAlarmsStartAndStopAlarmRecordingsAndASecondAlarmReplacesTheFirst) {
    AlarmRelay relay{&cam()};
    const std::int32_t link =
        protocol::open_channel("127.0.0.1", camera_->port(), "admin", "", &AlarmRelay::on_event,
                               &AlarmRelay::on_frame, &relay);
    ASSERT_NE(link, -1);
    // The test waits for the login before the camera sends any alarm.
    ASSERT_TRUE(Camera::wait_until([&] { return relay.logged_in.load(); }, kWait));
    camera_->send_alarm(1);
    ASSERT_TRUE(Camera::wait_until([&] { return !cam().open_file_name(1).empty(); }, kWait));
    ASSERT_TRUE(written(5));
    camera_->send_alarm(2);
    ASSERT_TRUE(Camera::wait_until([&] { return !cam().open_file_name(2).empty(); }, kWait));
    // The second alarm replaced the first, so slot 1 no longer has an open file.
    EXPECT_EQ(cam().open_file_name(1), "");
    ASSERT_TRUE(written(5));
    camera_->send_alarm(0);
    // Alarm 0 ends the recording: the handle returns to -1 and the kind to 0.
    ASSERT_TRUE(Camera::wait_until([&] { return state_.alarm_handle.load() == -1; }, kWait));
    protocol::close_channel(link);
    EXPECT_EQ(state_.alarm_kind.load(), 0);
    // One row per alarm kind, each with an end year.
    EXPECT_EQ(rows("select * from record order by [recordtype]", {"recordtype", "eYear"}),
              (std::vector<std::string>{"1|2012", "2|2012"}));
    // Each of these report texts appears exactly once.
    EXPECT_EQ(report_.count_lines_containing("Motion alarm!"), 1);
    EXPECT_EQ(report_.count_lines_containing("I/O alarm!"), 1);
    EXPECT_EQ(report_.count_lines_containing("stop alarm!"), 1);
    EXPECT_EQ(check_files(), recorder_->frames_written());
    // One recording channel at most was open at a time: the camera saw the first one go.
    EXPECT_LE(camera_->media_connections(), 1);
}

TEST_F(RecorderTest, AVoiceAlarmDuringAPlanRecordingWritesIntoTheSameFile) {
    AlarmRelay relay{&cam()};
    const std::int32_t link =
        protocol::open_channel("127.0.0.1", camera_->port(), "admin", "", &AlarmRelay::on_event,
                               &AlarmRelay::on_frame, &relay);
    ASSERT_TRUE(Camera::wait_until([&] { return relay.logged_in.load(); }, kWait));
    // plan_recording(0) starts the plan recording, whose file shows in slot 3.
    cam().plan_recording(0);
    ASSERT_TRUE(Camera::wait_until([&] { return !cam().open_file_name(3).empty(); }, kWait));
    const std::string plan_file = cam().open_file_name(3);
    // Alarm kind 3 starts an alarm recording while the plan runs.
    camera_->send_alarm(3);
    ASSERT_TRUE(Camera::wait_until([&] { return state_.alarm_handle.load() != -1; }, kWait));
    ASSERT_TRUE(written(10));
    // The alarm shares the plan's file, so only one row, of recordtype 3, exists.
    EXPECT_EQ(cam().open_file_name(3), plan_file);
    EXPECT_EQ(rows("select * from record", {"recordtype"}), std::vector<std::string>{"3"});
    // The alarm's end closes the shared segment; the plan goes on in a new file, the old one
    // kept whole even though both start in the same millisecond.
    camera_->send_alarm(0);
    ASSERT_TRUE(Camera::wait_until([&] { return state_.alarm_handle.load() == -1; }, kWait));
    ASSERT_TRUE(written(5));
    // The clock has not moved; the new file takes the next millisecond, 090, as the final rows
    // show.
    const std::string next = cam().open_file_name(3);
    EXPECT_NE(next, "");
    EXPECT_NE(next, plan_file);
    // plan_recording(1) stops the plan, returning plan_handle to -1.
    cam().plan_recording(1);
    protocol::close_channel(link);
    EXPECT_EQ(state_.plan_handle.load(), -1);
    EXPECT_EQ(rows("select * from record order by [filename]", {"filename", "eYear"}),
              (std::vector<std::string>{"127.0.0.1-20120304050607089.record|2012",
                                        "127.0.0.1-20120304050607090.record|2012"}));
    EXPECT_EQ(check_files(), recorder_->frames_written());
}

TEST_F(RecorderTest, ARecordFileThatCannotBeMadeWritesNothingAndIsToldOnce) {
    // A host text that would name another folder, and one too long for a file name.
    for (const std::string &host : {std::string("10.0.0.1/x"), std::string(250, 'h')}) {
        SCOPED_TRACE(host);
        RecordingState state;
        CameraRecording c(*recorder_, RecordedCamera{"Gate", host, 1, "admin", "", "mac"}, state);
        const auto v = video_record(100);
        for (int i = 0; i < 5; ++i)
            c.on_frame(CameraRecording::kPlan, kKindVideo, v.data(), static_cast<int>(v.size()));
        EXPECT_EQ(c.open_file_name(3), "");
        // The path that could not be made is reported once, not once per frame.
        EXPECT_EQ(report_.count_lines_containing(disk_a_ + "/Dazov/" + host +
                                                 "-20120304050607089.record"),
                  1);
    }
    EXPECT_EQ(rows("select * from record", {"filename"}), std::vector<std::string>{});
    // No folder was made from the slash in the host text.
    EXPECT_FALSE(fs::exists(disk_a_ + "/Dazov/10.0.0.1"));
    EXPECT_EQ(recorder_->frames_written(), 0u);

    // A folder already named like the file: the segment takes the next millisecond.
    fs::create_directories(disk_a_ + "/Dazov/127.0.0.1-20120304050607089.record");
    // A folder already holds the name the clock gives, so the segment moves to the next
    // millisecond.
    CameraRecording c(*recorder_, RecordedCamera{"Gate", "127.0.0.1", 1, "admin", "", "mac"},
                      state_);
    const auto v = video_record(100);
    c.on_frame(CameraRecording::kPlan, kKindVideo, v.data(), static_cast<int>(v.size()));
    EXPECT_EQ(c.open_file_name(3), "127.0.0.1-20120304050607090.record");
}

}  // namespace
}  // namespace camvoro::recording
