// Four playback windows at 16 times the recorded speed: each plays its own copy of a 640x480
// recording of 25 pictures a second with sound (the camera simulator's moving picture) on its own
// reader thread, decoding every picture with the live view's one-thread MJPEG decoder. Prints the
// pictures shown per second per window and the CPU per shown picture, against `ffmpeg -threads 1`
// decoding the same JPEG pictures (exported unchanged to a Matroska file).
//   playback_bench [--seconds S] [--folder DIR]
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camsim_process.h"
#include "live/jpeg_size.h"
#include "live/mjpeg_decoder.h"
#include "playback/player.h"
#include "playback/record_export.h"
#include "recording/record_file.h"
#include "test_picture.h"

using namespace camvoro;
namespace fs = std::filesystem;
using bench::cpu_seconds;

namespace {

// Decodes every picture the player hands over and counts the ones that decode, so that shown()
// reflects real decode work; the only other thing it does is report when the player has ended.
class DecodingSink final : public playback::PlaybackSink {
  public:
    bool show_picture(const playback::ShownPicture &picture) override {
        // The decoder is made on the first picture from that JPEG's own dimensions, so the
        // recording needs no size of its own; if the size cannot be read or creation fails, the
        // picture is refused.
        if (!decoder_) {
            const auto size = live::jpeg_size(picture.jpeg);
            if (!size) return false;
            decoder_ = live::MjpegDecoder::create(size->width, size->height);
            if (!decoder_) return false;
        }
        if (!decoder_->decode(picture.jpeg)) return false;
        // Only pictures that decoded are counted.
        ++shown_;
        return true;
    }
    void play_sound(std::span<const std::int16_t>) override {}
    void position(double) override {}
    // Only the Ended state matters. The flag is set under the lock and wait_end() waits with a
    // predicate, so a notify that comes before the wait is not lost.
    void state_changed(playback::PlayerState state) override {
        if (state != playback::PlayerState::Ended) return;
        std::lock_guard g(lock_);
        ended_ = true;
        changed_.notify_all();
    }
    void wait_end() {
        std::unique_lock g(lock_);
        changed_.wait(g, [&] { return ended_; });
    }
    long shown() const { return shown_; }  // read after the end

  private:
    std::unique_ptr<live::MjpegDecoder> decoder_;  // reader thread only
    long shown_ = 0;                               // reader thread only until the end
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;  // guarded by lock_
};

}  // namespace

int main(int argc, char **argv) {
    int seconds = 60;
    std::string folder = fs::temp_directory_path().string();
    // Any argument other than the two options, or an option without its value, prints the usage
    // and exits with 2.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            folder = argv[++i];
        else {
            std::fprintf(stderr, "usage: playback_bench [--seconds S] [--folder DIR]\n");
            return 2;
        }
    }
    const auto cycle = camsim::test_picture_cycle(640, 480);
    if (cycle.empty()) return 1;
    const fs::path dir = fs::path(folder) / "playback-bench";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // 25 pictures per recorded second; for example, the default 60 s gives 1500 pictures per
    // window.
    const int pictures = seconds * 25;
    std::vector<std::string> files;
    for (int w = 0; w < 4; ++w) {
        const std::string path = (dir / ("window" + std::to_string(w) + ".record")).string();
        recording::RecordFileWriter writer;
        if (!writer.create(path, "bench")) return 1;
        // Each sound record has a 17-byte header and 160 bytes of payload. Bytes 13 to 16 carry
        // 160 as a little-endian 32-bit number, the way bytes 9 to 12 of the video header carry
        // the JPEG's size.
        std::vector<std::uint8_t> sound(17 + 160, 0x33);
        sound[13] = 160;
        sound[14] = sound[15] = sound[16] = 0;
        std::uint32_t tick = 1000;
        for (int i = 0; i < pictures; ++i) {
            const auto &jpeg = *cycle[static_cast<std::size_t>(i) % cycle.size()];
            std::vector<std::uint8_t> video(13, 0);
            video.insert(video.end(), jpeg.begin(), jpeg.end());
            const auto n = static_cast<std::uint32_t>(jpeg.size());
            // Little-endian size of the JPEG; for example, 40000 bytes is written as 0x40 0x9C
            // 0x00 0x00.
            for (int b = 0; b < 4; ++b) video[9 + b] = static_cast<std::uint8_t>(n >> (8 * b));
            // Seconds since midnight, starting at 01:00:00 and advancing one second every 25
            // pictures. For example, i = 1500 gives 3660, which is 01:01:00. tick grows by 40 per
            // picture, so 25 pictures add 1000.
            const int s = 3600 + i / 25;
            const recording::FrameTime t{2024, 3, 5, s / 3600, s / 60 % 60, s % 60, tick};
            writer.append(recording::kKindVideo, t, video.data(), video.size());
            recording::FrameTime a = t;
            // The sound record is stamped halfway between two pictures.
            a.tick += 20;
            writer.append(recording::kKindAudio, a, sound.data(), sound.size());
            tick += 40;
        }
        if (!writer.close()) return 1;
        files.push_back(path);
    }
    std::printf("4 windows, each %d pictures of 640x480 (%d s at 25 fps) with sound, at x16\n",
                pictures, seconds);

    playback::SteadyPlayerClock clock;
    std::vector<std::unique_ptr<DecodingSink>> sinks;
    std::vector<std::unique_ptr<playback::Player>> players;
    for (const std::string &path : files) {
        playback::PlaybackItem item;
        item.s_year = item.e_year = 2024;
        item.s_month = item.e_month = 3;
        item.s_day = item.e_day = 5;
        // The item spans 01:00 to 02:00, which covers the times written above.
        item.s_hour = 1;
        item.e_hour = 2;
        item.folder = fs::path(path).parent_path().string();
        item.file_name = fs::path(path).filename().string();
        sinks.push_back(std::make_unique<DecodingSink>());
        // All four players share one clock, and each player has its own sink.
        players.push_back(std::make_unique<playback::Player>(
            std::vector<playback::PlaybackItem>{item}, *sinks.back(), clock));
    }
    // Process CPU covers every player thread from before start until the last window ends.
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto &p : players) {
        p->start();
        // Four Faster messages are posted right after start, which the summary line above reports
        // as x16.
        for (int k = 0; k < 4; ++k) p->post(playback::PlayerMessage::Faster);
    }
    // The wall time ends when the slowest window ends.
    for (auto &s : sinks) s->wait_end();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpu_seconds() - cpu0;
    long shown = 0;
    for (std::size_t w = 0; w < sinks.size(); ++w) {
        std::printf("window %zu: %ld pictures shown, %.0f per second\n", w + 1, sinks[w]->shown(),
                    static_cast<double>(sinks[w]->shown()) / wall);
        shown += sinks[w]->shown();
    }
    players.clear();
    std::printf("engine: %.2f s, CPU %.2f s, %.3f ms CPU per shown picture\n", wall, cpu,
                1000.0 * cpu / static_cast<double>(shown));

    const std::string mkv = (dir / "same.mkv").string();
    // Only the first window's recording is exported, so ffmpeg's CPU per picture is set against
    // the engine's CPU per picture over all four windows.
    const playback::ExportResult r = playback::export_recordings({files[0]}, mkv);
    if (!r.ok) {
        std::fprintf(stderr, "export: %s\n", r.error.c_str());
        return 1;
    }
    // RUSAGE_CHILDREN counts only children that have been waited for; std::system waits for
    // ffmpeg, so ffmpeg's CPU is included once it returns.
    const double child0 = cpu_seconds(RUSAGE_CHILDREN);
    // -map 0:v decodes only the video stream, so the sound does not add to ffmpeg's CPU;
    // </dev/null keeps ffmpeg from reading the terminal.
    const std::string command =
        "ffmpeg -v error -threads 1 -i '" + mkv + "' -map 0:v -f null - </dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "ffmpeg failed\n");
        return 1;
    }
    const double ffmpeg_cpu = cpu_seconds(RUSAGE_CHILDREN) - child0;
    std::printf("ffmpeg -threads 1: %zu pictures, CPU %.2f s, %.3f ms per picture\n", r.pictures,
                ffmpeg_cpu, 1000.0 * ffmpeg_cpu / static_cast<double>(r.pictures));
    // A value above 1 means the engine spends more CPU per picture than ffmpeg's bare decode.
    std::printf(
        "engine / ffmpeg CPU per picture: %.2f\n",
        (cpu / static_cast<double>(shown)) / (ffmpeg_cpu / static_cast<double>(r.pictures)));
    fs::remove_all(dir);
    return 0;
}
