// The media channel: frame ring, delivery threads, resync and the media connection's life.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "camsim.h"
#include "channel_probe.h"
#include "protocol/session.h"

namespace camvoro::protocol {

using namespace std::chrono_literals;
using protocol::MOIP_FRAME_AUDIO;
using protocol::MOIP_FRAME_VIDEO;
using testing::ChannelGuard;
using testing::ChannelProbe;

namespace {

camsim::Options camera(int fps) {
    camsim::Options o;
    o.width = 320;
    o.height = 240;
    o.fps = fps;
    return o;
}

class MediaTest : public ::testing::Test {
  protected:
    void start(int fps) { ASSERT_TRUE(cam.start_with(camera(fps))); }
    struct Cam {
        std::unique_ptr<camsim::Camera> sim;
        bool start_with(camsim::Options o) {
            sim = std::make_unique<camsim::Camera>(o);
            return sim->start(0);
        }
        camsim::Camera *operator->() { return sim.get(); }
    } cam;
    int32_t open_video(ChannelProbe &r) {
        int32_t h = r.open("127.0.0.1", cam->port());
        EXPECT_GE(h, 0);
        EXPECT_TRUE(r.wait_event(protocol::MOIP_EV_VERIFY, 0));
        protocol::start_video(h);
        return h;
    }
};

// Frames arrive in order and without gaps for a channel that keeps up.
void expect_consecutive(const std::vector<testing::Frame> &frames) {
    for (size_t i = 1; i < frames.size(); ++i)
        ASSERT_EQ(frames[i].sequence, frames[i - 1].sequence + 1) << "at " << i;
}

TEST_F(MediaTest, GarbageBeforeAndBetweenMessagesIsSkipped) {
    start(50);
    ChannelProbe r;
    ChannelGuard ch(open_video(r));
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, 3));
    std::vector<uint8_t> junk(700);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 31 + 7);
    junk[100] = 'M';  // a false start of the magic
    junk[101] = 'O';
    cam->inject_media_garbage(junk);
    cam->inject_media_garbage({'M', 'O', '_'});
    size_t before = r.count_frames(MOIP_FRAME_VIDEO);
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, before + 10));
    EXPECT_EQ(r.count_events(protocol::MOIP_EV_LINK_LOST), 0);
    // At most the frame behind the garbage is lost; the rest keep their order.
    auto frames = r.frames(MOIP_FRAME_VIDEO);
    int gaps = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        ASSERT_GT(frames[i].sequence, frames[i - 1].sequence);
        if (frames[i].sequence != frames[i - 1].sequence + 1) ++gaps;
    }
    EXPECT_LE(gaps, 2);
}

TEST_F(MediaTest, GarbageBeforeTheFirstMessageIsSkipped) {
    start(50);
    cam->inject_media_garbage(std::vector<uint8_t>(333, 0x5a));
    ChannelProbe r;
    ChannelGuard ch(open_video(r));
    EXPECT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, 5));
}

TEST_F(MediaTest, MediaCommandZeroIsSkippedAndThreeRebuildsTheSession) {
    start(50);
    ChannelProbe r;
    ChannelGuard ch(open_video(r));
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, 3));
    cam->send_media_command(0, 64);
    size_t before = r.count_frames(MOIP_FRAME_VIDEO);
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, before + 5));
    EXPECT_EQ(r.count_events(protocol::MOIP_EV_LINK_LOST), 0);
    expect_consecutive(r.frames(MOIP_FRAME_VIDEO));

    cam->send_media_command(3);
    EXPECT_TRUE(r.wait_event(protocol::MOIP_EV_LINK_LOST));
    EXPECT_TRUE(r.wait_event_count(protocol::MOIP_EV_VIDEO, 0, 2));
    before = r.count_frames(MOIP_FRAME_VIDEO);
    EXPECT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, before + 3));
}

TEST_F(MediaTest, AudioWithAWrongDataLengthIsNeverDelivered) {
    start(25);
    ChannelProbe r;
    int32_t h = r.open("127.0.0.1", cam->port());
    ChannelGuard ch(h);
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_VERIFY, 0));
    cam->set_audio_length_fault(159, 5);
    protocol::start_audio(h);
    uint32_t sent_before = cam->audio_sent();
    ASSERT_TRUE(
        camsim::Camera::wait_until([&] { return cam->audio_sent() >= sent_before + 12; }, 10s));
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_AUDIO, 3));
    for (auto &f : r.frames(MOIP_FRAME_AUDIO)) {
        EXPECT_EQ(f.length, 177);
        EXPECT_EQ(f.data_length, 160u);
    }
    EXPECT_EQ(r.count_frames(MOIP_FRAME_VIDEO), 0u);
}

TEST_F(MediaTest, NewChannelStartsAboutTenFramesBehind) {
    start(25);
    ChannelProbe first;
    ChannelGuard a(open_video(first));
    ASSERT_TRUE(first.wait_frames(MOIP_FRAME_VIDEO, 30, 20s));
    ChannelProbe second;
    uint32_t newest = first.frames(MOIP_FRAME_VIDEO).back().sequence;
    ChannelGuard b(second.open("127.0.0.1", cam->port()));
    protocol::start_video(b.handle);
    ASSERT_TRUE(second.wait_frames(MOIP_FRAME_VIDEO, 1));
    uint32_t start = second.frames(MOIP_FRAME_VIDEO).front().sequence;
    EXPECT_GE(start + 12, newest);
    EXPECT_LE(start + 6, newest + 1);
}

TEST_F(MediaTest, ChannelOpenedEarlyStartsAtTheFirstFrame) {
    start(25);
    ChannelProbe r;
    ChannelGuard ch(open_video(r));
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, 3));
    // The ring held fewer than ten frames when the channel began: it starts at the very first.
    EXPECT_EQ(r.frames(MOIP_FRAME_VIDEO).front().sequence, 0u);
    expect_consecutive(r.frames(MOIP_FRAME_VIDEO));
}

TEST_F(MediaTest, SlowChannelSkipsAheadWithoutHoldingUpOthers) {
    start(200);
    ChannelProbe fast, slow;
    std::atomic<bool> held{false};
    std::atomic<uint32_t> release_at{0};
    slow.on_frame_hook = [&](const testing::Frame &f) {
        if (held.exchange(true)) return;
        // Stay inside the first frame until more than a ring's worth has arrived (the other
        // channel sees every frame as it arrives; what the camera has sent may still be on its
        // way).
        release_at = f.sequence + 150;
        camsim::Camera::wait_until(
            [&] {
                const auto seen = fast.frames(MOIP_FRAME_VIDEO);
                return !seen.empty() && seen.back().sequence >= release_at.load();
            },
            20s);
    };
    ChannelGuard a(open_video(fast));
    ChannelGuard b(open_video(slow));
    ASSERT_TRUE(slow.wait_frames(MOIP_FRAME_VIDEO, 2, 30s));
    auto frames = slow.frames(MOIP_FRAME_VIDEO);
    uint32_t jump = frames[1].sequence - frames[0].sequence;
    EXPECT_GT(jump, 50u);  // frames that were overwritten are skipped
    // It resumes about 90 frames behind the newest, never on an overwritten slot.
    EXPECT_GE(frames[1].sequence + 100, release_at.load());
    // The other channel saw every frame meanwhile.
    ASSERT_TRUE(fast.wait_frames(MOIP_FRAME_VIDEO, 100));
    auto all = fast.frames(MOIP_FRAME_VIDEO);
    all.resize(100);
    expect_consecutive(all);
}

// A window that cannot draw as fast as the camera sends shows the newest picture when it is
// ready again, instead of working through the pictures it missed; its sound loses nothing.
TEST_F(MediaTest, PictureChannelBehindSkipsToTheNewestPictureAndKeepsEverySound) {
    start(100);
    ChannelProbe r;
    std::atomic<bool> held{false};
    std::atomic<uint32_t> release_at{0};
    r.on_frame_hook = [&](const testing::Frame &f) {
        if (f.kind != MOIP_FRAME_VIDEO || held.exchange(true)) return;
        // A slow draw: stay inside the first picture while the camera sends 40 more (well
        // inside the ring, so that nothing is overrun).
        release_at = f.sequence + 40;
        camsim::Camera::wait_until([&] { return cam->frames_sent() >= release_at.load(); }, 20s);
    };
    int32_t h = r.open("127.0.0.1", cam->port());
    ChannelGuard guard(h);
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_VERIFY, 0));
    protocol::set_newest_video_only(h, true);
    protocol::start_audio(h);
    protocol::start_video(h);
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, 2, 30s));
    auto frames = r.frames(MOIP_FRAME_VIDEO);
    // The next picture is a recent one, not the one after the slow one: the reader put most of
    // the 40 pictures sent meanwhile into the ring, and all but the newest were passed over.
    EXPECT_GT(frames[1].sequence, frames[0].sequence + 20);
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_AUDIO, r.count_frames(MOIP_FRAME_AUDIO) + 5));
    protocol::ChannelStats stats;
    ASSERT_TRUE(protocol::channel_stats(h, stats));
    EXPECT_GE(stats.video_skipped, 20u);
    EXPECT_EQ(stats.frames_overrun, 0u);  // sound records are never skipped
    EXPECT_GE(stats.audio_delivered, 5u);
}

// More cameras than the windows can draw: each window takes 20 ms a picture while its camera
// sends one every 10 ms. The windows skip the pictures they cannot draw, never fall a ring
// behind, lose no sound, and the readers make no more frame buffers than the ring holds plus the
// one each window is drawing.
TEST(MediaOverload, WindowsThatCannotKeepUpSkipPicturesAndMemoryStaysBounded) {
    constexpr int kCameras = 4;
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    std::vector<std::unique_ptr<ChannelProbe>> probes;
    std::vector<std::unique_ptr<ChannelGuard>> guards;
    for (int i = 0; i < kCameras; ++i) {
        cameras.push_back(std::make_unique<camsim::Camera>(camera(100)));
        ASSERT_TRUE(cameras.back()->start(0));
        probes.push_back(std::make_unique<ChannelProbe>());
        probes.back()->on_frame_hook = [](const testing::Frame &f) {
            if (f.kind == MOIP_FRAME_VIDEO) std::this_thread::sleep_for(20ms);  // the drawing
        };
        const int32_t h = probes.back()->open("127.0.0.1", cameras.back()->port());
        guards.push_back(std::make_unique<ChannelGuard>(h));
        ASSERT_TRUE(probes.back()->wait_event(protocol::MOIP_EV_VERIFY, 0));
        protocol::set_newest_video_only(h, true);
        protocol::start_audio(h);
        protocol::start_video(h);
    }
    for (auto &cam : cameras)
        ASSERT_TRUE(camsim::Camera::wait_until([&] { return cam->frames_sent() >= 400; }, 60s));
    for (int i = 0; i < kCameras; ++i) {
        SCOPED_TRACE(i);
        protocol::ChannelStats stats;
        ASSERT_TRUE(protocol::channel_stats(guards[i]->handle, stats));
        EXPECT_GT(stats.video_skipped, 0u);
        EXPECT_GT(stats.video_delivered, 0u);
        EXPECT_EQ(stats.frames_overrun, 0u);
        EXPECT_LE(stats.frame_buffers, static_cast<uint64_t>(protocol::kRingSize + 2));
        // Every sound record the reader took arrived, in order (none skipped or overrun).
        EXPECT_GT(stats.audio_delivered, 0u);
    }
}

// A channel whose event callback is stuck while the camera floods it with notifications keeps
// a bounded queue: the oldest notifications make room, the newest arrive.
TEST_F(MediaTest, EventQueueOfAStuckChannelStaysBounded) {
    start(1);
    ChannelProbe r;
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    r.on_event_hook = [&](const testing::Event &e) {
        if (e.code != protocol::MOIP_EV_ALARM || held.exchange(true)) return;
        camsim::Camera::wait_until([&] { return release.load(); }, 30s);
    };
    int32_t h = r.open("127.0.0.1", cam->port());
    ChannelGuard guard(h);
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_VERIFY, 0));
    constexpr int kSent = 600;
    for (int i = 0; i < kSent; ++i) cam->send_alarm(static_cast<uint8_t>(i % 200 + 1));
    // One alarm is inside the stuck callback, kEventQueueLimit wait; the rest were dropped.
    const uint64_t expected_drops = kSent - 1 - protocol::kEventQueueLimit;
    protocol::ChannelStats stats;
    EXPECT_TRUE(camsim::Camera::wait_until(
        [&] { return protocol::channel_stats(h, stats) && stats.events_dropped >= expected_drops; },
        20s));
    release = true;
    const int delivered = 1 + static_cast<int>(protocol::kEventQueueLimit);
    ASSERT_TRUE(r.wait_event_count(protocol::MOIP_EV_ALARM, std::nullopt, delivered));
    ASSERT_TRUE(protocol::channel_stats(h, stats));
    EXPECT_EQ(stats.events_dropped, expected_drops);
    std::vector<int> kinds;
    for (auto &e : r.events())
        if (e.code == protocol::MOIP_EV_ALARM) kinds.push_back(e.data.at(0));
    ASSERT_EQ(kinds.size(), static_cast<size_t>(delivered));
    EXPECT_EQ(kinds.back(), (kSent - 1) % 200 + 1);  // the newest one arrived
}

// A caught-up delivery thread sleeps until the next frame; closing its channel must wake it
// rather than wait for the camera. One frame a second makes a missed wake-up plain.
TEST_F(MediaTest, ClosingAWaitingChannelEndsItsDeliveryAtOnce) {
    start(1);
    ChannelProbe first, second, third;
    ChannelGuard a(open_video(first));
    ChannelGuard b(open_video(second));
    ChannelGuard c(open_video(third));
    ASSERT_TRUE(first.wait_frames(MOIP_FRAME_VIDEO, 2));
    ASSERT_TRUE(third.wait_frames(MOIP_FRAME_VIDEO, 2));
    for (ChannelGuard *ch : {&b, &a, &c}) {  // the camera's last channel tears the session down
        auto began = std::chrono::steady_clock::now();
        ch->close();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 400ms);
    }
}

TEST_F(MediaTest, MediaConnectionClosesWhenTheLastStreamStopsAndReopens) {
    start(25);
    ChannelProbe r;
    ChannelGuard ch(open_video(r));
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, 2));
    EXPECT_EQ(cam->media_connections(), 1);
    protocol::stop_video(ch.handle);
    auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(camsim::Camera::wait_until([&] { return cam->media_connections() == 0; }, 3s));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
    int logins = cam->media_logins();
    protocol::start_video(ch.handle);
    ASSERT_TRUE(r.wait_event_count(protocol::MOIP_EV_VIDEO, 0, 2));
    EXPECT_TRUE(camsim::Camera::wait_until([&] { return cam->media_connections() == 1; }, 3s));
    EXPECT_EQ(cam->media_logins(), logins + 1);
    size_t before = r.count_frames(MOIP_FRAME_VIDEO);
    EXPECT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, before + 3));
}

TEST_F(MediaTest, OneMediaConnectionCarriesVideoAudioAndTalk) {
    start(25);
    ChannelProbe r;
    ChannelGuard ch(open_video(r));
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_VIDEO, 1));
    protocol::start_audio(ch.handle);
    protocol::start_talk(ch.handle);
    ASSERT_TRUE(r.wait_event(protocol::MOIP_EV_TALK, 0));
    ASSERT_TRUE(r.wait_frames(MOIP_FRAME_AUDIO, 2));
    // The talk's own login on the media connection may still be on its way when the answer
    // event has arrived.
    EXPECT_TRUE(camsim::Camera::wait_until([&] { return cam->media_logins() == 3; }, 5s));
    EXPECT_EQ(cam->media_connections(), 1);
    std::vector<uint8_t> record(177, 0);
    record[13] = 160;
    EXPECT_TRUE(protocol::send_talk_data(ch.handle, record.data(), 177));
    EXPECT_TRUE(camsim::Camera::wait_until([&] { return cam->talk_records().size() == 1; }, 5s));
    EXPECT_EQ(cam->talk_records().front().size(), 177u);
}

}  // namespace

}  // namespace camvoro::protocol
