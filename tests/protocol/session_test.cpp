// The session layer against the camera simulator on loopback.
#include "protocol/session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim.h"
#include "channel_probe.h"
#include "net/socket.h"

namespace camvoro::protocol {

using namespace std::chrono_literals;
using protocol::MOIP_EV_CONNECT;
using protocol::MOIP_EV_LOGIN;
using protocol::MOIP_EV_VERIFY;
using testing::ChannelGuard;
using testing::ChannelProbe;

namespace {

// The camera every SessionTest runs against: a small 25 fps picture and two accounts, 'admin' with
// an empty password and 'guest' with 'pw'. The refusal cases below depend on this account list.
camsim::Options small_camera() {
    camsim::Options o;
    o.width = 320;
    o.height = 240;
    o.fps = 25;
    o.accounts = {{"admin", ""}, {"guest", "pw"}};
    return o;
}

class SessionTest : public ::testing::Test {
  protected:
    // Each test gets its own started camera and connects to whatever port() reports.
    void SetUp() override { ASSERT_TRUE(cam.start(0)); }
    uint16_t port() const { return cam.port(); }
    camsim::Camera cam{small_camera()};
};

// Logged in means a verify event with value 0 has been recorded; tests that send commands wait for
// it first.
bool logged_in(ChannelProbe &r) {
    return r.wait_event(MOIP_EV_VERIFY, 0);
}

TEST_F(SessionTest, LoginReportsEachStep) {
    ChannelProbe r;
    ChannelGuard ch(r.open("127.0.0.1", port(), "guest", "pw"));
    ASSERT_GE(ch.handle, 0);
    ASSERT_TRUE(logged_in(r));
    // A channel hears of the steps in the order they happened.
    std::vector<std::pair<int, int>> seen;
    for (auto &e : r.events()) seen.emplace_back(e.code, e.value);
    // Two connect events, 2 and then 0, come before the login and verify results; a refused
    // connect in FailuresToReachTheCamera reports 1 instead.
    const std::vector<std::pair<int, int>> expected = {
        {MOIP_EV_CONNECT, 2}, {MOIP_EV_CONNECT, 0}, {MOIP_EV_LOGIN, 0}, {MOIP_EV_VERIFY, 0}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(cam.login_count(), 1);
    EXPECT_EQ(cam.verify_count(), 1);
    // The verify request carried the stored account.
    for (const auto &p : cam.received()) {
        if (p.channel == "MO_O" && p.command == protocol::MOIP_VERIFY_REQ) {
            ASSERT_EQ(p.payload.size(), 26u);
            // The fields are zero-padded, so each reads as a C string: the user at offset 0, the
            // password at offset 13.
            EXPECT_STREQ(reinterpret_cast<const char *>(p.payload.data()), "guest");
            EXPECT_STREQ(reinterpret_cast<const char *>(p.payload.data() + 13), "pw");
        }
    }
}

TEST_F(SessionTest, RefusalsAreReportedWithTheCamerasCode) {
    struct Case {
        const char *name;
        int login_result;  // set on the camera
        int verify_result;
        const char *user;
        const char *password;
        int32_t event;  // expected event and value
        int32_t value;
    };
    // A verify result of -1 leaves the answer to the account list: 'nobody' is not in it and gets
    // 1, 'guest' with a wrong password gets 5, and an explicit 7 comes back unchanged.
    const Case cases[] = {
        {"camera full", 2, -1, "admin", "", MOIP_EV_LOGIN, 2},
        {"login refused", 9, -1, "admin", "", MOIP_EV_LOGIN, 9},
        {"unknown user", 0, -1, "nobody", "", MOIP_EV_VERIFY, 1},
        {"wrong password", 0, -1, "guest", "bad", MOIP_EV_VERIFY, 5},
        {"other verify refusal", 0, 7, "admin", "", MOIP_EV_VERIFY, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one camera, so both results are set again on each pass.
        cam.set_login_result(static_cast<uint16_t>(c.login_result));
        cam.set_verify_result(c.verify_result);
        ChannelProbe r;
        ChannelGuard ch(r.open("127.0.0.1", port(), c.user, c.password));
        ASSERT_GE(ch.handle, 0);
        EXPECT_TRUE(r.wait_event(c.event, c.value));
        // Closing frees the slot before the next case opens on the same camera; no case may report
        // a successful verify.
        ch.close();
        EXPECT_EQ(r.count_events(MOIP_EV_VERIFY, 0), 0);
    }
}

TEST(SessionConnect, FailuresToReachTheCamera) {
    // A port that was free a moment ago refuses the connection.
    uint16_t closed_port = 0;
    {
        net::Socket s = net::listen_loopback(0);
        closed_port = net::local_port(s.fd());
    }
    ChannelProbe refused;
    ChannelGuard a(refused.open("127.0.0.1", closed_port));
    EXPECT_TRUE(refused.wait_event(MOIP_EV_CONNECT, 1));

    // An empty label cannot be resolved, and is refused without asking any name server.
    ChannelProbe unresolved;
    ChannelGuard b(unresolved.open("camera..invalid", 80));
    // A name that fails to resolve gives connect value 3 and never the 2 that comes first in
    // LoginReportsEachStep.
    EXPECT_TRUE(unresolved.wait_event(MOIP_EV_CONNECT, 3));
    EXPECT_EQ(unresolved.count_events(MOIP_EV_CONNECT, 2), 0);
}

TEST(SessionConnect, ConnectTimesOutAfterFiveSeconds) {
    // A listener whose accept queue is full lets new connection attempts hang.
    net::Socket listener = net::listen_loopback(0, 0);
    sockaddr_in addr{};
    ASSERT_TRUE(net::resolve_ipv4("127.0.0.1", net::local_port(listener.fd()), addr));
    std::vector<net::Socket> fillers;
    // The fillers stay open in the vector, so the listener's queue stays full for the whole test
    // and the channel's connect hangs until its own timeout.
    for (int i = 0; i < 4; ++i) {
        net::Socket s = net::tcp_socket();
        net::connect_with_timeout(s.fd(), addr, 200);
        fillers.push_back(std::move(s));
    }
    ChannelProbe r;
    auto began = std::chrono::steady_clock::now();
    ChannelGuard ch(r.open("127.0.0.1", net::local_port(listener.fd())));
    // Waiting up to 15 s for the failed connect and then requiring at least 4.5 s checks that the
    // attempt ran close to its limit and did not fail early.
    ASSERT_TRUE(r.wait_event(MOIP_EV_CONNECT, 1, 15s));
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 4500ms);
    EXPECT_EQ(r.count_events(MOIP_EV_CONNECT, 0), 0);
}

TEST_F(SessionTest, ChannelsOnOneCameraShareOneLogin) {
    ChannelProbe first, second;
    ChannelGuard a(first.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(first));
    ChannelGuard b(second.open("127.0.0.1", port()));
    ASSERT_GE(b.handle, 0);
    EXPECT_TRUE(logged_in(second));
    // The second channel reuses the connection that is already logged in, so it sees no connect
    // events, and the camera counts one login and one command connection.
    EXPECT_EQ(second.count_events(MOIP_EV_CONNECT), 0);
    EXPECT_EQ(cam.login_count(), 1);
    EXPECT_EQ(cam.command_connections(), 1);
    // A handle carries the shared connection in its low 16 bits and the slot in the bits above;
    // the second channel on a camera takes slot 1.
    EXPECT_EQ(a.handle & 0xffff, b.handle & 0xffff);
    EXPECT_EQ(b.handle >> 16, 1);
}

TEST_F(SessionTest, TheEleventhChannelIsRefused) {
    // unique_ptr keeps every probe and guard at one address while the vectors grow.
    std::vector<std::unique_ptr<ChannelProbe>> recorders;
    std::vector<std::unique_ptr<ChannelGuard>> channels;
    for (int i = 0; i < protocol::kChannelsPerCamera; ++i) {
        recorders.push_back(std::make_unique<ChannelProbe>());
        channels.push_back(
            std::make_unique<ChannelGuard>(recorders.back()->open("127.0.0.1", port())));
        ASSERT_GE(channels.back()->handle, 0) << i;
    }
    ChannelProbe eleventh;
    // With every slot taken, open returns -1.
    EXPECT_EQ(eleventh.open("127.0.0.1", port()), -1);
    // A slot that is closed can be taken again.
    channels[3]->close();
    ChannelGuard again(eleventh.open("127.0.0.1", port()));
    // Only slot 3 is free, so the reopened channel gets it.
    EXPECT_EQ(again.handle >> 16, 3);
}

TEST_F(SessionTest, StreamsSharedByTwoChannelsAreRequestedAndStoppedOnce) {
    ChannelProbe first, second;
    ChannelGuard a(first.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(first));
    ChannelGuard b(second.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(second));

    protocol::start_video(a.handle);
    ASSERT_TRUE(first.wait_event(protocol::MOIP_EV_VIDEO, 0));
    // The second viewer of a running stream gets its success event without a new request to the
    // camera.
    protocol::start_video(b.handle);
    ASSERT_TRUE(second.wait_event(protocol::MOIP_EV_VIDEO, 0));
    protocol::start_video(b.handle);  // asking again changes nothing
    EXPECT_TRUE(second.wait_frames(protocol::MOIP_FRAME_VIDEO, 3));
    EXPECT_EQ(cam.command_count(protocol::MOIP_VIDEO_START_REQ), 1);

    // Channel b still watches, so this stop must send nothing; the PTZ command that follows serves
    // as a barrier to show that.
    protocol::stop_video(a.handle);
    // Commands travel in order on one connection: once a later one arrived, an earlier stop
    // would have arrived too.
    uint8_t code = 1;
    protocol::send_command(b.handle, protocol::MOIP_PTZ_REQ, &code, 1);
    ASSERT_TRUE(camsim::Camera::wait_until([&] { return cam.ptz_commands().size() == 1; }, 5s));
    EXPECT_EQ(cam.command_count(protocol::MOIP_VIDEO_STOP), 0);
    // The last viewer leaving sends exactly one stop.
    protocol::stop_video(b.handle);
    EXPECT_TRUE(camsim::Camera::wait_until(
        [&] { return cam.command_count(protocol::MOIP_VIDEO_STOP) == 1; }, 5s));

    protocol::start_audio(a.handle);
    ASSERT_TRUE(first.wait_event(protocol::MOIP_EV_AUDIO, 0));
    EXPECT_TRUE(first.wait_frames(protocol::MOIP_FRAME_AUDIO, 3));
    protocol::stop_audio(a.handle);
    EXPECT_TRUE(camsim::Camera::wait_until(
        [&] { return cam.command_count(protocol::MOIP_AUDIO_STOP) == 1; }, 5s));
}

TEST_F(SessionTest, StartRefusalsReachOnlyTheAskingStream) {
    cam.set_video_result(8);
    cam.set_audio_result(7);
    ChannelProbe r;
    ChannelGuard ch(r.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(r));
    protocol::start_video(ch.handle);
    protocol::start_audio(ch.handle);
    // Each refusal code reaches the event of its own stream: 8 for video, 7 for audio.
    EXPECT_TRUE(r.wait_event(protocol::MOIP_EV_VIDEO, 8));
    EXPECT_TRUE(r.wait_event(protocol::MOIP_EV_AUDIO, 7));
    // The refusal left no viewer counted: the next start asks the camera again.
    cam.set_video_result(0);
    protocol::stop_video(ch.handle);
    protocol::start_video(ch.handle);
    EXPECT_TRUE(r.wait_event(protocol::MOIP_EV_VIDEO, 0));
    // Two start requests: the refused one and the retry.
    EXPECT_EQ(cam.command_count(protocol::MOIP_VIDEO_START_REQ), 2);
}

TEST_F(SessionTest, SecondTalkerIsRefusedAndFirstCanStillStop) {
    ChannelProbe first, second;
    ChannelGuard a(first.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(first));
    ChannelGuard b(second.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(second));
    protocol::start_talk(a.handle);
    ASSERT_TRUE(first.wait_event(protocol::MOIP_EV_TALK, 0));
    protocol::start_talk(b.handle);
    // Only one channel may talk; the second start is refused with -2 while the first keeps
    // talking.
    EXPECT_TRUE(second.wait_event(protocol::MOIP_EV_TALK, -2));
    protocol::stop_talk(b.handle);  // never talked: sends nothing
    protocol::stop_talk(a.handle);
    EXPECT_TRUE(camsim::Camera::wait_until(
        [&] { return cam.command_count(protocol::MOIP_TALK_STOP) == 1; }, 5s));
    // Only the first talker's start and stop reached the camera.
    EXPECT_EQ(cam.command_count(protocol::MOIP_TALK_START_REQ), 1);
}

TEST_F(SessionTest, NotificationsReachEveryOpenSlot) {
    ChannelProbe r0, r1, r2;
    ChannelGuard a(r0.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(r0));
    ChannelGuard b(r1.open("127.0.0.1", port()));
    ChannelGuard c(r2.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(r2));
    // Slot b closes before the notifications, so only the two slots still open receive them.
    b.close();
    cam.send_alarm(2);
    cam.send_image_changed(1, 200);
    for (ChannelProbe *r : {&r0, &r2}) {
        ASSERT_TRUE(r->wait_event(protocol::MOIP_EV_ALARM));
        ASSERT_TRUE(r->wait_event(protocol::MOIP_EV_IMAGE_CHANGED));
        for (auto &e : r->events()) {
            if (e.code == protocol::MOIP_EV_ALARM) {
                // An alarm event carries 9 bytes, and the first is the kind the camera sent.
                ASSERT_EQ(e.data.size(), 9u);
                EXPECT_EQ(e.data[0], 2);
            }
            if (e.code == protocol::MOIP_EV_IMAGE_CHANGED) {
                EXPECT_EQ(e.data, (std::vector<uint8_t>{1, 200}));
            }
        }
    }
    EXPECT_EQ(r1.count_events(protocol::MOIP_EV_ALARM), 0);

    uint8_t brightness[2] = {1, 77};
    // The set command reports success when it is sent; the camera's image state is checked
    // afterwards to see that it was applied.
    EXPECT_TRUE(protocol::send_command(a.handle, protocol::MOIP_IMAGE_SET_REQ, brightness, 2));
    protocol::send_command(a.handle, protocol::MOIP_IMAGE_PARAMS_REQ, nullptr, 0);
    ASSERT_TRUE(r0.wait_event(protocol::MOIP_EV_IMAGE_PARAMS));
    EXPECT_TRUE(camsim::Camera::wait_until([&] { return cam.image_state().brightness == 77; }, 5s));
}

TEST_F(SessionTest, CommandsAreDroppedUntilLoggedIn) {
    // The stall delays the camera's answers, so the first command is issued before login has
    // completed.
    cam.set_stall(300ms);
    ChannelProbe r;
    ChannelGuard ch(r.open("127.0.0.1", port()));
    uint8_t code = 0;
    // Before login a command is refused with false.
    EXPECT_FALSE(protocol::send_command(ch.handle, protocol::MOIP_PTZ_REQ, &code, 1));
    ASSERT_TRUE(logged_in(r));
    EXPECT_TRUE(protocol::send_command(ch.handle, protocol::MOIP_PTZ_REQ, &code, 1));
    EXPECT_TRUE(camsim::Camera::wait_until([&] { return cam.ptz_commands().size() == 1; }, 5s));
}

TEST_F(SessionTest, DamagedCommandStreamKeepsTheSession) {
    ChannelProbe r;
    ChannelGuard ch(r.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(r));
    // Neither an oversized command nor a header split across two writes may lose the link; the
    // alarm after them must still arrive.
    cam.send_oversize_command(10000);  // longer than the command buffer: skipped
    cam.send_split_header(9, 200ms);   // a header in two pieces
    cam.send_alarm(1);
    EXPECT_TRUE(r.wait_event(protocol::MOIP_EV_ALARM));
    EXPECT_EQ(r.count_events(protocol::MOIP_EV_LINK_LOST), 0);
}

TEST_F(SessionTest, GarbageOnTheCommandLinkLosesNoLaterMessage) {
    ChannelProbe r;
    ChannelGuard ch(r.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(r));
    auto bytes = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Garbage shorter than, as long as and longer than a header; garbage that ends in a cut-off
    // magic or holds the media magic; a false start of a header.
    const std::vector<std::vector<uint8_t>> garbage = {
        std::vector<uint8_t>(1, 0x11),
        std::vector<uint8_t>(5, 0x22),
        std::vector<uint8_t>(22, 0x33),
        std::vector<uint8_t>(23, 0x44),
        std::vector<uint8_t>(24, 0x55),
        std::vector<uint8_t>(300, 0x66),
        bytes("garbage ending in MO_"),
        bytes("MO_V media magic on the command link"),
        bytes("MMMO_MO_MO"),
        bytes("M"),
    };
    // Each piece of garbage is followed by an alarm numbered after it, 1 to 10, so a lost alarm
    // shows as a gap. The lengths 22, 23 and 24 sit just below, at and just above the 23-byte
    // header.
    uint8_t kind = 0;
    for (const auto &junk : garbage) {
        cam.inject_command_garbage(junk);
        cam.send_alarm(++kind);
    }
    // An answer to a request after garbage arrives too.
    cam.inject_command_garbage(std::vector<uint8_t>(40, 0x77));
    // After 40 more bytes of garbage, the answer to a request must still be parsed.
    ASSERT_TRUE(protocol::send_command(ch.handle, protocol::MOIP_IMAGE_PARAMS_REQ, nullptr, 0));
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_IMAGE_PARAMS));
    // std::nullopt accepts any value; the test waits until kind alarms, that is 10, have arrived.
    ASSERT_TRUE(r.wait_event_count(protocol::MOIP_EV_ALARM, std::nullopt, kind));
    std::vector<int> kinds;
    for (auto &e : r.events())
        if (e.code == protocol::MOIP_EV_ALARM) kinds.push_back(e.data.at(0));
    std::vector<int> expected;
    for (int k = 1; k <= kind; ++k) expected.push_back(k);
    // Alarms must arrive once each and in the order they were sent.
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(r.count_events(protocol::MOIP_EV_LINK_LOST), 0);
}

TEST_F(SessionTest, ReconnectRestartsStreamsWithoutBeingAsked) {
    ChannelProbe r;
    ChannelGuard ch(r.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(r));
    protocol::start_video(ch.handle);
    protocol::start_audio(ch.handle);
    ASSERT_TRUE(r.wait_frames(protocol::MOIP_FRAME_VIDEO, 3));
    ASSERT_TRUE(r.wait_frames(protocol::MOIP_FRAME_AUDIO, 3));

    // Dropping the link must bring a second login and a second start request for each stream, with
    // no start call from the test.
    cam.drop_link();
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_LINK_LOST));
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_RECONNECT, 0));
    ASSERT_TRUE(r.wait_event_count(MOIP_EV_VERIFY, 0, 2));
    EXPECT_TRUE(r.wait_event_count(protocol::MOIP_EV_VIDEO, 0, 2));
    EXPECT_TRUE(r.wait_event_count(protocol::MOIP_EV_AUDIO, 0, 2));
    EXPECT_EQ(cam.login_count(), 2);
    EXPECT_EQ(cam.command_count(protocol::MOIP_VIDEO_START_REQ), 2);
    EXPECT_EQ(cam.command_count(protocol::MOIP_AUDIO_START_REQ), 2);
    size_t before = r.count_frames(protocol::MOIP_FRAME_VIDEO);
    // Frames must keep flowing after the reconnect, five more than the count taken here.
    EXPECT_TRUE(r.wait_frames(protocol::MOIP_FRAME_VIDEO, before + 5));
    EXPECT_EQ(r.count_events(protocol::MOIP_EV_LINK_LOST), 1);
}

TEST_F(SessionTest, EveryLossIsReportedBeforeItsReconnect) {
    ChannelProbe r;
    ChannelGuard ch(r.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(r));
    for (int loss = 1; loss <= 3; ++loss) {
        cam.drop_link();
        // Each loss waits for one more successful verify, so the next drop hits a session that has
        // fully reconnected.
        ASSERT_TRUE(r.wait_event_count(MOIP_EV_VERIFY, 0, loss + 1)) << loss;
    }
    // Losses and reconnects alternate, each loss first.
    std::vector<int> links;
    for (auto &e : r.events()) {
        if (e.code == protocol::MOIP_EV_LINK_LOST) links.push_back(-1);
        // Reconnect events with a nonzero value are left out, so only successful reconnects are
        // paired with losses.
        if (e.code == protocol::MOIP_EV_RECONNECT && e.value == 0) links.push_back(1);
    }
    EXPECT_EQ(links, (std::vector<int>{-1, 1, -1, 1, -1, 1}));
}

TEST_F(SessionTest, ClosingDuringReconnectEndsPromptly) {
    ChannelProbe r;
    ChannelGuard ch(r.open("127.0.0.1", port()));
    ASSERT_TRUE(logged_in(r));
    protocol::start_video(ch.handle);
    ASSERT_TRUE(r.wait_frames(protocol::MOIP_FRAME_VIDEO, 1));
    cam.stop();  // the camera goes away: every reconnect attempt fails
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_LINK_LOST));
    // Value 1 shows that a reconnect attempt has failed, so close is called while the session is
    // still retrying.
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_RECONNECT, 1));
    auto began = std::chrono::steady_clock::now();
    ch.close();
    // Close must return within 5.5 s instead of waiting out the retries.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5500ms);
}

// A channel may close itself from inside its own event, as a window does on a failed connect.
struct SelfClosing {
    testing::ChannelProbe recorder;
    // Starts at -1 so the callback can tell that the handle has not been stored yet.
    std::atomic<int32_t> handle{-1};
    std::atomic<bool> closed{false};
    // Records the event, then on a refused connect (value 1) closes the channel from inside its
    // own callback.
    static void on_event(int32_t code, const void *data, void *user) {
        auto *s = static_cast<SelfClosing *>(user);
        ChannelProbe::on_event(code, data, &s->recorder);
        int32_t value = 0;
        // Only events whose data is 4 bytes long carry a value; for the others it stays 0.
        if (data && protocol::event_data_size(code) == 4) std::memcpy(&value, data, 4);
        // The event can arrive before the result of open_channel has been stored in handle, so the
        // loop waits for that store before closing.
        if (code == MOIP_EV_CONNECT && value == 1) {
            while (s->handle.load() < 0) std::this_thread::yield();
            protocol::close_channel(s->handle.load());
            s->closed = true;
        }
    }
};

TEST(SessionConnect, ChannelCanCloseItselfFromItsEvent) {
    uint16_t closed_port = 0;
    {
        net::Socket s = net::listen_loopback(0);
        closed_port = net::local_port(s.fd());
    }
    // The port was listened on only inside the block above, so the connect is refused.
    SelfClosing s;
    s.handle = protocol::open_channel("127.0.0.1", closed_port, "admin", "", SelfClosing::on_event,
                                      nullptr, &s);
    ASSERT_GE(s.handle.load(), 0);
    EXPECT_TRUE(camsim::Camera::wait_until([&] { return s.closed.load(); }, 10s));
    // The slot is free again: the same camera opens on a fresh connection record.
    ChannelProbe r;
    // The slot was freed by the close inside the callback, so a new open of the same address gets
    // a handle.
    ChannelGuard again(r.open("127.0.0.1", closed_port));
    EXPECT_GE(again.handle, 0);
}

}  // namespace

}  // namespace camvoro::protocol
