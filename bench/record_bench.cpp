// Manual recording end to end: N simulated cameras (640x480 at 25 fps, with sound) recorded by
// the client's recorder (recording channels, streams, segments, rows in a copy of the delivered
// database) into one folder on one disk.
//   record_bench [--seconds S] [--cameras N] [--folder DIR] [--camsim PATH]
// The simulator runs as its own process so that its CPU is not counted. Three runs of S seconds:
//   link      the same channels with video and sound on, frames thrown away (the camera link);
//   record    manual recording with the once-a-second flush;
//   noflush   manual recording without it (bytes leave the 64 KiB buffers only when full).
// For each recording run: frames written / frames delivered to the recorder, the recorder's CPU
// beyond the link as a share of one core, bytes written per second. Last, the disk's own
// sequential rate: dd of the same number of bytes with conv=fdatasync, in the same folder.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim_process.h"
#include "protocol/session.h"
#include "recording/recorder.h"
#include "recording/reporter.h"
#include "recording/storage_manager.h"
#include "store/cpdata.h"

using namespace camvoro;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bench::cpu_seconds;

namespace {

class QuietReporter final : public recording::Reporter {
  public:
    void write_log(std::string_view, std::string_view, std::string_view, int) override {}
    void show_warning(std::string_view text) override {
        std::fprintf(stderr, "warning %.*s\n", static_cast<int>(text.size()), text.data());
    }
};

// The camera link alone: channels that start video and sound and count what arrives.
struct LinkOnly {
    std::atomic<std::int32_t> handle{-1};
    std::atomic<std::uint64_t> frames{0};
    static void on_event(std::int32_t event, const void *data, void *user) {
        auto *l = static_cast<LinkOnly *>(user);
        if (event == protocol::MOIP_EV_VERIFY && data &&
            *static_cast<const std::int32_t *>(data) == 0) {
            protocol::start_video(l->handle.load());
            protocol::start_audio(l->handle.load());
        }
    }
    static void on_frame(std::int32_t, const std::uint8_t *, std::int32_t, void *user) {
        static_cast<LinkOnly *>(user)->frames.fetch_add(1, std::memory_order_relaxed);
    }
};

struct Result {
    double wall = 0;
    double cpu = 0;
    std::uint64_t frames = 0;  // delivered
    std::uint64_t written = 0;
    std::uint64_t bytes = 0;
};

std::uint64_t folder_bytes(const fs::path &folder) {
    std::uint64_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e;
        if (it->is_regular_file(e)) n += it->file_size(e);
    }
    return n;
}

Result run_link(int cameras, int port, int seconds) {
    std::vector<std::unique_ptr<LinkOnly>> links;
    for (int i = 0; i < cameras; ++i) {
        auto l = std::make_unique<LinkOnly>();
        // The handle is stored before the login can be verified (the answer needs a round trip).
        l->handle =
            protocol::open_channel("127.0.0.1", static_cast<std::uint16_t>(port + i), "admin", "",
                                   &LinkOnly::on_event, &LinkOnly::on_frame, l.get());
        links.push_back(std::move(l));
    }
    std::this_thread::sleep_for(4s);  // settle: logged in, streams running
    const auto total = [&] {
        std::uint64_t n = 0;
        for (auto &l : links) n += l->frames.load();
        return n;
    };
    Result r;
    const std::uint64_t f0 = total();
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    r.frames = total() - f0;
    r.cpu = cpu_seconds() - c0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (auto &l : links) protocol::close_channel(l->handle.load());
    return r;
}

Result run_record(int cameras, int port, int seconds, const fs::path &dir, bool flush) {
    const fs::path folder = dir / (flush ? "record" : "noflush");
    fs::remove_all(folder);
    store::CPData data((dir / "Dazov.fs").string());
    data.Connect();
    QuietReporter reporter;
    recording::FixedFolder folders(folder.string());
    recording::Recorder recorder({data, folders, reporter, recording::system_clock()},
                                 flush ? recording::kFlushPeriodMs : 0);
    recorder.set_segment_length(3600);
    std::vector<std::unique_ptr<recording::RecordingState>> states;
    std::vector<std::unique_ptr<recording::CameraRecording>> recordings;
    for (int i = 0; i < cameras; ++i) {
        states.push_back(std::make_unique<recording::RecordingState>());
        recordings.push_back(std::make_unique<recording::CameraRecording>(
            recorder,
            recording::RecordedCamera{"cam" + std::to_string(i + 1), "127.0.0.1",
                                      static_cast<std::uint16_t>(port + i), "admin", "",
                                      "mac" + std::to_string(i + 1)},
            *states.back()));
        recordings.back()->toggle_manual_recording();
    }
    std::this_thread::sleep_for(4s);
    const auto delivered = [&] { return recorder.frames_written() + recorder.frames_dropped(); };
    Result r;
    const std::uint64_t d0 = delivered();
    const std::uint64_t w0 = recorder.frames_written();
    const std::uint64_t b0 = folder_bytes(folder);
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    r.frames = delivered() - d0;
    r.written = recorder.frames_written() - w0;
    r.cpu = cpu_seconds() - c0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.bytes = folder_bytes(folder) - b0;
    recordings.clear();
    fs::remove_all(folder);
    return r;
}

// Seconds for dd to write `bytes` in 1 MiB blocks with a final fdatasync.
double dd_seconds(const fs::path &dir, std::uint64_t bytes) {
    const fs::path file = dir / "dd.bin";
    const std::string count = "count=" + std::to_string(std::max<std::uint64_t>(1, bytes >> 20));
    const std::string of = "of=" + file.string();
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
        execlp("dd", "dd", "if=/dev/zero", of.c_str(), "bs=1M", count.c_str(), "conv=fdatasync",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fs::remove(file);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

}  // namespace

int main(int argc, char **argv) {
    std::string camsim = CAMSIM_PATH;
    int seconds = 60;
    int cameras = 64;
    std::string base = fs::temp_directory_path().string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--seconds") seconds = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--cameras") cameras = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--folder") base = argv[i + 1];
        if (a == "--camsim") camsim = argv[i + 1];
    }
    signal(SIGPIPE, SIG_IGN);
    const fs::path dir = fs::path(base) / ("record_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(CAMVORO_DELIVERED_DB, dir / "Dazov.fs");

    const int port = 20000 + (getpid() % 20000);
    const pid_t sim = bench::start_camsim(camsim, cameras, port, 25);
    std::this_thread::sleep_for(2s);  // the simulator encodes its pictures at start

    const Result link = run_link(cameras, port, seconds);
    const Result rec = run_record(cameras, port, seconds, dir, true);
    const Result nof = run_record(cameras, port, seconds, dir, false);
    bench::stop_process(sim);
    const double dd = dd_seconds(dir, rec.bytes);
    fs::remove_all(dir);

    const double expected_video = 25.0 * cameras;
    std::printf("record_bench: %d cameras 640x480 at 25 fps with sound, %d s per run, folder %s\n",
                cameras, seconds, base.c_str());
    std::printf("link     %8.1f frames/s delivered (video sent %.0f/s)  CPU %.1f %% of a core\n",
                static_cast<double>(link.frames) / link.wall, expected_video,
                100.0 * link.cpu / link.wall);
    for (const auto &[name, r] : {std::pair{"record ", rec}, std::pair{"noflush", nof}}) {
        std::printf(
            "%s  %8.1f frames/s delivered, written/delivered %llu/%llu (%.4f)  "
            "%.1f MB/s  CPU %.1f %% of a core, %.1f %% beyond the link\n",
            name, static_cast<double>(r.frames) / r.wall,
            static_cast<unsigned long long>(r.written), static_cast<unsigned long long>(r.frames),
            r.frames ? static_cast<double>(r.written) / static_cast<double>(r.frames) : 0,
            static_cast<double>(r.bytes) / r.wall / 1e6, 100.0 * r.cpu / r.wall,
            100.0 * (r.cpu / r.wall - link.cpu / link.wall));
    }
    std::printf("flush    cost %.2f %% of a core (record - noflush)\n",
                100.0 * (rec.cpu / rec.wall - nof.cpu / nof.wall));
    if (dd > 0)
        std::printf("dd       %.1f MB in %.2f s = %.1f MB/s (bs=1M conv=fdatasync)\n",
                    static_cast<double>(rec.bytes) / 1e6, dd,
                    static_cast<double>(rec.bytes) / dd / 1e6);
    return 0;
}
