// The simulator seen from a bare socket client: answers, media records, image state, faults.
#include "camsim.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "adpcm_tone.h"
#include "raw_client.h"
#include "test_picture.h"

namespace camvoro::camsim {
using testing::Message;
using testing::RawClient;
using testing::verify_payload;

using namespace std::chrono_literals;

namespace {

constexpr int kTimeoutMs = 5000;

// Each helper opens its own connection to the camera's port. EXPECT rather than ASSERT lets the
// test go on with a client that failed to connect; its later reads then fail and report there.
std::unique_ptr<RawClient> connect_to(const Camera &cam) {
    auto c = std::make_unique<RawClient>(cam.port());
    EXPECT_TRUE(c->connected());
    return c;
}

// A command connection through login and verify.
std::unique_ptr<RawClient> logged_in(const Camera &cam, const std::string &user = "admin",
                                     const std::string &password = "") {
    // Login must answer 0 before verify is sent, and verify carries the account built by
    // verify_payload; both results are only checked with EXPECT, so the client is returned even
    // after a refusal.
    auto c = connect_to(cam);
    c->send_command(protocol::MOIP_LOGIN_REQ);
    EXPECT_EQ(result_of(c->read(protocol::kMagicCommand)), 0);
    c->send_command(protocol::MOIP_VERIFY_REQ, verify_payload(user, password));
    EXPECT_EQ(result_of(c->read(protocol::kMagicCommand)), 0);
    return c;
}

// The 0xffff default matches none of the codes the tests expect (0, 2, 5, 7, 8, 9), so a missing
// answer or a short payload cannot pass as a real result; media_id stays 0 in the same cases.
struct StartAnswer {
    uint16_t result = 0xffff;
    uint32_t media_id = 0;
};

// Sends the start request with a one-byte argument (1 by default, 3 for talk in these tests). The
// answer is expected to be command request + 1 with a 6-byte payload: a 16-bit result at offset 0
// and a 32-bit media id at offset 2.
StartAnswer start(RawClient &c, uint16_t request, uint8_t arg = 1) {
    c.send_command(request, {arg});
    auto m = c.read(protocol::kMagicCommand);
    StartAnswer a;
    if (!m) return a;
    EXPECT_EQ(m->command, request + 1);
    EXPECT_EQ(m->payload.size(), 6u);
    if (m->payload.size() < 6) return a;
    a.result = protocol::get_u16(m->payload.data());
    a.media_id = protocol::get_u32(m->payload.data() + 2);
    return a;
}

// One media connection can carry several streams. Each id goes out as its own MOIP_MEDIA_LOGIN
// message with the id as a 4-byte payload, in the order given. The helper waits for no answer, so
// a test that needs the logins handled polls media_logins().
std::unique_ptr<RawClient> media_for(const Camera &cam, std::initializer_list<uint32_t> ids) {
    auto m = connect_to(cam);
    for (uint32_t id : ids) {
        std::vector<uint8_t> p(4);
        protocol::put_u32(p.data(), id);
        m->send_media(protocol::MOIP_MEDIA_LOGIN, p);
    }
    return m;
}

// Owns one TurboJPEG decompress handle. Copying is deleted so that only one object ever calls
// tjDestroy on a given handle.
class Decompressor {
  public:
    Decompressor() : h_(tjInitDecompress()) {}
    ~Decompressor() { tjDestroy(h_); }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;
    tjhandle get() const { return h_; }

  private:
    tjhandle h_;
};

// These defaults (zero size, subsampling -1, decodes false) are what a caller sees when the JPEG
// header cannot be read.
struct JpegInfo {
    int width = 0;
    int height = 0;
    int subsampling = -1;
    bool decodes = false;
};

// Reads the header first to learn width, height and subsampling. On a header error it returns the
// defaults without decoding. Otherwise it decodes the whole image into a tightly packed RGB buffer
// (pitch 0 means width × 3), so decodes reports whether the full data, not just the header, is
// valid.
JpegInfo inspect(const uint8_t *data, size_t size) {
    Decompressor d;
    JpegInfo info;
    int colourspace = 0;
    if (tjDecompressHeader3(d.get(), data, static_cast<unsigned long>(size), &info.width,
                            &info.height, &info.subsampling, &colourspace) != 0)
        return info;
    std::vector<uint8_t> rgb(static_cast<size_t>(info.width) * info.height * 3);
    info.decodes = tjDecompress2(d.get(), data, static_cast<unsigned long>(size), rgb.data(),
                                 info.width, 0, info.height, TJPF_RGB, 0) == 0;
    return info;
}

// The IMA ADPCM decoder of the client, for checking what the camera sends.
struct AdpcmDecoder {
    // The predictor and the step index survive between decode calls, so successive records decode
    // as one continuous stream. A test compares them with the encoder's state.
    int predictor = 0;
    int index = 0;
    // Each input byte yields two samples, so n bytes give 2n values; 160 bytes give 320.
    std::vector<int> decode(const uint8_t *in, size_t n) {
        static const int steps[89] = {
            7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,
            23,    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,
            73,    80,    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,
            230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
            724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
            2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,
            7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
            22385, 24623, 27086, 29794, 32767};
        static const int index_table[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
        std::vector<int> out;
        for (size_t i = 0; i < n; ++i) {
            // The high nibble is decoded before the low nibble.
            for (int c : {in[i] >> 4, in[i] & 15}) {
                const int step = steps[index];
                // Worked example from a fresh decoder: index 0 gives step 7. Code 4 gives diff =
                // 7·4/4 + 7/8 = 7 + 0 = 7, so the predictor becomes 7 and the index moves up by 2.
                // Code 12 has the sign bit set, so it would subtract the same 7 instead.
                const int diff = step * (c & 7) / 4 + step / 8;
                // The predictor is clamped to the 16-bit sample range so that a long run of large
                // steps cannot overflow it.
                predictor = std::clamp(c & 8 ? predictor - diff : predictor + diff, -32768, 32767);
                out.push_back(predictor);
                // The index is clamped to 0..88 so that it always selects an entry of the 89-entry
                // step table.
                index = std::clamp(index + index_table[c & 7], 0, 88);
            }
        }
        return out;
    }
};

}  // namespace

// ---- login and verify ------------------------------------------------------------------------

TEST(CamsimLogin, AnswersFromAccountsAndForcedCodes) {
    // A verify_result of -1 leaves the verify answer to the account check. Any other value forces
    // that code, as the "forced verify refusal" case expects 9 with a correct account.
    struct Case {
        const char *name;
        uint16_t login_result;
        int verify_result;
        const char *user;
        const char *password;
        uint16_t want_login;
        uint16_t want_verify;  // checked only when login answers 0
    };
    // Expected codes as the camera gives them: 1 for an unknown user, 5 for a wrong password, 2 or
    // 6 when login itself is refused. Refused logins carry want_verify 0 only as filler.
    const Case cases[] = {
        {"right account", 0, -1, "viewer", "s3cret", 0, 0},
        {"unknown user", 0, -1, "nobody", "s3cret", 0, 1},
        {"wrong password", 0, -1, "viewer", "guess", 0, 5},
        {"empty password account", 0, -1, "admin", "", 0, 0},
        {"name cut to 12 characters", 0, -1, "averyverylongname", "pw", 0, 0},
        {"forced verify refusal", 0, 9, "viewer", "s3cret", 0, 9},
        {"camera full", 2, -1, "viewer", "s3cret", 2, 0},
        {"other refusal", 6, -1, "viewer", "s3cret", 6, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Options opt;
        // A fresh camera per case keeps login_count and verify_count at exactly one per case.
        opt.accounts = {{"admin", ""}, {"viewer", "s3cret"}, {"averyverylongname", "pw"}};
        Camera cam(opt);
        cam.set_login_result(tc.login_result);
        cam.set_verify_result(tc.verify_result);
        ASSERT_TRUE(cam.start());
        auto c = connect_to(cam);
        c->send_command(protocol::MOIP_LOGIN_REQ);
        auto login = c->read(protocol::kMagicCommand);
        ASSERT_TRUE(login);
        EXPECT_EQ(login->command, protocol::MOIP_LOGIN_RESP);
        EXPECT_EQ(result_of(login), tc.want_login);
        EXPECT_EQ(cam.login_count(), 1);
        // When login is refused, verify is never sent, so only the login count is checked.
        if (tc.want_login != 0) continue;
        c->send_command(protocol::MOIP_VERIFY_REQ, verify_payload(tc.user, tc.password));
        auto verify = c->read(protocol::kMagicCommand);
        ASSERT_TRUE(verify);
        EXPECT_EQ(verify->command, protocol::MOIP_VERIFY_RESP);
        EXPECT_EQ(result_of(verify), tc.want_verify);
        EXPECT_EQ(cam.verify_count(), 1);
    }
}

TEST(CamsimLogin, KeepsWhatArrivedAndCountsKeepalives) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    c->send_command(protocol::MOIP_KEEPALIVE);
    c->send_command(protocol::MOIP_KEEPALIVE);
    c->send_command(protocol::MOIP_PTZ_REQ, {91});
    c->send_command(protocol::MOIP_PTZ_REQ, {1});
    // Sending does not wait for the camera to handle the commands, so the test polls until both
    // PTZ bytes are recorded before reading any counter.
    ASSERT_TRUE(Camera::wait_until([&] { return cam.ptz_commands().size() == 2; }, 5s));
    EXPECT_EQ(cam.keepalive_count(), 2);
    EXPECT_EQ(cam.ptz_commands(), (std::vector<uint8_t>{91, 1}));
    EXPECT_EQ(cam.command_count(protocol::MOIP_PTZ_REQ), 2);
    const auto got = cam.received();
    // Six messages arrived: login, verify, two keepalives and two PTZ requests; index 1 is the
    // verify, which is kept with its raw header.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1].command, protocol::MOIP_VERIFY_REQ);
    EXPECT_EQ(got[1].channel, "MO_O");
    EXPECT_EQ(got[1].header.size(), protocol::kHeaderSize);
    EXPECT_EQ(got[1].payload, verify_payload("admin", ""));
    EXPECT_EQ(cam.command_connections(), 1);
}

// ---- stream starts ---------------------------------------------------------------------------

TEST(CamsimStart, GrantsDistinctMediaIdsAndRefusesOnRequest) {
    Options opt;
    // With talk disabled, a talk start is answered 7 even though the login succeeded.
    opt.talk = false;
    Camera cam(opt);
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    const StartAnswer audio = start(*c, protocol::MOIP_AUDIO_START_REQ);
    EXPECT_EQ(video.result, 0);
    EXPECT_EQ(audio.result, 0);
    EXPECT_NE(video.media_id, 0u);
    EXPECT_NE(audio.media_id, 0u);
    EXPECT_NE(video.media_id, audio.media_id);
    EXPECT_EQ(start(*c, protocol::MOIP_TALK_START_REQ, 3).result, 7) << "camera without talk";

    // Each forced code applies to all three stream kinds at once. A fresh logged-in connection per
    // code checks that a refused start always carries media id 0.
    for (uint16_t code : {uint16_t{2}, uint16_t{7}, uint16_t{8}}) {
        cam.set_video_result(code);
        cam.set_audio_result(code);
        cam.set_talk_result(code);
        auto other = logged_in(cam);
        for (uint16_t request : {protocol::MOIP_VIDEO_START_REQ, protocol::MOIP_AUDIO_START_REQ,
                                 protocol::MOIP_TALK_START_REQ}) {
            const StartAnswer a = start(*other, request);
            EXPECT_EQ(a.result, code) << "request " << request;
            EXPECT_EQ(a.media_id, 0u);
        }
    }
}

TEST(CamsimStart, RefusesStreamsBeforeLogin) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = connect_to(cam);
    // Video start is answered 8 both before any login and after a verify refused with 5, so a
    // failed verify does not count as logged in.
    EXPECT_EQ(start(*c, protocol::MOIP_VIDEO_START_REQ).result, 8);
    c->send_command(protocol::MOIP_LOGIN_REQ);
    ASSERT_EQ(result_of(c->read(protocol::kMagicCommand)), 0);
    c->send_command(protocol::MOIP_VERIFY_REQ, verify_payload("admin", "wrong"));
    ASSERT_EQ(result_of(c->read(protocol::kMagicCommand)), 5);
    EXPECT_EQ(start(*c, protocol::MOIP_VIDEO_START_REQ).result, 8);
}

// ---- video -----------------------------------------------------------------------------------

class CamsimVideo : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(CamsimVideo, RecordsCarryNumberedJpegFramesOfTheConfiguredSize) {
    Options opt;
    opt.width = GetParam().first;
    opt.height = GetParam().second;
    // At 50 fps the twelve records arrive within a fraction of a second.
    opt.fps = 50;
    Camera cam(opt);
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    ASSERT_EQ(video.result, 0);
    auto media = media_for(cam, {video.media_id});

    std::optional<uint32_t> first;
    size_t total_image_bytes = 0;
    const int kFrames = 12;
    for (int i = 0; i < kFrames; ++i) {
        auto m = media->read(protocol::kMagicMedia);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->command, protocol::MOIP_VIDEO_DATA);
        ASSERT_GE(m->payload.size(), protocol::kVideoRecordHeader);
        const uint8_t *r = m->payload.data();
        // Record layout as checked here: 32-bit sequence number at offset 0, 32-bit Unix time at 4
        // (within 5 s of now), a zero byte at 8, and the 32-bit JPEG length at 9, followed by the
        // JPEG itself.
        const uint32_t seq = protocol::get_u32(r);
        if (!first) first = seq;
        EXPECT_EQ(seq, *first + static_cast<uint32_t>(i)) << "records are numbered in order";
        const auto now = static_cast<int64_t>(std::time(nullptr));
        EXPECT_LE(std::abs(static_cast<int64_t>(protocol::get_u32(r + 4)) - now), 5);
        EXPECT_EQ(r[8], 0);
        const uint32_t length = protocol::get_u32(r + 9);
        // The length must cover exactly the rest of the payload, so a record never holds more or
        // less than one image.
        ASSERT_EQ(length, m->payload.size() - protocol::kVideoRecordHeader);
        EXPECT_LT(length, protocol::kMaxImageLength);
        total_image_bytes += length;
        // Only the first three images are fully decoded; all twelve are still counted in the size
        // average.
        if (i < 3) {
            const JpegInfo info = inspect(r + protocol::kVideoRecordHeader, length);
            EXPECT_TRUE(info.decodes);
            EXPECT_EQ(info.width, opt.width);
            EXPECT_EQ(info.height, opt.height);
            EXPECT_EQ(info.subsampling, TJSAMP_422);
        }
    }
    EXPECT_EQ(*first, 0u) << "the first record of a camera is number 0";
    // The size bounds apply only to 640x480: an average between 30000 and 50000 bytes over the
    // twelve frames.
    if (opt.width == 640) {
        const size_t average = total_image_bytes / kFrames;
        EXPECT_GE(average, 30000u);
        EXPECT_LE(average, 50000u);
    }
    EXPECT_GE(cam.frames_sent(), static_cast<uint32_t>(kFrames));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CamsimVideo,
                         ::testing::Values(std::pair{640, 480}, std::pair{320, 240}));

TEST(CamsimVideoFrames, CycleHoldsDistinctFramesAndSolidColourFollowsSetColour) {
    Camera cam;
    // The frame cycle is read from a camera that was never started; it must hold at least 25
    // frames, and the first two must differ.
    const auto frames = cam.jpeg_frames();
    ASSERT_GE(frames.size(), 25u);
    EXPECT_NE(frames[0], frames[1]);

    Options opt;
    opt.solid_colour = true;
    // The checks below show the colour as 0xRRGGBB: 0x0000ff must give low red and high blue, and
    // 0x00ff00 high green and low blue.
    opt.colour = 0x0000ff;
    Camera solid(opt);
    ASSERT_TRUE(solid.start());
    auto c = logged_in(solid);
    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    auto media = media_for(solid, {video.media_id});
    // Decodes at 640x480, the size this test relies on when width and height are not set. It reads
    // the pixel at x 320, y 240, which is byte offset (240·640 + 320)·3.
    auto centre_pixel = [&]() {
        auto m = media->read(protocol::kMagicMedia);
        EXPECT_TRUE(m);
        if (!m) return std::array<int, 3>{};
        Decompressor d;
        std::vector<uint8_t> rgb(640 * 480 * 3);
        EXPECT_EQ(tjDecompress2(d.get(), m->payload.data() + protocol::kVideoRecordHeader,
                                m->payload.size() - protocol::kVideoRecordHeader, rgb.data(), 640,
                                0, 480, TJPF_RGB, 0),
                  0);
        const uint8_t *p = &rgb[(240 * 640 + 320) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    auto blue = centre_pixel();
    EXPECT_LT(blue[0], 20);
    EXPECT_GT(blue[2], 235);
    solid.set_colour(0x00ff00);
    bool green = false;
    // Frames made before set_colour may still be on their way, so up to 50 frames are read until
    // one shows green.
    for (int i = 0; i < 50 && !green; ++i) {
        auto px = centre_pixel();
        green = px[1] > 235 && px[2] < 20;
    }
    EXPECT_TRUE(green);
}

// The RGB pixels of a JPEG of this size (empty when it does not decode).
std::vector<uint8_t> decode_rgb(const uint8_t *jpeg, size_t length, int width, int height) {
    Decompressor d;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    if (tjDecompress2(d.get(), jpeg, length, rgb.data(), width, 0, height, TJPF_RGB, 0) != 0)
        return {};
    return rgb;
}

TEST(CamsimVideoFrames, FlipAndMirrorTurnThePicturesSent) {
    Options opt;
    opt.width = 320;
    opt.height = 240;
    opt.solid_colour = true;
    opt.colour = 0x000000;
    opt.corner_mark = true;  // white top-left quarter
    Camera cam(opt);
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    auto media = media_for(cam, {video.media_id});
    // Which quarter of a frame is white: bit 0 the lower half, bit 1 the right half.
    auto white_quarter = [&]() {
        auto m = media->read(protocol::kMagicMedia);
        if (!m || m->payload.size() <= protocol::kVideoRecordHeader) return -1;
        const auto rgb = decode_rgb(m->payload.data() + protocol::kVideoRecordHeader,
                                    m->payload.size() - protocol::kVideoRecordHeader, 320, 240);
        if (rgb.empty()) return -1;
        for (int q = 0; q < 4; ++q) {
            const int x = (q & 2) ? 240 : 80;
            const int y = (q & 1) ? 180 : 60;
            if (rgb[(static_cast<size_t>(y) * 320 + x) * 3] > 200) return q;
        }
        return -1;
    };
    // Without any setting the white mark sits in quarter 0, the top left.
    EXPECT_EQ(white_quarter(), 0);
    struct Case {
        uint8_t bits;
        int quarter;
    };
    // Flip (bit 0) turns the picture upside down, mirror (bit 1) left to right.
    for (const Case &k : {Case{1, 1}, Case{3, 3}, Case{2, 2}, Case{0, 0}}) {
        SCOPED_TRACE(static_cast<int>(k.bits));
        c->send_command(protocol::MOIP_IMAGE_SET_REQ, {5, k.bits});
        bool turned = false;
        // Frames already queued before the setting still show the old orientation, so up to 50
        // frames are tried.
        for (int i = 0; i < 50 && !turned; ++i) turned = white_quarter() == k.quarter;
        EXPECT_TRUE(turned);
        // The stored flip value equals the bits sent, so the camera's state and its pictures
        // agree.
        EXPECT_EQ(cam.image_state().flip, k.bits);
    }
}

TEST(CamsimVideoFrames, TheTestPictureIsTurnedAsAWhole) {
    // The moving picture upside down and left to right is the same picture turned half round.
    const auto upright = test_picture_cycle(320, 240, 0);
    // Frame 3 of each cycle is compared. The "same" sum pairs pixel (x, y) with (x, y); the
    // "half_round" sum pairs it with (319 − x, 239 − y) in the turned picture.
    const auto turned = test_picture_cycle(320, 240, kFlip | kMirror);
    ASSERT_EQ(upright.size(), turned.size());
    const auto a = decode_rgb(upright[3]->data(), upright[3]->size(), 320, 240);
    const auto b = decode_rgb(turned[3]->data(), turned[3]->size(), 320, 240);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    long same = 0, half_round = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int va = a[(static_cast<size_t>(y) * 320 + x) * 3 + ch];
                same += std::abs(va - b[(static_cast<size_t>(y) * 320 + x) * 3 + ch]);
                half_round +=
                    std::abs(va - b[(static_cast<size_t>(239 - y) * 320 + (319 - x)) * 3 + ch]);
            }
    // Dividing by 320·240·3 = 230400 samples gives the mean absolute difference per colour sample.
    const long samples = 320L * 240 * 3;
    EXPECT_LT(half_round / samples, 6);  // JPEG noise only
    EXPECT_GT(same / samples, 20);       // the unturned comparison differs plainly
}

TEST(CamsimVideoFrames, ServedOnlyToTheMatchingIdWhileStarted) {
    Camera cam;
    cam.set_fps(50);
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    // The stranger logs in with an id the camera never granted; it is opened first so it has had
    // the same time to receive anything.
    auto stranger = media_for(cam, {video.media_id + 1000});
    auto media = media_for(cam, {video.media_id});
    // Five media messages with command 1 must reach the matching id; afterwards the stranger must
    // have nothing readable, even with a zero wait.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(media->read_until(protocol::kMagicMedia, 1));
    EXPECT_EQ(net::wait_readable(stranger->fd(), 0), 0) << "a wrong media id gets no frames";

    // The command connection goes away: its streams end, the media connection stays open.
    c->close();
    ASSERT_TRUE(Camera::wait_until([&] { return cam.command_connections() == 0; }, 5s));
    // Drains whatever was already sent until the connection has been quiet for 300 ms. After that,
    // frames_sent must stop growing and nothing more may arrive.
    while (media->read(protocol::kMagicMedia, 300)) {
    }
    const uint32_t sent = cam.frames_sent();
    EXPECT_FALSE(media->read(protocol::kMagicMedia, 300));
    EXPECT_EQ(cam.frames_sent(), sent);
    // Both media connections, the matching one and the stranger's, remain open after the command
    // connection closed.
    EXPECT_EQ(cam.media_connections(), 2);
}

TEST(CamsimVideoFrames, SlowClientLosesWholeFramesNotBytes) {
    Camera cam;
    // At 200 fps with a client that reads nothing, the kernel buffers and the camera's backlog
    // fill quickly. The wait allows up to 30 s for five dropped frames.
    cam.set_fps(200);
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    // The client reads nothing until the kernel buffers and the camera's backlog are full.
    auto media = media_for(cam, {video.media_id});
    ASSERT_TRUE(Camera::wait_until([&] { return cam.frames_dropped() >= 5; }, 30s));

    // Every record that does arrive is whole; the numbers jump where frames were dropped.
    uint32_t last = 0;
    bool gap = false;
    for (int i = 0; i < 300 && !gap; ++i) {
        auto m = media->read(protocol::kMagicMedia);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->command, protocol::MOIP_VIDEO_DATA);
        // The length field at offset 9 plus the record header must equal the payload size: drops
        // remove whole records and never cut one short.
        ASSERT_EQ(protocol::get_u32(m->payload.data() + 9) + protocol::kVideoRecordHeader,
                  m->payload.size());
        const uint32_t seq = protocol::get_u32(m->payload.data());
        // A gap is a sequence number more than one above the previous one. The first record has
        // nothing before it to compare with.
        gap = i > 0 && seq > last + 1;
        last = seq;
    }
    EXPECT_TRUE(gap);
}

// ---- audio and talk --------------------------------------------------------------------------

TEST(CamsimAudio, RecordsCarryAToneAsAdpcm) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    const StartAnswer audio = start(*c, protocol::MOIP_AUDIO_START_REQ);
    ASSERT_EQ(audio.result, 0);
    auto media = media_for(cam, {audio.media_id});
    AdpcmDecoder decoder;
    for (int i = 0; i < 4; ++i) {
        auto m = media->read(protocol::kMagicMedia);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->command, protocol::MOIP_AUDIO_DATA);
        ASSERT_EQ(m->payload.size(), protocol::kTalkRecordSize);
        // The audio data length sits at offset 13 of the record; 160 ADPCM bytes decode to 320
        // samples.
        EXPECT_EQ(protocol::get_u32(m->payload.data() + 13), protocol::kAudioDataLength);
        const auto samples = decoder.decode(m->payload.data() + protocol::kAudioRecordHeader, 160);
        ASSERT_EQ(samples.size(), 320u);
        if (i == 0) continue;  // the decoder settles during the first record
        int crossings = 0;
        int peak = 0;
        for (size_t s = 1; s < samples.size(); ++s) {
            crossings += (samples[s - 1] < 0) != (samples[s] < 0);
            peak = std::max(peak, std::abs(samples[s]));
        }
        EXPECT_GT(peak, 4000) << "a tone, not silence";
        // 320 samples cover 40 ms here. A 500 Hz tone has 20 periods in that time and two sign
        // changes per period, hence about 40 crossings.
        EXPECT_NEAR(crossings, 40, 4) << "500 Hz: 20 periods in 40 ms";
    }

    // The next two records report length 159 in place of 160. Records already on their way may
    // come first, so up to ten are read to find both.
    cam.set_audio_length_fault(159, 2);
    int faulty = 0;
    for (int i = 0; i < 10 && faulty < 2; ++i) {
        auto m = media->read(protocol::kMagicMedia);
        ASSERT_TRUE(m);
        faulty += protocol::get_u32(m->payload.data() + 13) == 159;
    }
    EXPECT_EQ(faulty, 2);
    auto next = media->read(protocol::kMagicMedia);
    ASSERT_TRUE(next);
    // After the two faulty records, the length goes back to 160.
    EXPECT_EQ(protocol::get_u32(next->payload.data() + 13), 160u);
}

TEST(CamsimAudio, EncoderMatchesTheClientDecoder) {
    camsim::AdpcmState state;
    std::vector<int16_t> silence(64, 0);
    // The output starts as 0xff, so any byte the encoder did not write would show as nonzero.
    std::vector<uint8_t> out(32, 0xff);
    camsim::adpcm_encode(state, silence.data(), silence.size(), out.data());
    EXPECT_EQ(out, std::vector<uint8_t>(32, 0x00));

    // A slow ramp comes back within a few steps of itself.
    camsim::AdpcmState enc;
    std::vector<int16_t> ramp(320);
    // The ramp rises by 20 per sample up to 6380. The first 100 samples are skipped while the step
    // index climbs from its start.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 20);
    std::vector<uint8_t> coded(160);
    camsim::adpcm_encode(enc, ramp.data(), ramp.size(), coded.data());
    AdpcmDecoder dec;
    const auto back = dec.decode(coded.data(), coded.size());
    for (size_t i = 100; i < ramp.size(); ++i) EXPECT_NEAR(back[i], ramp[i], 40) << i;
    // Encoder and decoder must end in the same predictor and index after the same input; otherwise
    // later records would drift apart.
    EXPECT_EQ(dec.predictor, enc.predictor);
    EXPECT_EQ(dec.index, enc.index);
}

TEST(CamsimAudio, OneMediaConnectionCarriesAllThreeStreams) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    const StartAnswer audio = start(*c, protocol::MOIP_AUDIO_START_REQ);
    // Talk is started with argument 3, as in the earlier start test.
    const StartAnswer talk = start(*c, protocol::MOIP_TALK_START_REQ, 3);
    ASSERT_EQ(talk.result, 0);
    auto media = media_for(cam, {video.media_id, audio.media_id, talk.media_id});
    ASSERT_TRUE(media->read_until(protocol::kMagicMedia, protocol::MOIP_VIDEO_DATA));
    ASSERT_TRUE(media->read_until(protocol::kMagicMedia, protocol::MOIP_AUDIO_DATA));
    EXPECT_EQ(cam.media_connections(), 1);
    // All three logins went over one connection, so the camera must count one media connection
    // and, once handled, three logins.
    ASSERT_TRUE(Camera::wait_until([&] { return cam.media_logins() == 3; }, 5s));

    std::vector<uint8_t> record(protocol::kTalkRecordSize);
    // Bytes 0, 1, 2 … wrap modulo 256, so the stored record must match byte for byte.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i);
    media->send_media(protocol::MOIP_TALK_DATA, record);
    ASSERT_TRUE(Camera::wait_until([&] { return cam.talk_records().size() == 1; }, 5s));
    EXPECT_EQ(cam.talk_records()[0], record);

    // After talk stops the camera keeps no more talk.
    c->send_command(protocol::MOIP_TALK_STOP);
    // The parameters round trip on the same command connection shows that the talk stop has been
    // handled before the next talk record is sent.
    c->send_command(protocol::MOIP_IMAGE_PARAMS_REQ);
    ASSERT_TRUE(c->read_until(protocol::kMagicCommand, protocol::MOIP_IMAGE_PARAMS_RESP));
    media->send_media(protocol::MOIP_TALK_DATA, record);
    media->send_media(protocol::MOIP_MEDIA_LOGIN, {0, 0, 0, 0});
    // The extra login with id 0 follows the talk record on the same connection; once it is
    // counted, the talk record has been handled too, and it must not have been kept.
    ASSERT_TRUE(Camera::wait_until([&] { return cam.media_logins() == 4; }, 5s));
    EXPECT_EQ(cam.talk_records().size(), 1u);
}

// ---- image settings --------------------------------------------------------------------------

TEST(CamsimImage, SetIsAnnouncedToEveryClientAndReported) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto a = logged_in(cam);
    auto b = logged_in(cam);
    struct Case {
        uint8_t param, value;
        // After an out-of-range value the announced value is the one already standing. Only
        // accepted values also reach the other client.
        uint8_t announced;  // the value that stands afterwards
    };
    const Case cases[] = {
        {1, 200, 200},  // brightness
        {2, 6, 6},      // contrast
        {2, 9, 6},      // contrast out of range: unchanged
        {3, 2, 2},      // outdoor
        {5, 3, 3},      // flip and mirror
        {0, 8, 8},      // 320x240
        {0, 16, 8},     // no such resolution
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(::testing::Message() << int(tc.param) << "=" << int(tc.value));
        a->send_command(protocol::MOIP_IMAGE_SET_REQ, {tc.param, tc.value});
        auto changed = a->read(protocol::kMagicCommand);
        ASSERT_TRUE(changed);
        EXPECT_EQ(changed->command, protocol::MOIP_IMAGE_CHANGED);
        EXPECT_EQ(changed->payload, (std::vector<uint8_t>{tc.param, tc.announced}));
        // Only accepted values are read from b; for refused ones b must get nothing, as checked
        // after the loop.
        if (tc.value == tc.announced) {
            auto seen = b->read(protocol::kMagicCommand);
            ASSERT_TRUE(seen);
            EXPECT_EQ(seen->payload, changed->payload) << "the other client is told too";
        }
    }
    a->send_command(protocol::MOIP_IMAGE_PARAMS_REQ);
    auto params = a->read(protocol::kMagicCommand);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->command, protocol::MOIP_IMAGE_PARAMS_RESP);
    // Payload byte n holds parameter n for each one set here: resolution 8 at 0, brightness 200 at
    // 1, contrast 6 at 2, outdoor 2 at 3, flip 3 at 5.
    EXPECT_EQ(params->payload, (std::vector<uint8_t>{8, 200, 6, 2, 0, 3, 0, 0}));
    const camsim::ImageState s = cam.image_state();
    EXPECT_EQ(s.resolution, 8);
    EXPECT_EQ(s.brightness, 200);
    EXPECT_EQ(s.flip, 3);
    EXPECT_EQ(net::wait_readable(b->fd(), 0), 0) << "refused values are told to the asker only";

    // The camera now sends 320x240 frames.
    const StartAnswer video = start(*a, protocol::MOIP_VIDEO_START_REQ);
    auto media = media_for(cam, {video.media_id});
    auto frame = media->read(protocol::kMagicMedia);
    ASSERT_TRUE(frame);
    const JpegInfo info = inspect(frame->payload.data() + protocol::kVideoRecordHeader,
                                  frame->payload.size() - protocol::kVideoRecordHeader);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
}

TEST(CamsimImage, NotificationsReachLoggedInClients) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    // An alarm carries its code in the first byte of a kAlarmSize payload.
    cam.send_alarm(2);
    auto alarm = c->read(protocol::kMagicCommand);
    ASSERT_TRUE(alarm);
    EXPECT_EQ(alarm->command, protocol::MOIP_ALARM_NOTIFY);
    ASSERT_EQ(alarm->payload.size(), protocol::kAlarmSize);
    EXPECT_EQ(alarm->payload[0], 2);
    // An image change sent from the camera side also updates its stored state, not just the
    // message.
    cam.send_image_changed(1, 77);
    auto changed = c->read(protocol::kMagicCommand);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->payload, (std::vector<uint8_t>{1, 77}));
    EXPECT_EQ(cam.image_state().brightness, 77);
}

// ---- faults ----------------------------------------------------------------------------------

TEST(CamsimFaults, GarbageComesBeforeTheNextMessage) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    const std::vector<uint8_t> junk = {'x', 0, 'O', '_', 0xff, 'V', 7};
    // Media garbage injected before any media connection is held and sent first on the first media
    // connection that opens.
    cam.inject_media_garbage(junk);  // no media connection yet: kept for the first one
    auto c = logged_in(cam);
    cam.inject_command_garbage(junk);
    c->send_command(protocol::MOIP_IMAGE_PARAMS_REQ);
    // Command garbage comes out before the next answer, and the answer still arrives whole
    // afterwards.
    EXPECT_EQ(c->read_bytes(junk.size()), junk);
    auto params = c->read(protocol::kMagicCommand);
    ASSERT_TRUE(params);
    EXPECT_EQ(params->command, protocol::MOIP_IMAGE_PARAMS_RESP);

    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    auto media = media_for(cam, {video.media_id});
    EXPECT_EQ(media->read_bytes(junk.size()), junk);
    ASSERT_TRUE(media->read(protocol::kMagicMedia));
    cam.inject_media_garbage(junk);
    // Between two records.
    std::vector<uint8_t> stream;
    // Reads up to 400000 bytes in 4096-byte chunks until the injected bytes show up in the media
    // stream.
    while (stream.size() < 400000) {
        auto chunk = media->read_bytes(4096);
        ASSERT_TRUE(chunk);
        stream.insert(stream.end(), chunk->begin(), chunk->end());
        if (std::search(stream.begin(), stream.end(), junk.begin(), junk.end()) != stream.end())
            break;
    }
    auto at = std::search(stream.begin(), stream.end(), junk.begin(), junk.end());
    ASSERT_NE(at, stream.end());
    const size_t after = static_cast<size_t>(at - stream.begin()) + junk.size();
    // Four bytes after the garbage are needed to check the media magic; finding it there shows the
    // garbage was put between two records, not inside one.
    ASSERT_LE(after + 4, stream.size());
    EXPECT_TRUE(protocol::has_magic(stream.data() + after, protocol::kMagicMedia));
}

TEST(CamsimFaults, SplitHeaderArrivesInTwoPieces) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    // The first 10 bytes of an image-changed message go out, then the rest after a 500 ms pause.
    cam.send_split_header(10, 500ms);
    auto first = c->read_bytes(10);
    ASSERT_TRUE(first);
    const auto t0 = std::chrono::steady_clock::now();
    // Within 100 ms nothing more may be readable. The 300 ms bound below leaves margin against the
    // 500 ms pause.
    EXPECT_EQ(net::wait_readable(c->fd(), 100), 0) << "the rest waits for the pause";
    auto rest = c->read_bytes(protocol::kHeaderSize - 10 + protocol::kImageChangedSize);
    ASSERT_TRUE(rest);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms);
    std::vector<uint8_t> whole = *first;
    whole.insert(whole.end(), rest->begin(), rest->end());
    EXPECT_TRUE(protocol::has_magic(whole.data(), protocol::kMagicCommand));
    EXPECT_EQ(protocol::decode_header(whole.data()).command, protocol::MOIP_IMAGE_CHANGED);
}

TEST(CamsimFaults, OversizeCommandAndMediaCommandsArriveWhole) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    // A 10000-byte command payload must arrive in one message. The parameters round trip
    // afterwards shows the stream is still in step.
    cam.send_oversize_command(10000);
    auto big = c->read(protocol::kMagicCommand);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->payload.size(), 10000u);
    EXPECT_NE(big->command, 0);
    c->send_command(protocol::MOIP_IMAGE_PARAMS_REQ);
    ASSERT_TRUE(c->read_until(protocol::kMagicCommand, protocol::MOIP_IMAGE_PARAMS_RESP));

    const StartAnswer audio = start(*c, protocol::MOIP_AUDIO_START_REQ);
    auto media = media_for(cam, {audio.media_id});
    ASSERT_TRUE(media->read(protocol::kMagicMedia));
    // Command 0 with a 5-byte payload, then command 3, are sent on the media connection and must
    // be found among the audio records.
    cam.send_media_command(0, 5);
    auto zero = media->read_until(protocol::kMagicMedia, 0);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->payload.size(), 5u);
    cam.send_media_command(3);
    ASSERT_TRUE(media->read_until(protocol::kMagicMedia, 3));
}

TEST(CamsimFaults, StallDelaysAnswers) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    // Both requests are sent while the camera stalls for 400 ms. The answers come late but in the
    // order the requests were made.
    cam.set_stall(400ms);
    const auto t0 = std::chrono::steady_clock::now();
    c->send_command(protocol::MOIP_IMAGE_PARAMS_REQ);
    c->send_command(protocol::MOIP_IMAGE_SET_REQ, {1, 9});
    auto params = c->read(protocol::kMagicCommand);
    ASSERT_TRUE(params);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
    EXPECT_EQ(params->command, protocol::MOIP_IMAGE_PARAMS_RESP);
    auto changed = c->read(protocol::kMagicCommand);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->command, protocol::MOIP_IMAGE_CHANGED) << "order kept";
    // The stall is reset so that shutting the camera down does not wait for it.
    cam.set_stall(0ms);
}

TEST(CamsimFaults, DropLinkClosesEverythingAndTheCameraTakesNewClients) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    const StartAnswer video = start(*c, protocol::MOIP_VIDEO_START_REQ);
    auto media = media_for(cam, {video.media_id});
    ASSERT_TRUE(media->read(protocol::kMagicMedia));
    // Dropping the link closes the command and the media connection. The counters fall to zero,
    // and a new login is then accepted as the second one.
    cam.drop_link();
    EXPECT_TRUE(c->closed_by_peer());
    EXPECT_TRUE(media->closed_by_peer());
    ASSERT_TRUE(Camera::wait_until(
        [&] { return cam.command_connections() == 0 && cam.media_connections() == 0; }, 5s));
    auto again = logged_in(cam);
    EXPECT_EQ(cam.login_count(), 2);

    // With drops every 100 ms, both the open connection and a new one are closed; 0 ms turns the
    // drops off.
    cam.drop_every(100ms);
    EXPECT_TRUE(again->closed_by_peer());
    auto third = connect_to(*&cam);
    EXPECT_TRUE(third->closed_by_peer());
    cam.drop_every(0ms);
}

TEST(CamsimFaults, DamagedClientInputClosesTheConnection) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    auto c = logged_in(cam);
    // A payload length far beyond any command.
    uint8_t header[protocol::kHeaderSize];
    // The header claims a payload of 0x7fffffff bytes for a PTZ request; the camera closes the
    // connection instead of waiting for that many bytes.
    protocol::encode_header(header, protocol::kMagicCommand, protocol::MOIP_PTZ_REQ, 0x7fffffff);
    ASSERT_TRUE(net::send_all(c->fd(), header, sizeof header));
    EXPECT_TRUE(c->closed_by_peer());

    auto stranger = connect_to(cam);
    // A request that does not start with the camera's magic is also closed.
    const char hello[] = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(net::send_all(stranger->fd(), hello, sizeof hello - 1));
    EXPECT_TRUE(stranger->closed_by_peer());
    auto fine = logged_in(cam);
    // After both bad connections closed, a normal login still works, and only it counts as a
    // command connection.
    EXPECT_EQ(cam.command_connections(), 1);
}

}  // namespace camvoro::camsim
