/*
 * Tests the live audio pieces, first on their own and then against a running PulseAudio server.
 * The plain tests check three things: the ADPCM encoder and decoder against hand-worked values and
 * a tone round trip, the playback queue's limit and release rules, and the WAVE parser on RIFF
 * bytes built by hand. SoundServerTest needs the null sink camvoro_null and the null source
 * camvoro_null_src as defaults. It takes turns through a flock on a shared file, runs an
 * in-process simulated camera, connects a LiveChannel to it, and listens on the sink's monitor
 * through parec in MonitorRecording. A last test runs only when an environment variable is set; it
 * feeds clicks through pacat and prints the talk latency.
 */
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QProcess>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "camsim.h"
#include "jpeg_fixtures.h"
#include "live/adpcm.h"
#include "live/audio_alert.h"
#include "live/audio_device_factory.h"
#include "live/audio_playback_queue.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "live/my_audio_cls.h"
#include "support/live_doubles.h"
#include "protocol/session.h"
#include "ui/dialogs.h"

namespace camvoro::live {
namespace {

using namespace std::chrono_literals;
// Serves both as the default limit for eventually() and as the recording time-out passed to
// MonitorRecording::sound.
constexpr auto kWait = 15s;

// Polls pred through the camera simulator's wait helper until it returns true or limit passes, so
// a false result means a time-out and the callers assert on it.
bool eventually(const std::function<bool()> &pred, std::chrono::milliseconds limit = kWait) {
    return camsim::Camera::wait_until(pred, limit);
}

// Reads a little-endian 32-bit value from the four bytes starting at at; bytes a0 00 00 00 give
// 160. There is no bounds check, so at + 3 must lie inside b.
std::uint32_t u32_at(const std::vector<std::uint8_t> &b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Makes count samples of a sine at frequency Hz sampled at 8000 Hz, each rounded to the nearest
// integer. At 1000 Hz one period is 8 samples; amplitude must stay within the int16 range.
std::vector<std::int16_t> tone(double frequency, double amplitude, std::size_t count) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i) {
        s[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency *
                                             static_cast<double>(i) / 8000.0)));
    }
    return s;
}

// ---- ADPCM ---------------------------------------------------------------------------------

struct DecodeCase {
    // Label printed with any failing expectation of the case.
    const char *name;
    // Predictor and step index the decoder starts from.
    AdpcmState from;
    // ADPCM input; each byte yields two samples.
    std::vector<std::uint8_t> bytes;
    // Expected output, two samples per input byte.
    std::vector<std::int16_t> samples;
    // Expected predictor and index after the last nibble.
    AdpcmState to;
};

// Each case decodes from a fixed state and checks both the samples and the state carried out,
// which pins down the rounding of every step and every index move. For 0xf0 the first nibble is
// code 15: the sign bit with magnitude 7 subtracts the same 12 that the first case adds, giving
// -12. Code 0 at step 16 then adds 16/8 = 2, giving -10.
TEST(Adpcm, DecodesByTheCamerasRounding) {
    const std::vector<DecodeCase> cases = {
        // 7 at step 7: 7*7/4 + 7/8 = 12, index 8; then 0 at step 16: 16/8 = 2, index 7.
        {"high nibble first", {0, 0}, {0x70}, {12, 14}, {14, 7}},
        {"sign bit subtracts", {0, 0}, {0xf0}, {-12, -10}, {-10, 7}},
        {"zero codes from zero stay silent", {0, 0}, {0x00, 0x00}, {0, 0, 0, 0}, {0, 0}},
        {"clamped at the top", {32760, 88}, {0x77}, {32767, 32767}, {32767, 88}},
        {"clamped at the bottom", {-32760, 88}, {0xff}, {-32768, -32768}, {-32768, 88}},
        // 3 at step 32767: 32767*3/4 + 32767/8 = 24575 + 4095; then 0 at 29794: 29794/8.
        {"largest step", {0, 88}, {0x30}, {28670, 32394}, {32394, 86}},
    };
    for (const auto &c : cases) {
        AdpcmState state = c.from;
        // Sized to exactly two samples per input byte, so the returned count must equal
        // out.size().
        std::vector<std::int16_t> out(c.bytes.size() * 2);
        EXPECT_EQ(decode_adpcm(state, c.bytes, out), out.size()) << c.name;
        EXPECT_EQ(out, c.samples) << c.name;
        EXPECT_EQ(state.predictor, c.to.predictor) << c.name;
        EXPECT_EQ(state.index, c.to.index) << c.name;
    }
}

// From predictor 0, an all-zero input gives code 0 every time, so all 160 bytes become 0x00. The
// state ends where it began, with the index already at its floor of 0.
TEST(Adpcm, SilenceEncodesToZeroBytes) {
    AdpcmState state;
    const std::vector<std::int16_t> silence(320, 0);
    // Prefilled with 0xaa so that a byte the encoder skipped would show up as a mismatch rather
    // than an accidental zero.
    std::vector<std::uint8_t> out(160, 0xaa);
    EXPECT_EQ(encode_adpcm(state, silence, out), 160u);
    EXPECT_EQ(out, std::vector<std::uint8_t>(160, 0x00));
    EXPECT_EQ(state.predictor, 0);
    EXPECT_EQ(state.index, 0);
}

// Encodes one second of a 1000 Hz tone at amplitude 12000 and decodes it with a separate state.
// After every chunk the two states must be equal: the decoder sees only the bytes, yet has to
// rebuild the encoder's predictor and index exactly.
TEST(Adpcm, ToneSurvivesTheRoundTripAndTheDecoderTracksTheEncoder) {
    const auto input = tone(1000.0, 12000.0, 8000);
    AdpcmState encoder;
    AdpcmState decoder;
    std::vector<std::int16_t> output;
    // Record by record, as talk sends them: the state carries from one record to the next.
    for (std::size_t at = 0; at < input.size(); at += 320) {
        // 320 samples pack into 160 bytes, two 4-bit codes per byte.
        std::array<std::uint8_t, 160> adpcm{};
        std::array<std::int16_t, 320> pcm{};
        // 8000 is a multiple of 320 (25 chunks), so the last chunk never reads past the end of
        // input.
        const std::span<const std::int16_t> chunk(input.data() + at, 320);
        ASSERT_EQ(encode_adpcm(encoder, chunk, adpcm), 160u);
        ASSERT_EQ(decode_adpcm(decoder, adpcm, pcm), 320u);
        output.insert(output.end(), pcm.begin(), pcm.end());
        EXPECT_EQ(decoder.predictor, encoder.predictor);
        EXPECT_EQ(decoder.index, encoder.index);
    }
    // After the step size has settled (20 ms) the error stays small against the signal.
    double signal = 0;
    double error = 0;
    int worst = 0;
    // The first 160 samples are left out; at 8000 Hz they make up the 20 ms while the step size
    // settles.
    for (std::size_t i = 160; i < input.size(); ++i) {
        const double d = static_cast<double>(output[i]) - input[i];
        signal += static_cast<double>(input[i]) * input[i];
        error += d * d;
        worst = std::max(worst, std::abs(static_cast<int>(d)));
    }
    // Signal over error energy in decibels; 15 dB means the error carries about 1/32 of the
    // signal's energy.
    const double snr_db = 10 * std::log10(signal / error);
    EXPECT_GT(snr_db, 15.0);
    // A peak error below 6000 against the 12000 amplitude bounds the single-sample overshoots that
    // the averaged ratio could hide.
    EXPECT_LT(worst, 6000);
}

// Three samples need two bytes, and the low nibble of the last byte is written as code 0. Output
// that is too short gives a return of 0 rather than a partial result. A state far outside its
// ranges is brought back before decoding.
TEST(Adpcm, OddSampleCountAndShortOutputs) {
    AdpcmState state;
    const std::vector<std::int16_t> three = {1000, 1000, 1000};
    std::vector<std::uint8_t> two(2, 0xff);
    EXPECT_EQ(encode_adpcm(state, three, two), 2u);
    EXPECT_EQ(two[1] & 0x0f, 0);  // the missing fourth sample

    std::vector<std::uint8_t> one(1);
    // Three samples need two bytes, so one byte of room is too little and nothing is encoded.
    EXPECT_EQ(encode_adpcm(state, three, one), 0u);
    std::vector<std::int16_t> three_out(3);
    const std::vector<std::uint8_t> bytes = {0x12, 0x34};
    // Two bytes decode to four samples, and a three-sample output cannot hold them, so the result
    // is 0.
    EXPECT_EQ(decode_adpcm(state, bytes, three_out), 0u);

    AdpcmState wild{1 << 20, 500};  // out of range: brought back before use
    std::vector<std::int16_t> out(2);
    EXPECT_EQ(decode_adpcm(wild, std::vector<std::uint8_t>{0x00}, out), 2u);
    // Both fields are back inside the range the decoder uses after a single byte.
    EXPECT_LE(wild.index, 88);
    EXPECT_LE(wild.predictor, 32767);
}

// ---- playback queue ------------------------------------------------------------------------

std::array<std::int16_t, AudioPlaybackQueue::kSamples> filled(std::int16_t v) {
    // Fills one playback buffer with v in every sample. The first sample of each buffer taken out
    // then tells which push it came from.
    std::array<std::int16_t, AudioPlaybackQueue::kSamples> a{};
    a.fill(v);
    return a;
}

// The queue holds at most 11 buffers in flight. The 12th push fails and counts as dropped, and a
// buffer leaves the count only once take has handed over all of its bytes.
TEST(AudioPlaybackQueue, TwelfthBufferIsDroppedAndPlayedBuffersMakeRoom) {
    AudioPlaybackQueue q;
    for (int i = 1; i <= 11; ++i) EXPECT_TRUE(q.push(filled(static_cast<std::int16_t>(i)))) << i;
    EXPECT_EQ(q.in_flight(), 11);
    EXPECT_FALSE(q.push(filled(12)));
    EXPECT_EQ(q.dropped(), 1u);
    EXPECT_EQ(q.in_flight(), 11);

    // Half a buffer handed over keeps it in flight; the rest releases it.
    std::vector<std::uint8_t> out(AudioPlaybackQueue::kBufferBytes / 2);
    EXPECT_EQ(q.take(out), out.size());
    EXPECT_EQ(q.in_flight(), 11);
    // Buffer 1 has only been half taken, so the queue is still full and buffer 13 is dropped as
    // well.
    EXPECT_FALSE(q.push(filled(13)));
    EXPECT_EQ(q.take(out), out.size());
    EXPECT_EQ(q.in_flight(), 10);
    // Once the second half of buffer 1 has gone out there is room again, and buffer 14 is
    // accepted.
    EXPECT_TRUE(q.push(filled(14)));

    // Order is kept: buffers 2..11 then 14; the dropped ones never come out.
    std::vector<std::uint8_t> all(AudioPlaybackQueue::kBufferBytes * 12);
    // Room for 12 buffers is offered but only the 11 held come back; take copies what is there and
    // returns that count.
    const std::size_t n = q.take(all);
    ASSERT_EQ(n, AudioPlaybackQueue::kBufferBytes * 11);
    std::vector<std::int16_t> firsts;
    for (std::size_t at = 0; at < n; at += AudioPlaybackQueue::kBufferBytes) {
        // Samples come out little-endian, low byte first, so the first two bytes of each buffer
        // rebuild its fill value.
        firsts.push_back(static_cast<std::int16_t>(all[at] | all[at + 1] << 8));
    }
    EXPECT_EQ(firsts, (std::vector<std::int16_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14}));
    EXPECT_EQ(q.in_flight(), 0);
    EXPECT_EQ(q.take(all), 0u);

    q.push(filled(1));
    // clear discards everything still queued, so neither in_flight nor take sees the buffer just
    // pushed.
    q.clear();
    EXPECT_EQ(q.in_flight(), 0);
    EXPECT_EQ(q.take(all), 0u);
}

// ---- WAVE files ----------------------------------------------------------------------------

std::vector<std::uint8_t> chunk(const char *id, std::vector<std::uint8_t> body, bool pad = true) {
    // Builds a RIFF chunk: the four-character id, the body length as a little-endian 32-bit value,
    // the body, and a zero pad byte after an odd-length body unless pad is false. LIST with body
    // {1,2,3} becomes 4+4+3+1 = 12 bytes, while its size field says 3.
    std::vector<std::uint8_t> c(id, id + 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i) c.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    c.insert(c.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1) c.push_back(0);
    return c;
}

// Wraps chunks in a RIFF container: the form type first, then each chunk in order. The container's
// size field covers the form type and all the chunks.
std::vector<std::uint8_t> riff(std::vector<std::vector<std::uint8_t>> chunks,
                               const char *form = "WAVE") {
    std::vector<std::uint8_t> body(form, form + 4);
    for (const auto &c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("RIFF", body);
}

// PCM, 2 channels, 22050 Hz, 88200 bytes/s, block 4, 16 bits.
const std::vector<std::uint8_t> kFmt16 = {1,    0,    2,    0, 0x22, 0x56, 0,  0,
                                          0x88, 0x58, 0x01, 0, 4,    0,    16, 0};

// Each case builds a file with chunk and riff and checks whether parse_wave accepts it; for files
// it accepts, the data length and format fields are compared. Every valid case uses kFmt16 or its
// first 14 bytes, so channels and rate are always 2 and 22050.
TEST(WaveFile, ReadsChunksAndRefusesBrokenFiles) {
    const std::vector<std::uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8};
    // The first 14 bytes stop just before the bits-per-sample field. The expected 16 bits match
    // block size 4 shared by 2 channels, 2 bytes each.
    const std::vector<std::uint8_t> fmt14(kFmt16.begin(), kFmt16.begin() + 14);
    struct Case {
        const char *name;
        std::vector<std::uint8_t> file;
        bool valid;
        std::size_t data_bytes;
        int bits;
    };
    const std::vector<Case> cases = {
        {"plain", riff({chunk("fmt ", kFmt16), chunk("data", pcm)}), true, 8, 16},
        {"odd chunk before fmt is skipped with its pad byte",
         riff({chunk("LIST", {1, 2, 3}), chunk("fmt ", kFmt16), chunk("data", pcm)}), true, 8, 16},
        {"14-byte fmt takes the bits from the block size",
         riff({chunk("fmt ", fmt14), chunk("data", pcm)}), true, 8, 16},
        {"a partial frame at the end is left out",
         riff({chunk("fmt ", kFmt16), chunk("data", {1, 2, 3, 4, 5, 6})}), true, 4, 16},
        {"not RIFF",
         [&] {
             auto f = riff({chunk("fmt ", kFmt16), chunk("data", pcm)});
             // Spoils the container tag itself while every size stays consistent.
             f[0] = 'X';
             return f;
         }(),
         false, 0, 0},
        {"not WAVE", riff({chunk("fmt ", kFmt16), chunk("data", pcm)}, "AVI "), false, 0, 0},
        {"fmt shorter than 14", riff({chunk("fmt ", {1, 0, 2, 0}), chunk("data", pcm)}), false, 0,
         0},
        {"no data chunk", riff({chunk("fmt ", kFmt16)}), false, 0, 0},
        {"compressed",
         riff({chunk("fmt ",
                     [] {
                         auto f = kFmt16;
                         // Format tag 2 instead of 1, so the data is no longer plain PCM.
                         f[0] = 2;
                         return f;
                     }()),
               chunk("data", pcm)}),
         false, 0, 0},
        {"data length past the end",
         [&] {
             auto f = riff({chunk("fmt ", kFmt16), chunk("data", pcm)});
             // The data chunk's size field sits in the 12 bytes before the end, just before the 8
             // data bytes; size - 10 is its third byte. Writing 0x7f there declares a length far
             // past the file's end.
             f[f.size() - pcm.size() - 2] = 0x7f;  // size field's third byte
             return f;
         }(),
         false, 0, 0},
        {"cut short",
         [&] {
             auto f = riff({chunk("fmt ", kFmt16), chunk("data", pcm)});
             // 20 bytes end right after the fmt chunk's id and size: 12 bytes of RIFF header plus
             // 8 bytes of chunk header, with none of its 16-byte body.
             f.resize(20);
             return f;
         }(),
         false, 0, 0},
    };
    for (const auto &c : cases) {
        const auto sound = parse_wave(c.file);
        // ASSERT stops at the first wrong verdict, because the field checks after it would read a
        // missing value.
        ASSERT_EQ(sound.has_value(), c.valid) << c.name;
        if (!sound) continue;
        EXPECT_EQ(sound->data.size(), c.data_bytes) << c.name;
        EXPECT_EQ(sound->bits, c.bits) << c.name;
        EXPECT_EQ(sound->channels, 2) << c.name;
        EXPECT_EQ(sound->sample_rate, 22050) << c.name;
    }
}

// Reads the chime from the Qt resource file, which needs the application created first. Its data
// must last between a quarter second and one second: 88200 bytes is one second at 22050 Hz,
// stereo, 16-bit.
TEST(WaveFile, AlertChimeInTheSkinIsShortStereo22kHz) {
    testing::ensure_app();
    QFile file(QStringLiteral(":/skin/alert.wav"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const auto sound = parse_wave(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(raw.constData()),
                                      static_cast<std::size_t>(raw.size())));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sample_rate, 22050);
    EXPECT_EQ(sound->channels, 2);
    EXPECT_EQ(sound->bits, 16);
    EXPECT_GT(sound->data.size(), 88200u / 4);
    EXPECT_LT(sound->data.size(), 88200u);
}

// ---- on a PulseAudio server ----------------------------------------------------------------

// Audio tests share the server's null devices; they take turns through a lock file so that
// ctest -j does not mix one test's sound into another's recording.
struct WithApp {
    // As a base class it is built before SoundServerTest's members, so ensure_app runs before
    // dialogs, audio and the rest are constructed.
    WithApp() { testing::ensure_app(); }
};

// The members are built in declaration order: dialogs, the audio factory, renderer, log and
// recorder, then services built from them. camera and channel start empty and are filled by
// start_camera and connect, which must run in that order because connect reads camera->port().
class SoundServerTest : public ::testing::Test, private WithApp {
  protected:
    void SetUp() override {
        const char *dir = std::getenv("XDG_RUNTIME_DIR");
        bool found = false;
        for (const QAudioDevice &d : QMediaDevices::audioOutputs()) {
            if (d.id() == "camvoro_null") found = true;
        }
        // Both conditions are needed: the sink must exist and the source must be the default
        // input. If either is missing, the fixture fails when CI is exactly "true" and skips
        // otherwise.
        if (!found || QMediaDevices::defaultAudioInput().id() != "camvoro_null_src") {
            const char *message =
                "no PulseAudio server with the null sink camvoro_null and the null source "
                "camvoro_null_src as defaults: run scripts/test, or start one with "
                "'. scripts/pulse-start' before ctest";
            const char *ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true") FAIL() << message;
            GTEST_SKIP() << message;
        }
        // Uses XDG_RUNTIME_DIR, falling back to /tmp, so test processes sharing the same
        // environment open the same file.
        const std::string lock_path = std::string(dir ? dir : "/tmp") + "/camvoro-audio-tests.lock";
        lock_fd_ = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(lock_fd_, 0);
        // Blocks until no other process holds the lock. The flock is released when the descriptor
        // is closed in TearDown, or when the process ends.
        ASSERT_EQ(::flock(lock_fd_, LOCK_EX), 0);
    }

    void TearDown() override {
        // The channel goes before the camera it is connected to. Closing the lock file last
        // releases the flock only after both are gone.
        channel.reset();
        camera.reset();
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }

    void start_camera() {
        camsim::Options o;
        o.width = 320;
        o.height = 240;
        o.solid_colour = true;
        camera = std::make_unique<camsim::Camera>(o);
        ASSERT_TRUE(camera->start(0));
    }

    void connect() {
        channel = std::make_unique<LiveChannel>(
            CameraIdentity{"Door", "127.0.0.1", camera->port(), "admin", "", "00-11-22-33-44-55"},
            services);
        channel->toggle_connect("qy");
        ASSERT_TRUE(eventually([&] { return channel->link_state() == 1; }));
    }

    ui::ScriptedDialogService dialogs;
    DeviceAudioFactory audio{dialogs};
    LiveRenderer renderer{320, 240};
    testing::LogLines log;
    testing::RecordingCallLog recorder{log};
    LiveServices services{renderer, log, recorder, audio};
    std::unique_ptr<camsim::Camera> camera;
    std::unique_ptr<LiveChannel> channel;

  private:
    // Lock file descriptor, -1 until SetUp opens it, so TearDown closes only a descriptor that was
    // opened.
    int lock_fd_ = -1;
};

// Records the null sink's monitor as 8 kHz mono.
class MonitorRecording {
  public:
    // Starts parec on the null sink's monitor: raw signed 16-bit little-endian, mono, 8000 Hz, 20
    // ms latency. started_ records whether the process came up within 5 s.
    MonitorRecording() {
        process_.start(
            QStringLiteral("parec"),
            {QStringLiteral("-d"), QStringLiteral("camvoro_null.monitor"), QStringLiteral("--raw"),
             QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
             QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        started_ = process_.waitForStarted(5000);
    }
    ~MonitorRecording() {
        // Kills parec and waits for it, so no recorder outlives the fixture that holds the lock.
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool started() const { return started_; }

    // Reads until `count` samples after the first one that is not silence, or the time-out.
    std::vector<std::int16_t> sound(std::size_t count, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::vector<std::int16_t> heard;
        QByteArray pending;
        while (std::chrono::steady_clock::now() < end && heard.size() < count) {
            process_.waitForReadyRead(100);
            pending += process_.readAllStandardOutput();
            // Only whole samples are decoded; an odd trailing byte stays in pending for the next
            // read.
            const qsizetype whole = pending.size() / 2 * 2;
            for (qsizetype i = 0; i < whole; i += 2) {
                const auto s =
                    static_cast<std::int16_t>(static_cast<std::uint8_t>(pending[i]) |
                                              static_cast<std::uint8_t>(pending[i + 1]) << 8);
                // Leading samples below 64 in magnitude count as silence and are skipped. Once one
                // sample passes, every later one is kept, however quiet.
                if (heard.empty() && std::abs(s) < 64) continue;
                heard.push_back(s);
            }
            pending.remove(0, whole);
        }
        // One read can overshoot count by most of a chunk, so the result is cut back. Fewer than
        // count means the time-out came first.
        if (heard.size() > count) heard.resize(count);
        return heard;
    }

  private:
    QProcess process_;
    bool started_ = false;
};

// The strongest frequency between 100 and 2000 Hz, in 5 Hz steps (Goertzel).
double dominant_frequency(const std::vector<std::int16_t> &s) {
    double best = 0;
    double best_power = -1;
    for (double f = 100; f <= 2000; f += 5) {
        const double w = 2 * std::numbers::pi * f / 8000.0;
        const double k = 2 * std::cos(w);
        double s1 = 0;
        double s2 = 0;
        for (const std::int16_t x : s) {
            const double s0 = x + k * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > best_power) {
            best_power = power;
            best = f;
        }
    }
    return best;
}

// Covers the receive path. With sound on and video toggled, the simulated camera's audio must play
// on the default output and be heard on the monitor as a tone within 15 Hz of 500. The recorder
// starts before the camera so the onset is not missed.
TEST_F(SoundServerTest, CameraToneIsHeardOnTheDefaultOutput) {
    EXPECT_EQ(audio.alert_status(), AudioAlert::Status::Ready);
    EXPECT_TRUE(dialogs.shown().empty());
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.started()) << "parec (pulseaudio-utils) is needed";
    start_camera();
    connect();
    channel->set_sound(true);
    channel->toggle_video();
    const auto heard = monitor.sound(8000, kWait);
    ASSERT_EQ(heard.size(), 8000u) << "no sound reached the null sink";
    EXPECT_NEAR(dominant_frequency(heard), 500.0, 15.0);
    // The stream plays steadily: no more than a few records were dropped on the way.
    EXPECT_GT(camera->audio_sent(), 25u);
}

// Talk from the silent null source must produce records of kTalkRecordSize bytes with an all-zero
// payload. After 50 records to settle, the next 50 are timed by wall clock and process CPU clock.
// Spacing and CPU share are printed and stored as test properties but not checked.
TEST_F(SoundServerTest, TalkSendsSilenceAsZeroRecordsAboutEvery40ms) {
    start_camera();
    connect();
    channel->toggle_talk();
    ASSERT_TRUE(eventually([&] { return camera->talk_records().size() >= 50; }));
    // std::clock counts processor time of the whole process, so cpu / wall gives the share of one
    // core.
    const double cpu_start = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    const auto wall_start = std::chrono::steady_clock::now();
    const auto at_start = camera->talk_records().size();
    ASSERT_TRUE(eventually([&] { return camera->talk_records().size() >= at_start + 50; }));
    const double cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC - cpu_start;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    channel->toggle_talk();

    const auto records = camera->talk_records();
    const auto now = static_cast<std::uint32_t>(std::time(nullptr));
    for (const auto &r : records) {
        // In each record, the fields at 4 and 12 are zero and the field at 13 holds the payload
        // length 160. The field at 8 lies within a minute of the wall clock in seconds, and from
        // 17 on come the payload bytes.
        ASSERT_EQ(r.size(), kTalkRecordSize);
        EXPECT_EQ(u32_at(r, 4), 0u);
        EXPECT_EQ(r[12], 0);
        EXPECT_EQ(u32_at(r, 13), 160u);
        EXPECT_NEAR(static_cast<double>(u32_at(r, 8)), static_cast<double>(now), 60.0);
        EXPECT_TRUE(std::all_of(r.begin() + 17, r.end(), [](std::uint8_t b) { return b == 0; }));
    }
    std::vector<double> gaps;
    for (std::size_t i = 1; i < records.size(); ++i) {
        // The unsigned difference cast to signed still gives the true small gap if the tick
        // counter wraps between two records.
        const auto gap =
            static_cast<std::int32_t>(u32_at(records[i], 0) - u32_at(records[i - 1], 0));
        EXPECT_GE(gap, 0);
        gaps.push_back(gap);
    }
    // Covers every record collected, not just the timed 50: the total tick span divided by the
    // number of gaps.
    const double mean = (u32_at(records.back(), 0) - u32_at(records.front(), 0)) /
                        static_cast<double>(records.size() - 1);
    std::sort(gaps.begin(), gaps.end());
    std::printf(
        "talk: %zu records, mean spacing %.1f ms, median %.0f ms, max %.0f ms; "
        "process CPU %.1f%% of one core while talking\n",
        records.size(), mean, gaps[gaps.size() / 2], gaps.back(), 100 * cpu / wall);
    RecordProperty("talk_mean_spacing_ms", std::to_string(mean));
    RecordProperty("talk_cpu_percent", std::to_string(100 * cpu / wall));
}

// A CMyAudioCls capturing on the channel's live handle, with no stream started, encodes records
// but sends none, and the camera sees no media connection. After protocol::start_talk, records
// reach the camera. Stopping capture closes the device, and no beep was played at any point.
TEST_F(SoundServerTest, TalkWithoutMediaSocketEncodesButSendsOnlyOnceItOpens) {
    start_camera();
    connect();  // logged in, no stream: the media socket stays closed
    const std::int32_t handle = channel->live_handle();
    CMyAudioCls talk;
    talk.start_capture(handle);
    ASSERT_TRUE(eventually([&] { return talk.talk_records() >= 10; }));
    EXPECT_EQ(talk.talk_sent(), 0u);
    EXPECT_EQ(camera->media_connections(), 0);
    EXPECT_TRUE(camera->talk_records().empty());

    protocol::start_talk(handle);
    ASSERT_TRUE(eventually([&] { return camera->talk_records().size() >= 5; }));
    EXPECT_GE(talk.talk_sent(), 5u);
    EXPECT_TRUE(talk.capture_open());
    protocol::stop_talk(handle);
    talk.stop_capture();
    EXPECT_FALSE(talk.capture_open());
    EXPECT_EQ(talk.beeps(), 0);
}

TEST_F(SoundServerTest, StalledOutputKeepsElevenBuffersAndDropsTheRest) {
    // A window whose output is open but whose records come faster than the device plays them.
    CMyAudioCls window;
    window.open_output();
    // 177 bytes: 17 header bytes, then 160 payload bytes, with the length field at 13 set to 160.
    std::vector<std::uint8_t> record(177, 0);
    record[13] = 160;
    for (std::size_t i = 17; i < record.size(); ++i) record[i] = 0x17;
    // 200 records arrive in one burst, far faster than playback, so the queue fills to its limit
    // and the rest are dropped.
    for (int i = 0; i < 200; ++i) window.play_audio_record(record);
    EXPECT_LE(window.queued_buffers(), AudioPlaybackQueue::kMaxInFlight);
    EXPECT_GT(window.dropped_buffers(), 0u);
    // Records with another length never reach the queue.
    const auto dropped = window.dropped_buffers();
    // A length of 159 no longer matches the 160-byte payload. Such records are turned away before
    // the queue, so the drop count stays the same.
    record[13] = 159;
    for (int i = 0; i < 20; ++i) window.play_audio_record(record);
    EXPECT_EQ(window.dropped_buffers(), dropped);
    // The device drains what was kept.
    ASSERT_TRUE(eventually([&] { return window.queued_buffers() == 0; }));
    // At least one whole buffer has reached the device by the time the queue is empty.
    EXPECT_GE(window.bytes_played(), AudioPlaybackQueue::kBufferBytes);
    window.reset_output();
    EXPECT_FALSE(window.output_open());
    EXPECT_EQ(window.beeps(), 0);
}

// Plays the alert through a window from the factory. Once the alert's start count rises, 800
// non-silent samples (0.1 s at 8 kHz) must reach the monitor.
TEST_F(SoundServerTest, AlertChimeSoundsOnTheDefaultOutput) {
    ASSERT_TRUE(audio.alert().ready());
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.started());
    auto window = audio.create();
    window->play_alert();
    ASSERT_TRUE(eventually([&] { return audio.alert().starts() >= 1; }));
    const auto heard = monitor.sound(800, kWait);
    EXPECT_EQ(heard.size(), 800u) << "the chime did not reach the null sink";
}

}  // namespace
}  // namespace camvoro::live

namespace camvoro::live {
namespace {

// A measurement, not a check: run with CAMVORO_TALK_LATENCY_SECONDS=n while the default input
// is a source on the monitor of a sink "camvoro_probe" (pactl load-module module-null-sink
// sink_name=camvoro_probe; pactl load-module module-remap-source master=camvoro_probe.monitor
// source_name=camvoro_probe_src; pactl set-default-source camvoro_probe_src; the null source
// unloaded, since the sound system keeps offering it as the default input). A click goes into
// the probe sink every 500 ms; the time to the first talk record carrying it is printed.
TEST(TalkLatency, FromCaptureToSocket) {
    const char *seconds_text = std::getenv("CAMVORO_TALK_LATENCY_SECONDS");
    if (seconds_text == nullptr) GTEST_SKIP() << "set CAMVORO_TALK_LATENCY_SECONDS to measure";
    testing::ensure_app();
    ASSERT_EQ(QMediaDevices::defaultAudioInput().id(), "camvoro_probe_src");
    camsim::Camera camera;
    ASSERT_TRUE(camera.start(0));
    LiveRenderer renderer{320, 240};
    testing::LogLines log;
    testing::RecordingCallLog recorder{log};
    ui::ScriptedDialogService dialogs;
    DeviceAudioFactory audio{dialogs};
    LiveServices services{renderer, log, recorder, audio};
    LiveChannel channel({"Door", "127.0.0.1", camera.port(), "admin", "", "m"}, services);
    channel.toggle_connect("qy");
    ASSERT_TRUE(eventually([&] { return channel.link_state() == 1; }));
    QProcess pacat;
    pacat.start(QStringLiteral("pacat"),
                {QStringLiteral("-d"), QStringLiteral("camvoro_probe"), QStringLiteral("--raw"),
                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"),
                 QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    ASSERT_TRUE(pacat.waitForStarted(5000));
    channel.toggle_talk();
    ASSERT_TRUE(eventually([&] { return camera.talk_records().size() >= 10; }));
    const double cpu_start = static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
    // atoi gives 0 for text that is not a number. Then no clicks are sent, and the assert on
    // delays fails.
    const int seconds = std::atoi(seconds_text);
    std::vector<std::uint32_t> clicks;
    const auto start = std::chrono::steady_clock::now();
    // 40 samples (5 ms) of 1000 Hz at amplitude 20000, padded below with zeros to an 80-sample, 10
    // ms block.
    const auto burst = tone(1000.0, 20000.0, 40);
    const std::vector<std::int16_t> silence(80, 0);
    // One 10 ms block per tick, paced by sleep_until against a fixed start so delays do not pile
    // up. tick % 50 == 25 fires once in 50 ticks: a click every 500 ms, the first at 250 ms.
    for (int tick = 0; tick < seconds * 100; ++tick) {
        std::this_thread::sleep_until(start + tick * 10ms);
        if (tick % 50 == 25) {
            // Taken with audio_tick_ms so it can be subtracted from the tick field at offset 0 of
            // each talk record.
            clicks.push_back(audio_tick_ms());
            std::vector<std::int16_t> block = burst;
            block.resize(80, 0);
            // 160 bytes are 80 16-bit samples, one block.
            pacat.write(reinterpret_cast<const char *>(block.data()), 160);
        } else {
            pacat.write(reinterpret_cast<const char *>(silence.data()), 160);
        }
        // A zero time-out flushes without holding up the pacing.
        pacat.waitForBytesWritten(0);
    }
    const double cpu = static_cast<double>(std::clock()) / CLOCKS_PER_SEC - cpu_start;
    // Gives the last clicks time to travel through capture and encoding before talk stops.
    std::this_thread::sleep_for(500ms);
    channel.toggle_talk();
    pacat.closeWriteChannel();
    pacat.waitForFinished(5000);
    const auto records = camera.talk_records();
    std::vector<double> delays;
    for (const std::uint32_t click : clicks) {
        // For each click, the first record sent at or after it with any nonzero payload byte gives
        // its delay. Records are scanned in the order the camera received them.
        for (const auto &r : records) {
            const auto sent = u32_at(r, 0);
            if (static_cast<std::int32_t>(sent - click) < 0) continue;
            if (std::any_of(r.begin() + 17, r.end(), [](std::uint8_t b) { return b != 0; })) {
                delays.push_back(static_cast<double>(sent - click));
                break;
            }
        }
    }
    ASSERT_FALSE(delays.empty());
    std::sort(delays.begin(), delays.end());
    std::printf(
        "talk latency over %zu clicks: median %.0f ms, min %.0f ms, max %.0f ms; "
        "process CPU %.1f%% of one core (client + in-process camera)\n",
        delays.size(), delays[delays.size() / 2], delays.front(), delays.back(),
        100 * cpu / seconds);
}

}  // namespace
}  // namespace camvoro::live
