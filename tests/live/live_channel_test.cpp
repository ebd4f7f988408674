/*
 * Tests drive a LiveChannel against a simulated camera (camsim::Camera) listening on the loopback
 * address, and check what the channel reports through its services: log lines, recorder and audio
 * calls, snapshot failures, the renderer's composition and the UI callbacks gathered in UiRecord.
 * The fixture gives each test its own temporary picture folder, starts a camera, builds the
 * channel with its callbacks pointing at `ui`, and connects with toggle_connect. Channel events
 * arrive on other threads, so almost every check polls with eventually instead of reading state
 * once. Table-driven tests reset the channel, the camera and the log for each case so that cases
 * never see each other's lines.
 */
#include "live/live_channel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "camsim.h"
#include "jpeg_fixtures.h"
#include "live/channel_audio.h"
#include "live/channel_directory.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "live/screen_layout.h"
#include "live/snapshot_file.h"
#include "protocol/packet.h"
#include "support/live_doubles.h"

namespace camvoro::live {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Default limit handed to camsim::Camera::wait_until by eventually; a condition still false after
// it makes the check fail.
constexpr auto kWait = 10s;

// Returns wait_until's answer for pred within limit. Callers wrap it in ASSERT or EXPECT because
// the state being waited for is set by the channel's own threads.
bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds limit = kWait) {
    return camsim::Camera::wait_until(pred, limit);
}

// What the UI callbacks were told, in order.
struct UiRecord {
    // One mutex for all three vectors: the callbacks push from channel threads while the test
    // reads, so every access in this struct takes it.
    std::mutex lock;
    std::vector<int> states;                                        // guarded by lock
    std::vector<int> alarms;                                        // guarded by lock
    std::vector<std::pair<int, std::vector<std::uint8_t>>> images;  // guarded by lock

    // The static functions match the callback signatures; `user` is the UiRecord registered with
    // the channel and is cast back to it.
    static void on_state(int state, void *user) {
        auto *r = static_cast<UiRecord *>(user);
        std::lock_guard g(r->lock);
        r->states.push_back(state);
    }
    static void on_alarm(int on, void *user) {
        auto *r = static_cast<UiRecord *>(user);
        std::lock_guard g(r->lock);
        r->alarms.push_back(on);
    }
    // Copies `length` bytes at once, so the record does not depend on the caller's buffer after
    // the callback returns.
    static void on_image(int what, const std::uint8_t *data, int length, void *user) {
        auto *r = static_cast<UiRecord *>(user);
        std::lock_guard g(r->lock);
        r->images.emplace_back(what, std::vector<std::uint8_t>(data, data + length));
    }
    // Returns a copy taken under the lock, so the caller compares it without holding the mutex
    // while callbacks keep arriving.
    std::vector<int> state_list() {
        std::lock_guard g(lock);
        return states;
    }
    std::vector<int> alarm_list() {
        std::lock_guard g(lock);
        return alarms;
    }
    std::vector<std::pair<int, std::vector<std::uint8_t>>> image_list() {
        std::lock_guard g(lock);
        return images;
    }
};

// The application must exist before the renderer is made.
struct WithApp {
    // As a base class, WithApp is constructed before any member of LiveChannelTest, so ensure_app
    // runs before `renderer` is built.
    WithApp() { testing::ensure_app(); }
};

struct CameraSetup {
    camsim::Options options;
    std::function<void(camsim::Camera &)> faults;
};

class LiveChannelTest : public ::testing::Test, private WithApp {
  protected:
    // A 320 x 240 picture of one colour; the default 0xff0000 is what
    // PicturesLandInTheWindowsCellAndFollowAMove expects to read back as near Qt::red.
    static camsim::Options solid(std::uint32_t colour = 0xff0000) {
        camsim::Options o;
        o.width = 320;
        o.height = 240;
        o.solid_colour = true;
        o.colour = colour;
        return o;
    }

    // The folder name carries the process id and the test name, so two runs or two tests never
    // share a folder; remove_all first clears anything left by an earlier crash.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("live_channel_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // The channel is destroyed before the camera, so it closes while the camera it is linked to
    // still exists, and both go before the folder is removed.
    void TearDown() override {
        channel.reset();
        camera.reset();
        fs::remove_all(folder);
    }

    // The Camera object is always replaced; identity() and the link cases read the port it listens
    // on back through port().
    void start_camera(camsim::Options options = solid()) {
        camera = std::make_unique<camsim::Camera>(options);
        ASSERT_TRUE(camera->start(0));
    }

    // Every callback is registered before any connect, so the states reported at login reach `ui`;
    // the state callback takes slot 0, and a test may add more slots.
    void make_channel(CameraIdentity id) {
        channel = std::make_unique<LiveChannel>(std::move(id), services);
        channel->set_picture_folder(folder.string());
        channel->set_state_callback(0, &UiRecord::on_state, &ui);
        channel->set_alarm_callback(&UiRecord::on_alarm, &ui);
        channel->set_image_callback(&UiRecord::on_image, &ui);
    }

    // The port is 0 when no camera exists yet. The default account, admin with an empty password,
    // is the one the link cases show the camera accepting.
    CameraIdentity identity(std::string user = "admin", std::string password = "") const {
        return {"Door",          "127.0.0.1",         camera ? camera->port() : std::uint16_t{0},
                std::move(user), std::move(password), "00-11-22-33-44-55"};
    }

    // Makes a channel only if none exists, so a test may build its own first. An ASSERT inside a
    // void helper only returns from the helper; the calling test goes on running after a failure.
    void connect() {
        if (!channel) make_channel(identity());
        channel->toggle_connect("qy");
        ASSERT_TRUE(eventually([&] { return channel->link_state() == 1; }));
    }

    // After video_state becomes 1, waits for frames_drawn to pass the count at that moment by more
    // than one, so at least two frames are drawn after video is on.
    void connect_with_video() {
        connect();
        channel->toggle_video();
        ASSERT_TRUE(eventually([&] { return channel->video_state() == 1; }));
        const auto drawn = channel->frames_drawn();
        ASSERT_TRUE(eventually([&] { return channel->frames_drawn() > drawn + 1; }));
    }

    // Counts lines whose text and type both match exactly, polling until at least `times` are
    // found or the limit runs out.
    bool logged(const std::string &text, int type, int times = 1) {
        return eventually([&] {
            int n = 0;
            for (const testing::LogLine &l : log.lines())
                n += l.text == text && l.type == type ? 1 : 0;
            return n >= times;
        });
    }

    // Sorted so the order of files, and so `files[0]`, does not depend on the order of the
    // directory listing.
    std::vector<fs::path> pictures() const {
        std::vector<fs::path> files;
        for (const auto &e : fs::directory_iterator(folder)) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    static std::vector<std::uint8_t> read_file(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Pixel at the centre of cell (column, row) of a d x d grid. Example on 320 x 240 with d = 2,
    // column 1, row 1: x = 1*320/2 + 320/4 = 240, y = 1*240/2 + 240/4 = 180.
    QColor cell_centre(int column, int row, int d) {
        const QImage image = renderer.composition();
        const int x = column * renderer.width() / d + renderer.width() / (2 * d);
        const int y = row * renderer.height() / d + renderer.height() / (2 * d);
        return image.pixelColor(x, y);
    }

    // Each colour channel may differ by up to 24, so a decoded colour matches without being exact.
    static bool near(QColor c, QColor want) {
        return std::abs(c.red() - want.red()) <= 24 && std::abs(c.green() - want.green()) <= 24 &&
               std::abs(c.blue() - want.blue()) <= 24;
    }

    // Declaration order matters: services holds references to renderer, log, recorder, audio and
    // snapshot_failures, so they are declared before it, and recorder is built on log.
    fs::path folder;
    LiveRenderer renderer{320, 240};
    testing::LogLines log;
    testing::RecordingCallLog recorder{log};
    testing::AudioCallLog audio;
    testing::SnapshotFailures snapshot_failures;
    LiveServices services{renderer, log, recorder, audio, &snapshot_failures};
    UiRecord ui;
    // Members are destroyed in reverse order, so even without TearDown the channel goes before the
    // camera and the services it uses.
    std::unique_ptr<camsim::Camera> camera;
    std::unique_ptr<LiveChannel> channel;
};

// ---- link events ---------------------------------------------------------------------------

struct LinkCase {
    const char *name;
    // Run on the started camera to change how it answers; nullptr leaves the camera answering
    // normally.
    std::function<void(camsim::Camera &)> fault;  // applied to a running camera
    // When true the camera is stopped after its port is read, so the channel connects to a port
    // with nothing listening.
    bool stop_camera;                             // nothing listens on the port
    const char *host;
    const char *password;
    const char *user;
    // The exact system log line the case expects, leading space included.
    const char *text;
    // What connected() must return once link_state is back to 0.
    bool connected_after;
    std::vector<int> states;  // what the state callbacks were told
};

TEST_F(LiveChannelTest, EachLinkFailureLogsItsLineAndLeavesTheWindowIdleForTheNextConnect) {
    const LinkCase cases[] = {
        {"unreachable", nullptr, true, "127.0.0.1", "", "admin", " connect error !", false, {}},
        {"no such host", nullptr, false, "camera..invalid", "", "admin", " IP error !", true, {}},
        {"camera full",
         [](camsim::Camera &c) { c.set_login_result(2); },
         false,
         "127.0.0.1",
         "",
         "admin",
         "reach maxnum connection !",
         true,
         {-1}},
        {"login refused",
         [](camsim::Camera &c) { c.set_login_result(1); },
         false,
         "127.0.0.1",
         "",
         "admin",
         " login error !",
         true,
         {}},
        {"unknown user", nullptr, false, "127.0.0.1", "", "nobody", "username error !", true, {}},
        {"wrong password",
         nullptr,
         false,
         "127.0.0.1",
         "secret",
         "admin",
         "password error !",
         true,
         {}},
    };
    // Each case starts with no channel, a fresh camera, an empty log and an empty state list, so
    // counts and the last log line belong to that case alone.
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.name);
        channel.reset();
        camera.reset();
        log.clear();
        {
            std::lock_guard g(ui.lock);
            ui.states.clear();
        }
        // The camera starts even for the unreachable case, so that its port is known before it is
        // stopped.
        start_camera();
        const std::uint16_t port = camera->port();
        if (c.fault) c.fault(*camera);
        if (c.stop_camera) camera->stop();
        CameraIdentity id{"Door", c.host, port, c.user, c.password, ""};
        make_channel(id);

        channel->toggle_connect("qy");
        // ASSERT because the remaining checks are only meaningful once the failure has been
        // handled and logged.
        ASSERT_TRUE(logged(c.text, kLogSystem));
        ASSERT_TRUE(eventually([&] { return channel->link_state() == 0; }));
        // -1 is the live handle of a channel without a live link.
        EXPECT_EQ(channel->live_handle(), -1);
        EXPECT_EQ(channel->connected(), c.connected_after);
        EXPECT_EQ(log.count(" login successfully !"), 0);
        EXPECT_EQ(log.count(c.text), 1);
        // Only the maxnum case reports a state (-1); every other failure tells the state callbacks
        // nothing.
        EXPECT_EQ(ui.state_list(), c.states);
        // The last line records the user, the host, the text and the type, so the failure line is
        // the final thing this channel logged.
        EXPECT_EQ(log.lines().back(), (testing::LogLine{c.user, c.host, c.text, kLogSystem}));

        // Only cases with a running camera on the loopback address are retried; the unreachable
        // and bad-host cases stop after their failure.
        if (c.stop_camera || std::string(c.host) != "127.0.0.1") continue;
        // Idle again: the next connect goes to the camera anew, and with the camera answering
        // normally and the right account it logs in.
        camera = std::make_unique<camsim::Camera>(solid());
        ASSERT_TRUE(camera->start(0));
        // A new channel with the default identity, which the fresh camera accepts.
        channel = std::make_unique<LiveChannel>(identity(), services);
        channel->set_state_callback(0, &UiRecord::on_state, &ui);
        channel->toggle_connect("qy");
        EXPECT_TRUE(eventually([&] { return channel->link_state() == 1; }));
        EXPECT_TRUE(logged(" login successfully !", kLogSystem));
    }
}

// Retries on the same channel object; verify_count rising shows the second attempt reached the
// camera again instead of reusing the first answer.
TEST_F(LiveChannelTest, AFailedPasswordAllowsConnectingAgainOnTheSameChannel) {
    start_camera();
    make_channel(identity("admin", "secret"));
    channel->toggle_connect("qy");
    ASSERT_TRUE(logged("password error !", kLogSystem));
    ASSERT_TRUE(eventually([&] { return channel->link_state() == 0; }));
    const int verifies = camera->verify_count();
    channel->toggle_connect("qy");
    ASSERT_TRUE(logged("password error !", kLogSystem, 2));
    EXPECT_GT(camera->verify_count(), verifies);
}

TEST_F(LiveChannelTest, LoginTellsTheStateCallbacksAndDisconnectClosesEverything) {
    start_camera();
    UiRecord second;
    make_channel(identity());
    // A second UiRecord on slot 1 must see exactly the states that slot 0 sees.
    channel->set_state_callback(1, &UiRecord::on_state, &second);
    connect_with_video();
    EXPECT_TRUE(logged(" login successfully !", kLogSystem));
    // Logged in, then video switched on.
    EXPECT_EQ(ui.state_list(), (std::vector<int>{1, kStateVideoOn}));
    EXPECT_EQ(second.state_list(), (std::vector<int>{1, kStateVideoOn}));
    EXPECT_EQ(audio.count("create"), 1);

    // Disconnect is synchronous: link state, video state and handle are checked at once, without
    // eventually.
    channel->toggle_connect("qy");
    EXPECT_EQ(channel->link_state(), 0);
    EXPECT_EQ(channel->video_state(), 0);
    EXPECT_EQ(channel->live_handle(), -1);
    // The video goes off, then the channel closes.
    const std::vector<int> all{1, kStateVideoOn, kStateVideoOff, -1};
    EXPECT_EQ(ui.state_list(), all);
    EXPECT_EQ(second.state_list(), all);
    // Closing tells the alarm callback 0 even though no alarm was raised.
    EXPECT_EQ(ui.alarm_list(), std::vector<int>{0});
    EXPECT_EQ(log.count(" stop video"), 1);
    EXPECT_GE(recorder.count("stop_manual_recording"), 1);
    EXPECT_EQ(recorder.count("stop_alarm_recording"), 1);
    EXPECT_EQ(audio.count("destroy"), 1);
    EXPECT_TRUE(eventually([&] { return camera->command_connections() == 0; }));

    // A second connect makes a new audio object and logs in again.
    channel->toggle_connect("qy");
    EXPECT_TRUE(eventually([&] { return channel->link_state() == 1; }));
    EXPECT_EQ(audio.count("create"), 2);
    // The channel goes before the second record: its event threads may still report to it.
    channel.reset();
}

// After drop_link the channel reconnects by itself; the break line and the alert each appear once,
// and frames_drawn passing the earlier count by more than three shows the picture resumed.
TEST_F(LiveChannelTest, ALinkBreakIsShownOnceWithTheAlertAndThePictureComesBackByItself) {
    start_camera();
    connect_with_video();
    camera->drop_link();
    ASSERT_TRUE(logged(" connection break !", kLogSystem));
    ASSERT_TRUE(logged(" reconnect successfully !", kLogSystem));
    EXPECT_EQ(channel->link_state(), 1);
    EXPECT_TRUE(channel->connected());
    const auto drawn = channel->frames_drawn();
    EXPECT_TRUE(eventually([&] { return channel->frames_drawn() > drawn + 3; }));
    EXPECT_EQ(log.count(" connection break !"), 1);
    EXPECT_EQ(audio.count("play_alert"), 1);

    // A second loss is shown again.
    camera->drop_link();
    EXPECT_TRUE(logged(" connection break !", kLogSystem, 2));
    EXPECT_TRUE(logged(" reconnect successfully !", kLogSystem, 2));
}

// ---- stream results ------------------------------------------------------------------------

struct StreamCase {
    const char *name;
    // Sets the camera's answer before connect; nullptr means the request is granted.
    std::function<void(camsim::Camera &)> answer;
    std::function<void(LiveChannel &)> action;
    const char *text;
    // Expected video_state: 1 once granted, 2 when video was refused, 0 for talk cases, which
    // never start video.
    int video_state;
};

TEST_F(LiveChannelTest, StreamAnswersLogTheirLinesAndOnlyAGrantSwitchesVideoOn) {
    const auto video = [](LiveChannel &c) { c.toggle_video(); };
    const auto talk = [](LiveChannel &c) { c.toggle_talk(); };
    // Audio cases also toggle video, since audio is requested only after video. A refused or
    // unsupported audio still leaves video at 1.
    const StreamCase cases[] = {
        {"video granted", nullptr, video, " open video !", 1},
        {"video refused 2", [](camsim::Camera &c) { c.set_video_result(2); }, video,
         " open video error !", 2},
        {"video refused 8", [](camsim::Camera &c) { c.set_video_result(8); }, video,
         " open video error !", 2},
        {"audio granted", nullptr, video, " open audio !", 1},
        {"audio refused", [](camsim::Camera &c) { c.set_audio_result(8); }, video,
         " open audio error !", 1},
        {"no audio", [](camsim::Camera &c) { c.set_audio_result(7); }, video,
         " Ipcamera can not support audio !", 1},
        {"talk granted", nullptr, talk, "open talkback successfully !", 0},
        {"talk refused", [](camsim::Camera &c) { c.set_talk_result(2); }, talk,
         "open talkback error !", 0},
        {"no talk", [](camsim::Camera &c) { c.set_talk_result(7); }, talk,
         "Ipcamera can not support !", 0},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.name);
        channel.reset();
        camera.reset();
        log.clear();
        start_camera();
        if (c.answer) c.answer(*camera);
        connect();
        c.action(*channel);
        ASSERT_TRUE(logged(c.text, kLogSystem));
        // A granted video may reach 1 after its log line, so it is polled; every other state is
        // read once, after the line is logged.
        if (c.video_state == 1) {
            EXPECT_TRUE(eventually([&] { return channel->video_state() == 1; }));
        } else {
            EXPECT_EQ(channel->video_state(), c.video_state);
        }
    }
}

TEST_F(LiveChannelTest, VideoToggledTwiceWhileRequestedStartsOnceAndAudioFollows) {
    start_camera();
    connect();
    // With a 300 ms stall the grant arrives late, so both toggles happen while video_state is 2.
    camera->set_stall(300ms);  // the grant takes a while: the window stays "requested"
    channel->toggle_video();
    channel->toggle_video();
    // The second toggle in the requested state does not cancel; the state is still 2.
    EXPECT_EQ(channel->video_state(), 2);
    ASSERT_TRUE(logged(" open video !", kLogSystem));
    ASSERT_TRUE(logged(" start video", kLogOperation));
    ASSERT_TRUE(
        eventually([&] { return camera->command_count(protocol::MOIP_AUDIO_START_REQ) == 1; }));
    // Only one start request reached the camera, and audio was requested once after the grant.
    EXPECT_EQ(camera->command_count(protocol::MOIP_VIDEO_START_REQ), 1);
    EXPECT_EQ(channel->video_state(), 1);
    EXPECT_EQ(log.count(" start video"), 1);
    EXPECT_EQ(audio.count("open_output"), 1);

    // On: the next toggle switches video, audio and manual recording off.
    camera->set_stall(0ms);
    // A toggle while on stops video, audio and manual recording; video_state is 0 as soon as
    // toggle_video returns.
    channel->toggle_video();
    EXPECT_EQ(channel->video_state(), 0);
    EXPECT_TRUE(eventually([&] { return camera->command_count(protocol::MOIP_VIDEO_STOP) == 1; }));
    EXPECT_TRUE(eventually([&] { return camera->command_count(protocol::MOIP_AUDIO_STOP) == 1; }));
    EXPECT_EQ(log.count(" stop video"), 1);
    EXPECT_EQ(recorder.count("stop_manual_recording"), 1);
    EXPECT_EQ(audio.count("reset_output"), 1);
}

// Stopping right after the toggle leaves exactly the start and stop operation lines; the
// disconnect then returns at once, and the camera never received an audio start request.
TEST_F(LiveChannelTest, VideoStoppedWithinTheFirstSecondNeverStartsAudio) {
    start_camera();
    connect();
    channel->toggle_video();
    channel->stop_live_video();
    const auto lines = log.lines();
    std::vector<std::string> operations;
    for (const testing::LogLine &l : lines)
        if (l.type == kLogOperation) operations.push_back(l.text);
    EXPECT_EQ(operations, (std::vector<std::string>{" start video", " stop video"}));
    channel->toggle_connect("qy");  // the closed channel waits for nothing
    EXPECT_EQ(camera->command_count(protocol::MOIP_AUDIO_START_REQ), 0);
}

// ---- frames ------------------------------------------------------------------------------

TEST_F(LiveChannelTest, PicturesLandInTheWindowsCellAndFollowAMove) {
    // A 2 x 2 grid, cleared to black, so each cell not drawn by the channel reads as black.
    renderer.set_grid(2);
    renderer.clear_area();
    start_camera(solid(0xff0000));
    make_channel(identity());
    // Window index 3 in the normal view sits at column 1, row 1 of a 2 x 2 grid.
    channel->set_positions(3, 0);
    connect_with_video();
    EXPECT_EQ(channel->window_index(), 3);
    EXPECT_TRUE(eventually([&] { return near(cell_centre(1, 1, 2), Qt::red); }));
    EXPECT_TRUE(near(cell_centre(0, 0, 2), Qt::black));
    EXPECT_TRUE(near(cell_centre(1, 0, 2), Qt::black));

    camera->set_colour(0x0000ff);
    EXPECT_TRUE(eventually([&] { return near(cell_centre(1, 1, 2), Qt::blue); }));

    // Moving the window draws at cell (0, 0) and clears the old cell (1, 1).
    channel->move_to_window(0);
    EXPECT_TRUE(eventually([&] { return near(cell_centre(0, 0, 2), Qt::blue); }));
    EXPECT_TRUE(near(cell_centre(1, 1, 2), Qt::black));

    // Video off clears the cell.
    channel->toggle_video();
    EXPECT_TRUE(near(cell_centre(0, 0, 2), Qt::black));
}

// The area view with the one channel of the test.
struct OneChannelDirectory : ChannelDirectory {
    // Set by the test to its channel; the directory lists it as the area's only channel and no
    // groups.
    LiveChannel *channel = nullptr;
    std::vector<LiveChannel *> area_channels() const override { return {channel}; }
    std::vector<ChannelGroup> groups() const override { return {}; }
};

// A window that is not shown (below the grid's cells, or behind an enlarged window) decodes
// nothing; snapshots still come from its stream, and when the layout shows it again its newest
// frame is decoded and drawn at once, before any further frame.
TEST_F(LiveChannelTest, AWindowThatIsNotShownDecodesOnlyWhenItComesIntoView) {
    renderer.set_grid(2);
    renderer.clear_area();
    start_camera(solid(0xff0000));
    make_channel(identity());
    OneChannelDirectory directory;
    directory.channel = channel.get();
    ScreenLayout layout(renderer, directory, 1s);
    // Window 5 lies past the four cells of a 2 x 2 grid, so frames are received but none is
    // decoded or drawn.
    channel->set_positions(5, 0);  // a 2 x 2 grid shows windows 0-3
    connect();
    channel->toggle_video();
    ASSERT_TRUE(eventually([&] { return channel->frames_received() > 10; }));
    EXPECT_EQ(channel->frames_decoded(), 0U);
    EXPECT_EQ(channel->frames_drawn(), 0U);

    // The snapshot is taken from the received stream even though nothing is decoded; a file that
    // matches a served frame byte for byte shows the write is complete.
    channel->capture();
    // The file is complete once it holds one of the frames the camera sent.
    EXPECT_TRUE(eventually([&] {
        const auto frames = camera->jpeg_frames();
        return pictures().size() == 1 &&
               std::find(frames.begin(), frames.end(), read_file(pictures()[0])) != frames.end();
    }));

    // In view, the window is drawn when the layout returns: the kept frame, or a newer one that
    // reached the window first. No waiting for the camera.
    layout.split(3);
    EXPECT_GE(channel->frames_decoded(), 1U);
    EXPECT_TRUE(near(cell_centre(2, 1, 3), Qt::red));

    // Enlarging another window hides this one again: frames keep arriving, none is decoded.
    layout.select_window(0);
    // Selecting window 0 and double-clicking inside its cell enlarges it, so only that window is
    // shown.
    layout.double_click(QPoint(1, 1));
    ASSERT_TRUE(renderer.one_window());
    const auto hidden_from = channel->frames_received();
    // Once a frame after the switch has started, every frame before it has finished.
    ASSERT_TRUE(eventually([&] { return channel->frames_received() >= hidden_from + 2; }));
    const auto decoded = channel->frames_decoded();
    ASSERT_TRUE(eventually([&] { return channel->frames_received() >= hidden_from + 12; }));
    // Ten more frames arrived while the window was hidden, and none was decoded.
    EXPECT_EQ(channel->frames_decoded(), decoded);

    // A second double-click restores the grid; the window is decoded again at once and then drawn
    // red in its cell.
    layout.double_click(QPoint(1, 1));
    EXPECT_GT(channel->frames_decoded(), decoded);
    EXPECT_TRUE(eventually([&] { return near(cell_centre(2, 1, 3), Qt::red); }));
}

TEST_F(LiveChannelTest, TheGroupViewPlacesTheWindowAtItsGroupPosition) {
    renderer.set_grid(2);
    start_camera(solid(0x00ff00));
    make_channel(identity());
    channel->set_positions(3, 1);
    // After connecting with this argument, the channel reports group_view and uses the second
    // set_positions value, 1, as its window index: column 1, row 0 of the 2 x 2 grid.
    channel->toggle_connect("2");
    ASSERT_TRUE(eventually([&] { return channel->link_state() == 1; }));
    EXPECT_TRUE(channel->group_view());
    EXPECT_EQ(channel->window_index(), 1);
    channel->toggle_video();
    EXPECT_TRUE(eventually([&] { return near(cell_centre(1, 0, 2), Qt::green); }));
}

TEST_F(LiveChannelTest, TwoSnapshotClicksWriteTwoFilesFromTwoPictures) {
    // Default options draw the moving test picture, so two captures cannot yield identical files.
    camsim::Options moving;  // the test picture with its clock: every frame differs
    moving.width = 320;
    moving.height = 240;
    start_camera(moving);
    connect_with_video();
    channel->capture();
    channel->capture();
    ASSERT_TRUE(eventually([&] { return pictures().size() == 2; }));
    // Both files written and no snapshot left pending, with one capture line per click.
    EXPECT_EQ(channel->pending_snapshots(), 0);
    EXPECT_EQ(log.count("capture operation"), 2);

    const auto files = pictures();
    const auto first = read_file(files[0]);
    const auto second = read_file(files[1]);
    EXPECT_NE(first, second);
    const auto frames = camera->jpeg_frames();
    // Each file must equal a frame the camera actually sent, not a re-encoded picture.
    const std::set<std::vector<std::uint8_t>> served(frames.begin(), frames.end());
    EXPECT_TRUE(served.count(first));
    EXPECT_TRUE(served.count(second));
    // A file name is the host, a dash, 9 to 17 digits, an optional _n suffix and .jpg.
    const std::regex name(R"(127\.0\.0\.1-\d{9,17}(_\d+)?\.jpg)");
    for (const auto &f : files) EXPECT_TRUE(std::regex_match(f.filename().string(), name)) << f;
}

// With video off a capture only logs: nothing stays pending, and no file appears even after later
// frames are drawn.
TEST_F(LiveChannelTest, ASnapshotWithVideoOffOnlyLogs) {
    start_camera();
    connect();
    channel->capture();
    EXPECT_EQ(log.count("capture operation"), 1);
    EXPECT_EQ(channel->pending_snapshots(), 0);
    channel->toggle_video();
    const auto drawn = channel->frames_drawn();
    ASSERT_TRUE(eventually([&] { return channel->frames_drawn() > drawn + 5; }));
    EXPECT_TRUE(pictures().empty());
}

TEST_F(LiveChannelTest, ASnapshotMakesAMissingFolderAndAFolderThatCannotBeMadeIsReported) {
    start_camera();
    connect_with_video();
    // The picture folder does not exist yet: it is made, and the picture lands in it.
    const fs::path missing = folder / "picture" / "today";
    // Two levels are missing below the test folder; the capture creates both and writes the
    // picture there.
    channel->set_picture_folder(missing.string());
    channel->capture();
    ASSERT_TRUE(eventually([&] { return fs::exists(missing) && !fs::is_empty(missing); }));
    EXPECT_TRUE(snapshot_failures.failures().empty());

    // A folder below a plain file can never be made: the failure is told, nothing is written,
    // and the only line is the operation's own.
    const fs::path blocker = folder / "file";
    // A plain file where a directory is needed, so no folder can ever be made below it.
    std::ofstream(blocker) << "x";
    const fs::path impossible = blocker / "picture";
    channel->set_picture_folder(impossible.string());
    // Cleared so the check on capture lines sees only this second capture.
    log.clear();
    channel->capture();
    ASSERT_TRUE(eventually([&] { return !snapshot_failures.failures().empty(); }));
    // The failure report is the host, a space, and the folder that could not be made.
    EXPECT_EQ(snapshot_failures.failures(),
              std::vector<std::string>{"127.0.0.1 " + impossible.string()});
    EXPECT_EQ(channel->pending_snapshots(), 0);
    EXPECT_FALSE(fs::exists(impossible));
    std::vector<std::string> about_capture;
    for (const testing::LogLine &l : log.lines())
        if (l.text.find("capture") != std::string::npos) about_capture.push_back(l.text);
    EXPECT_EQ(about_capture, std::vector<std::string>{"capture operation"});
}

// save_new_file never overwrites: each later save of the same base adds _2, _3, ..., and returns
// the path it wrote. When the directory does not exist it returns std::nullopt rather than
// creating it.
TEST(SnapshotFile, ASecondFileOfTheSameNameGetsASuffixAndTheFirstIsKept) {
    const fs::path dir =
        fs::temp_directory_path() / ("snapshot_file_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string base = (dir / "cam-20245112233").string();
    const std::vector<std::uint8_t> a{1, 2, 3}, b{4, 5}, c{6};
    EXPECT_EQ(save_new_file(base, ".jpg", a), base + ".jpg");
    EXPECT_EQ(save_new_file(base, ".jpg", b), base + "_2.jpg");
    EXPECT_EQ(save_new_file(base, ".jpg", c), base + "_3.jpg");
    std::ifstream in(base + ".jpg", std::ios::binary);
    const std::vector<std::uint8_t> kept{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    EXPECT_EQ(kept, a);
    EXPECT_EQ(save_new_file((dir / "missing" / "x").string(), ".jpg", a), std::nullopt);
    fs::remove_all(dir);
}

TEST_F(LiveChannelTest, AudioFramesArePlayedOnlyWhileSoundIsOn) {
    start_camera();
    connect_with_video();
    ASSERT_TRUE(logged(" open audio !", kLogSystem));
    const auto drawn = channel->frames_drawn();
    ASSERT_TRUE(eventually([&] { return channel->frames_drawn() > drawn + 10; }));
    // Audio frames arrive with video on, but none is played until set_sound(true).
    EXPECT_EQ(audio.count("play_audio_record"), 0);
    channel->set_sound(true);
    EXPECT_TRUE(eventually([&] { return audio.count("play_audio_record") > 3; }));
    for (const testing::AudioCall &c : audio.calls()) {
        if (c.call == "play_audio_record") {
            // Every play call carries the value 17 + 160.
            EXPECT_EQ(c.value, 17 + 160);
        }
    }
}

// ---- alarms, talk, pan/tilt and image --------------------------------------------------------

TEST_F(LiveChannelTest, AlarmKindsGoThroughTheRecorderWithTheirLines) {
    start_camera();
    connect();
    // Alarm kind 2 logs the I/O line, tells the alarm callback 1, starts alarm recording with the
    // kind as its value and plays the alert.
    camera->send_alarm(2);
    ASSERT_TRUE(logged("I/O alarm!", kLogAlarm));
    EXPECT_TRUE(eventually([&] { return ui.alarm_list() == std::vector<int>{1}; }));
    EXPECT_EQ(channel->alarm_kind(), 2);
    EXPECT_EQ(recorder.count("start_alarm_recording"), 1);
    EXPECT_EQ(recorder.calls().back().value, 2);
    EXPECT_TRUE(eventually([&] { return audio.count("play_alert") == 1; }));

    // Kind 0 ends the alarm: callback 0, stop_alarm_recording, and a second alert.
    camera->send_alarm(0);
    ASSERT_TRUE(logged("stop alarm!", kLogAlarm));
    EXPECT_TRUE(eventually([&] { return ui.alarm_list() == (std::vector<int>{1, 0}); }));
    EXPECT_EQ(channel->alarm_kind(), 0);
    EXPECT_EQ(recorder.count("stop_alarm_recording"), 1);
    EXPECT_TRUE(eventually([&] { return audio.count("play_alert") == 2; }));

    // Kinds 1 and 3 each log their own line.
    camera->send_alarm(1);
    EXPECT_TRUE(logged("Motion alarm!", kLogAlarm));
    camera->send_alarm(3);
    EXPECT_TRUE(logged("Voice alarm!", kLogAlarm));
}

TEST_F(LiveChannelTest, TalkStartsCaptureOnTheLiveChannelAndEndsWithDisconnect) {
    start_camera();
    connect();
    // Starting talk logs its operation and ends with audio capture started on the channel's live
    // handle.
    channel->toggle_talk();
    EXPECT_TRUE(channel->talking());
    ASSERT_TRUE(logged("open talkback successfully !", kLogSystem));
    EXPECT_EQ(log.count("start talk operation"), 1);
    const auto calls = audio.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().call, "start_capture");
    EXPECT_EQ(calls.back().value, channel->live_handle());

    // Stopping talk is logged at once and sends the camera one talk stop command.
    channel->toggle_talk();
    EXPECT_FALSE(channel->talking());
    EXPECT_EQ(log.count("stop talk operation"), 1);
    EXPECT_TRUE(eventually([&] { return camera->command_count(protocol::MOIP_TALK_STOP) == 1; }));

    channel->toggle_talk();
    ASSERT_TRUE(logged("open talkback successfully !", kLogSystem, 2));
    // Disconnecting ends a running talk and sends a second talk stop.
    channel->toggle_connect("qy");
    EXPECT_FALSE(channel->talking());
    EXPECT_TRUE(eventually([&] { return camera->command_count(protocol::MOIP_TALK_STOP) == 2; }));
}

TEST_F(LiveChannelTest, PanTiltAndImageCommandsReachTheCameraAndItsAnswersTheCallback) {
    start_camera();
    make_channel(identity());
    // Not connected: the operations only log.
    channel->ptz(4);
    channel->set_image(1, 200);
    channel->get_image();
    channel->toggle_talk();
    EXPECT_EQ(log.count("ptz operation"), 1);
    EXPECT_EQ(log.count(" Set image"), 1);
    EXPECT_EQ(log.count(" Get image"), 1);
    EXPECT_EQ(log.count("start talk operation"), 0);

    connect();
    channel->ptz(4);
    channel->ptz(25);
    // The camera receives the pan/tilt codes in the order they were sent.
    EXPECT_TRUE(eventually([&] {
        return camera->ptz_commands() == std::vector<std::uint8_t>{4, 25};
    }));
    channel->set_image(1, 200);
    ASSERT_TRUE(logged(" Image changed !", kLogOperation));
    EXPECT_EQ(camera->image_state().brightness, 200);
    channel->get_image();
    // Two image answers arrive in either order, so they are sorted by their first value before
    // checking: 10 with 8 bytes, 200 second, and 11 with the bytes {1, 200}.
    ASSERT_TRUE(eventually([&] { return ui.image_list().size() == 2; }));
    auto images = ui.image_list();
    std::sort(images.begin(), images.end());
    EXPECT_EQ(images[0].first, 10);
    ASSERT_EQ(images[0].second.size(), 8u);
    EXPECT_EQ(images[0].second[1], 200);
    EXPECT_EQ(images[1], (std::pair<int, std::vector<std::uint8_t>>{11, {1, 200}}));
}

// Destroying a channel that streams, talks and has an alarm stops both recordings, destroys its
// audio object once and closes every command connection.
TEST_F(LiveChannelTest, DestroyingAStreamingOrFailingChannelWaitsForItsHandlers) {
    start_camera();
    connect_with_video();
    channel->toggle_talk();
    camera->send_alarm(1);
    channel.reset();
    EXPECT_EQ(recorder.count("stop_manual_recording"), 1);
    EXPECT_EQ(recorder.count("stop_alarm_recording"), 1);
    EXPECT_EQ(audio.count("destroy"), 1);
    EXPECT_TRUE(eventually([&] { return camera->command_connections() == 0; }));

    // Channels destroyed at any point of their failure handler, which closes the channel
    // itself: the destructor must wait for it (a sanitizer build sees any use after free).
    const std::uint16_t port = camera->port();
    camera->stop();
    const CameraIdentity unreachable{"Door", "127.0.0.1", port, "admin", "", ""};
    // Each channel is destroyed right after toggle_connect, while its connect failure may still be
    // running, so the destructor must wait for that handler.
    for (int i = 0; i < 20; ++i) {
        auto c = std::make_unique<LiveChannel>(unreachable, services);
        c->toggle_connect("qy");
    }
    // A channel kept alive until its failure is handled shows the path runs to completion: logged,
    // and back to link state 0.
    LiveChannel last(unreachable, services);
    last.toggle_connect("qy");
    EXPECT_TRUE(logged(" connect error !", kLogSystem));
    EXPECT_TRUE(eventually([&] { return last.link_state() == 0; }));
}

}  // namespace
}  // namespace camvoro::live
