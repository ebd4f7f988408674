// Export to Matroska, checked with ffprobe: picture count, duration, the sound stream, the time
// range, and failures that leave no file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "playback/record_export.h"
#include "recording/record_file.h"
#include "recording_fixture.h"
#include "test_picture.h"

namespace camvoro::playback {
namespace {

// status stays -1 when popen fails or the command does not exit normally.
struct Command {
    int status = -1;
    std::string output;  // stdout and stderr
};

Command run_command(const std::string &command) {
    Command r;
    // Stderr is merged into the output so camctl's error messages can be matched along with its
    // normal output.
    FILE *p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0)
        r.output.append(buffer.data(), n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// csv=p=0 prints bare comma-separated values; trailing newlines and commas are stripped, so
// "mjpeg,320,240,50\n" compares equal to "mjpeg,320,240,50".
std::string probe(const std::string &file, const std::string &what) {
    std::string out =
        run_command("ffprobe -v error " + what + " -of csv=p=0 '" + file + "'").output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

class Export : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "camvoro-export-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, giving each test its own directory, which TearDown
        // removes while ignoring errors.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        picture_ = camsim::solid_colour_frame(320, 240, 0x3366cc);
        ASSERT_TRUE(picture_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // `pictures` pictures `step` ms apart from 01:00:00, with a sound frame after every second
    // picture; the ticks start at `first_tick` and wrap at 2^32 like the computer's.
    std::string record(const std::string &name, int pictures, int step, std::uint32_t first_tick,
                       std::size_t padding = 0) {
        const std::string path = (dir_ / name).string();
        recording::RecordFileWriter w;
        EXPECT_TRUE(w.create(path, "cam"));
        // Each video record is 13 header bytes, all zero except bytes 9 to 12, which hold the
        // length of the data after the header, low byte first. With 32768 bytes of padding, that
        // length is the JPEG's size plus 32768.
        std::vector<std::uint8_t> video(13, 0);
        video.insert(video.end(), picture_->begin(), picture_->end());
        // A padded picture: the JPEG followed by bytes a decoder ignores, to make files large.
        video.resize(video.size() + padding, 0);
        const std::uint32_t length = static_cast<std::uint32_t>(video.size() - 13);
        for (int b = 0; b < 4; ++b) video[9 + b] = static_cast<std::uint8_t>(length >> (8 * b));
        const auto sound = recording::audio_record();
        for (int i = 0; i < pictures; ++i) {
            const int ms = i * step;
            // Seconds since midnight start at 3600, which is 01:00:00. For example, i = 30 at a 40
            // ms step gives 1200 ms, s = 3601, or 01:00:01.
            const int s = 3600 + ms / 1000;
            // Unsigned addition wraps. From 0xffffffff - 1000, the tick at 1000 ms is 0xffffffff
            // and at 1040 ms it is 39.
            const std::uint32_t tick = first_tick + static_cast<std::uint32_t>(ms);
            const recording::FrameTime t{2024, 3, 5, s / 3600, s / 60 % 60, s % 60, tick};
            EXPECT_TRUE(w.append(recording::kKindVideo, t, video.data(), video.size()));
            // A sound frame follows each odd picture one tick later, so 50 pictures bring 25 sound
            // frames.
            if (i % 2 == 1) {
                recording::FrameTime a = t;
                a.tick += 1;
                EXPECT_TRUE(w.append(recording::kKindAudio, a, sound.data(), sound.size()));
            }
        }
        EXPECT_TRUE(w.close());
        return path;
    }

    std::string camctl(const std::string &arguments) {
        // Puts the exit status before the output, so a single starts_with checks both the status
        // and the message.
        const Command r = run_command(std::string(CAMVORO_CAMCTL) + " export " + arguments);
        return std::to_string(r.status) + " " + r.output;
    }

    std::filesystem::path dir_;
    camsim::Jpeg picture_;
};

TEST_F(Export, PicturesAndSoundArriveWithTheirCountAndDuration) {
    struct Case {
        const char *what;
        std::uint32_t first_tick;
    };
    // Without and across a wrap of the tick: the wrapped gap is not 49 days but nothing.
    for (const Case &c : {Case{"plain", 5000}, Case{"wrapping", 0xffffffffu - 1000}}) {
        const std::string in = record(std::string(c.what) + ".record", 50, 40, c.first_tick);
        const std::string out = (dir_ / (std::string(c.what) + ".mkv")).string();
        const std::string said = camctl("'" + in + "' --out '" + out + "'");
        EXPECT_TRUE(said.starts_with("0 exported 50 pictures, 25 sound frames,")) << said;
        EXPECT_EQ(probe(out,
                        "-count_frames -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height,nb_read_frames"),
                  "mjpeg,320,240,50")
            << c.what;
        EXPECT_EQ(probe(out,
                        "-count_packets -select_streams a:0 -show_entries "
                        "stream=codec_name,sample_rate,channels,nb_read_packets"),
                  "pcm_s16le,8000,1,25")
            << c.what;
        const double duration = std::stod(probe(out, "-show_entries format=duration"));
        // 50 pictures 40 ms apart; the wrapped gap of 40 ms is lost.
        EXPECT_NEAR(duration, 2.0, 0.05) << c.what;
        // The export writes through out + ".part", as the error checked in the last test shows, so
        // this file must be gone after a successful export.
        EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    }
}

TEST_F(Export, TheTimeRangeKeepsOnlyItsSeconds) {
    // 01:00:00 to 01:00:04, ten pictures a second.
    const std::string in = record("range.record", 50, 100, 1000);
    const std::string out = (dir_ / "range.mkv").string();
    const std::string said =
        camctl("'" + in + "' --out '" + out + "' --from 01:00:01 --to 01:00:02");
    // --from 01:00:01 --to 01:00:02 keeps both whole seconds, which are pictures 10 to 29: 20
    // pictures, and the 10 odd ones among them carry sound.
    EXPECT_TRUE(said.starts_with("0 exported 20 pictures, 10 sound frames, 1940 ms")) << said;
    EXPECT_EQ(probe(out, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames"),
              "20");
    // 23*3600 + 59*60 + 59 = 86399. The bad inputs are an hour of 24, a one-digit hour, minute 60,
    // trailing text and an empty string.
    EXPECT_EQ(parse_time_of_day("23:59:59"), 86399);
    for (const char *bad : {"24:00:00", "1:00:00", "01:60:00", "01:00:00x", ""})
        EXPECT_EQ(parse_time_of_day(bad), std::nullopt) << bad;
}

TEST_F(Export, AFailedExportSaysWhyAndLeavesNoFile) {
    const std::string in = record("ok.record", 10, 40, 1000);
    const std::string kept = (dir_ / "kept.mkv").string();
    {
        std::FILE *f = std::fopen(kept.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("earlier export", f);
        std::fclose(f);
    }
    struct Case {
        std::string arguments;
        std::string said;
        std::string out;
    };
    const std::string missing_dir = (dir_ / "no" / "such.mkv").string();
    // Status 1 is a failed export and status 2 a wrong command line. The cases are a missing
    // input, a missing output directory, a range after the recording's last second, a malformed
    // time, and no --out.
    const Case cases[] = {
        {"'" + (dir_ / "gone.record").string() + "' --out '" + kept + "'",
         "1 camctl: export failed: cannot read", kept},
        {"'" + in + "' --out '" + missing_dir + "'", "1 camctl: export failed: cannot create",
         missing_dir},
        {"'" + in + "' --out '" + kept + "' --from 02:00:00",
         "1 camctl: export failed: no picture to export in the chosen time", kept},
        {"'" + in + "' --out '" + kept + "' --from 1:00", "2 camctl: --from wants HH:MM:SS", kept},
        {"'" + in + "'", "2 usage: camctl export", kept},
    };
    for (const Case &c : cases) {
        const std::string said = camctl(c.arguments);
        EXPECT_TRUE(said.starts_with(c.said)) << said;
        EXPECT_FALSE(std::filesystem::exists(c.out + ".part")) << c.arguments;
    }
    // The earlier file at the same name is untouched by the failures.
    EXPECT_EQ(std::filesystem::file_size(kept), 14u);
}

TEST_F(Export, AWriteThatFailsHalfWayRemovesThePartialFile) {
    // 60 pictures of 32 KB each; the process may write files of at most 256 KB.
    const std::string in = record("big.record", 60, 40, 1000, 32 * 1024);
    const std::string out = (dir_ / "big.mkv").string();
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExportResult r = export_recordings({in}, out);
    // The old limit is restored before the checks, so a failed check cannot leave the limit in
    // force for later tests or for TearDown.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.starts_with("cannot write to " + out + ".part")) << r.error;
    EXPECT_FALSE(std::filesystem::exists(out + ".part"));
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace camvoro::playback
