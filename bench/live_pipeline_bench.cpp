// The live pipeline end to end: N simulated cameras (640x480 at 25 fps) into an N-window grid on
// a 1920x1080 composition surface, through LiveChannel (session, delivery, decode, scale into the
// cell, caption), with the composition presented every 200 ms as the shell's clock does.
//   live_pipeline_bench [--seconds S] [--camsim PATH] [--counts 4,16,64] [--repeat R]
// The simulator runs as its own process so that its CPU is not counted. For each N it reports
// frames drawn per second against the frames the cameras send, the client's CPU per drawn frame,
// and, as a peer, the CPU per frame of `ffmpeg -threads 1 -f mjpeg -i <the same JPEGs> -f null -`
// (a bare full-size decode) measured in the same run. With --repeat, each N runs R times and a
// line of medians follows; on a machine shared with other work, look at the medians.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camsim.h"
#include "camsim_process.h"
#include "live/channel_audio.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "live/recording_control.h"

using namespace camvoro;

using namespace std::chrono_literals;
using namespace camvoro::live;

using bench::cpu_seconds;
using bench::start_camsim;
using bench::stop_process;
using bench::wait_for;

namespace {

constexpr int kFps = 25;
constexpr int kAreaWidth = 1920;
constexpr int kAreaHeight = 1080;

// CPU seconds per frame of ffmpeg's bare single-threaded decode of `file` (`frames` pictures).
double ffmpeg_cpu_per_frame(const std::string &file, int frames) {
    const double before = cpu_seconds(RUSAGE_CHILDREN);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(127);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-threads", "1", "-f", "mjpeg", "-i",
               file.c_str(), "-f", "null", "-", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return (cpu_seconds(RUSAGE_CHILDREN) - before) / frames;
}

// The simulator's pictures, repeated to `frames`, as one MJPEG file.
std::string write_mjpeg(int frames, double &average_size) {
    camsim::Options o;
    o.width = 640;
    o.height = 480;
    const camsim::Camera camera(o);
    const auto jpegs = camera.jpeg_frames();
    const std::string path = "/tmp/live_pipeline_bench_" + std::to_string(getpid()) + ".mjpeg";
    std::ofstream out(path, std::ios::binary);
    double total = 0;
    for (int i = 0; i < frames; ++i) {
        const auto &j = jpegs[static_cast<std::size_t>(i) % jpegs.size()];
        out.write(reinterpret_cast<const char *>(j.data()), static_cast<std::streamsize>(j.size()));
        total += static_cast<double>(j.size());
    }
    average_size = total / frames;
    return path;
}

struct Result {
    double drawn_per_second = 0;
    double expected_per_second = 0;
    double cpu_per_frame = 0;  // seconds
    double cpu_share = 0;      // of one core
    int logged_in = 0;
};

// The channels' status lines are not looked at here.
class DiscardedLog final : public LogWriter {
  public:
    void write_log(std::string_view, std::string_view, std::string_view, int) override {}
};

Result run(const std::string &camsim, int cameras, int seconds, int port) {
    Result r;
    const pid_t pid = start_camsim(camsim, cameras, port, kFps);
    std::this_thread::sleep_for(1500ms);  // the simulator encodes its pictures at start

    const int per_side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cameras))));
    LiveRenderer renderer(kAreaWidth, kAreaHeight);
    renderer.set_smooth(false);
    renderer.set_grid(per_side);
    renderer.draw_grid();
    DiscardedLog log;
    NoRecording recording(log);
    SilentAudioFactory audio;
    std::vector<std::unique_ptr<LiveChannel>> channels;
    for (int i = 0; i < cameras; ++i) {
        const std::string name = "cam" + std::to_string(i + 1);
        auto c = std::make_unique<LiveChannel>(
            CameraIdentity{name, "127.0.0.1", static_cast<std::uint16_t>(port + i), "admin", "",
                           ""},
            LiveServices{renderer, log, recording, audio});
        c->set_positions(i, i);
        c->toggle_connect("qy");
        channels.push_back(std::move(c));
    }
    wait_for(
        [&] {
            for (auto &c : channels)
                if (c->link_state() != 1) return false;
            return true;
        },
        30s);
    for (auto &c : channels) r.logged_in += c->link_state() == 1 ? 1 : 0;
    for (auto &c : channels) c->toggle_video();

    std::atomic<bool> presenting{true};
    std::thread clock([&] {
        while (presenting.load()) {
            renderer.present();
            std::this_thread::sleep_for(200ms);
        }
    });
    std::this_thread::sleep_for(3s);  // settle: video and audio started, decoders made

    const auto drawn = [&] {
        std::uint64_t n = 0;
        for (auto &c : channels) n += c->frames_drawn();
        return n;
    };
    const std::uint64_t drawn0 = drawn();
    const double cpu0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const std::uint64_t frames = drawn() - drawn0;
    const double cpu = cpu_seconds(RUSAGE_SELF) - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    presenting = false;
    clock.join();
    channels.clear();
    stop_process(pid);

    r.drawn_per_second = static_cast<double>(frames) / wall;
    r.expected_per_second = static_cast<double>(cameras) * kFps;
    r.cpu_per_frame = frames ? cpu / static_cast<double>(frames) : 0;
    r.cpu_share = cpu / wall;
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    std::string camsim = CAMSIM_PATH;
    int seconds = 10;
    int repeat = 1;
    std::vector<int> counts{4, 16, 64};
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds") {
            seconds = std::atoi(argv[i + 1]);
        } else if (a == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        } else if (a == "--camsim") {
            camsim = argv[i + 1];
        } else if (a == "--counts") {
            counts.clear();
            std::stringstream list(argv[i + 1]);
            std::string item;
            while (std::getline(list, item, ','))
                if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
        }
    }
    if (seconds <= 0) seconds = 10;
    signal(SIGPIPE, SIG_IGN);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int app_argc = 1;
    QGuiApplication app(app_argc, argv);

    constexpr int kPeerFrames = 3000;
    double average = 0;
    const std::string mjpeg = write_mjpeg(kPeerFrames, average);
    std::printf("camera pictures: 640x480, %.1f KB on average\n", average / 1024);
    std::fflush(stdout);

    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    int port = 24000;
    for (const int n : counts) {
        std::vector<double> drawn_share, client_ms, peer_ms, ratio;
        for (int round = 0; round < repeat; ++round) {
            const double peer_before = ffmpeg_cpu_per_frame(mjpeg, kPeerFrames);
            const Result r = run(camsim, n, seconds, port);
            const double peer_after = ffmpeg_cpu_per_frame(mjpeg, kPeerFrames);
            const double peer = (peer_before + peer_after) / 2;
            std::printf(
                "%2d cameras (%dx%d grid): %d logged in; drawn %.1f frames/s of %.0f sent "
                "(%.1f%%); client CPU %.1f%% of one core, %.3f ms per drawn frame; ffmpeg "
                "bare decode %.3f ms per frame; ratio %.2f\n",
                n, static_cast<int>(std::ceil(std::sqrt(n))),
                static_cast<int>(std::ceil(std::sqrt(n))), r.logged_in, r.drawn_per_second,
                r.expected_per_second, 100.0 * r.drawn_per_second / r.expected_per_second,
                100.0 * r.cpu_share, 1000.0 * r.cpu_per_frame, 1000.0 * peer,
                peer > 0 ? r.cpu_per_frame / peer : 0.0);
            std::fflush(stdout);
            drawn_share.push_back(100.0 * r.drawn_per_second / r.expected_per_second);
            client_ms.push_back(1000.0 * r.cpu_per_frame);
            peer_ms.push_back(1000.0 * peer);
            ratio.push_back(peer > 0 ? r.cpu_per_frame / peer : 0.0);
            port += 100;
        }
        if (repeat > 1) {
            std::printf(
                "%2d cameras, median of %d: drawn %.1f%%; %.3f ms per drawn frame; ffmpeg %.3f "
                "ms; ratio %.2f\n",
                n, repeat, median(drawn_share), median(client_ms), median(peer_ms), median(ratio));
            std::fflush(stdout);
        }
    }
    std::remove(mjpeg.c_str());
    return 0;
}
