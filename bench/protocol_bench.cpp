// Frames delivered and client CPU for many simulated cameras on loopback.
//   protocol_bench [--seconds S] [--camsim PATH] [--cameras N --channels K]
// Starts the simulator as its own process (so its CPU is not counted), opens N cameras with K
// channels each, streams 640x480 video at 25 fps and reports, per run: frames delivered against
// frames the camera numbered in the same span, and the client's CPU in % of one core.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim_process.h"
#include "protocol/packet.h"
#include "protocol/session.h"

using namespace camvoro;

using namespace std::chrono_literals;

using bench::cpu_seconds;
using bench::start_camsim;
using bench::stop_process;
using bench::wait_for;

namespace {

struct Channel {
    int32_t handle = -1;
    std::atomic<bool> logged_in{false};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint32_t> first{UINT32_MAX};
    std::atomic<uint32_t> last{0};
    std::atomic<bool> counting{false};
};

void on_event(int32_t event, const void *data, void *user) {
    auto *c = static_cast<Channel *>(user);
    int32_t v = -1;
    if (data && protocol::event_data_size(event) == 4) std::memcpy(&v, data, 4);
    if (event == protocol::MOIP_EV_VERIFY && v == 0) c->logged_in = true;
}

void on_frame(int32_t kind, const uint8_t *bytes, int32_t, void *user) {
    auto *c = static_cast<Channel *>(user);
    if (kind != protocol::MOIP_FRAME_VIDEO || !c->counting.load()) return;
    uint32_t seq = protocol::get_u32(bytes);
    uint32_t expected = UINT32_MAX;
    c->first.compare_exchange_strong(expected, seq);
    c->last = seq;
    ++c->frames;
}

void run(const std::string &camsim, int cameras, int per_camera, int seconds, int port,
         bool stream) {
    pid_t pid = start_camsim(camsim, cameras, port);
    std::this_thread::sleep_for(1500ms);  // the simulator encodes its pictures at start
    std::vector<std::unique_ptr<Channel>> channels;
    for (int cam = 0; cam < cameras; ++cam) {
        for (int k = 0; k < per_camera; ++k) {
            auto ch = std::make_unique<Channel>();
            ch->handle = protocol::open_channel("127.0.0.1", static_cast<uint16_t>(port + cam), "admin",
                                            "", on_event, on_frame, ch.get());
            channels.push_back(std::move(ch));
        }
    }
    bool all = wait_for(
        [&] {
            for (auto &c : channels)
                if (!c->logged_in) return false;
            return true;
        },
        20s);
    if (!all) std::printf("  (not every channel logged in)\n");
    if (stream)
        for (auto &c : channels) protocol::start_video(c->handle);
    // Settle: streams started and every ring filled once (100 frames at 25 fps take 4 s), so that
    // the span measured is the steady state, without the rings' first allocations.
    std::this_thread::sleep_for(5s);
    for (auto &c : channels) c->counting = true;
    double cpu0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (auto &c : channels) c->counting = false;
    double cpu = cpu_seconds() - cpu0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    uint64_t delivered = 0, numbered = 0;
    for (auto &c : channels) {
        delivered += c->frames;
        if (c->first != UINT32_MAX) numbered += c->last - c->first + 1;
    }
    if (stream) {
        std::printf(
            "%3d cameras x %d channel(s): delivered %llu of %llu frames (%.2f%% lost), "
            "%.0f frames/s, client CPU %.1f%% of one core\n",
            cameras, per_camera, static_cast<unsigned long long>(delivered),
            static_cast<unsigned long long>(numbered),
            numbered
                ? 100.0 * static_cast<double>(numbered - delivered) / static_cast<double>(numbered)
                : 0.0,
            static_cast<double>(delivered) / wall, 100.0 * cpu / wall);
    } else {
        std::printf("%3d cameras logged in, no stream: client CPU %.2f%% of one core\n", cameras,
                    100.0 * cpu / wall);
    }
    std::fflush(stdout);
    for (auto &c : channels) protocol::close_channel(c->handle);
    stop_process(pid);
}

}  // namespace

int main(int argc, char **argv) {
    std::string camsim = CAMSIM_PATH;
    int seconds = 10;
    int only_cameras = 0, only_channels = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (a == "--camsim")
            camsim = argv[i + 1];
        else if (a == "--cameras")
            only_cameras = std::atoi(argv[i + 1]);
        else if (a == "--channels")
            only_channels = std::atoi(argv[i + 1]);
    }
    if (seconds <= 0) seconds = 10;
    signal(SIGPIPE, SIG_IGN);
    int port = 21000;
    if (only_cameras > 0) {
        // One configuration only (for profiling); 0 channels means logged in without a stream.
        run(camsim, only_cameras, std::max(only_channels, 1), seconds, port, only_channels > 0);
        return 0;
    }
    for (int cameras : {1, 16, 64}) {
        for (int per : {1, 4}) {
            run(camsim, cameras, per, seconds, port, true);
            port += 100;
        }
    }
    run(camsim, 64, 1, seconds, port, false);
    return 0;
}
