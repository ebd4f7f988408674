/*
 * Runs one protocol session and prints everything it reports, one flushed line per event or frame.
 * `probe` opens a channel with `on_event` and `on_frame` as callbacks and `ProbeState` as their
 * user pointer. It then waits on the condition variable until a login success or failure. If the
 * login succeeded, it starts video and/or audio and waits again until the frame limit or a second
 * deadline, then closes the channel. The callbacks and `probe` share `ProbeState` only under its
 * mutex, and each callback notifies after every change.
 */
#include "probe.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "protocol/packet.h"
#include "protocol/session.h"

namespace camvoro::camctl {

namespace {

// `out` and `frame_limit` are set before the channel opens and are only read afterwards.
struct ProbeState {
    FILE *out = nullptr;
    long frame_limit = 0;
    std::mutex lock;
    std::condition_variable changed;
    // guarded by lock
    bool logged_in = false;
    bool failed = false;
    long frames = 0;
};

// Callers hold `s.lock`, so lines from events and frames never interleave.
void print_line(ProbeState &s, const std::string &line) {
    std::fputs(line.c_str(), s.out);
    std::fputc('\n', s.out);
    std::fflush(s.out);
}

void on_event(int32_t event, const void *data, void *user) {
    auto &s = *static_cast<ProbeState *>(user);
    std::lock_guard g(s.lock);
    print_line(s, event_line(event, data));
    int32_t value = 0;
    // Four-byte payloads are copied into an int32 with `memcpy`, so the data pointer needs no
    // alignment.
    if (data && protocol::event_data_size(event) == 4) std::memcpy(&value, data, 4);
    bool fails = (event == protocol::MOIP_EV_CONNECT && (value == 1 || value == 3)) ||
                 (event == protocol::MOIP_EV_LOGIN && value != 0) ||
                 (event == protocol::MOIP_EV_VERIFY && value != 0);
    // Failures only count before the login completes; once `logged_in` is set, later failing
    // events leave `failed` alone.
    if (fails && !s.logged_in) s.failed = true;
    // Login success is taken from the verify event with value 0, not from the login event.
    if (event == protocol::MOIP_EV_VERIFY && value == 0) s.logged_in = true;
    s.changed.notify_all();
}

void on_frame(int32_t kind, const uint8_t *bytes, int32_t length, void *user) {
    auto &s = *static_cast<ProbeState *>(user);
    std::lock_guard g(s.lock);
    char line[96];
    if (kind == protocol::MOIP_FRAME_VIDEO) {
        // For video frames, the u32 at byte offset 4 is printed when the frame has at least 8
        // bytes; otherwise it prints 0.
        uint32_t captured = length >= 8 ? protocol::get_u32(bytes + 4) : 0;
        std::snprintf(line, sizeof line, "frame video %d %u", length, captured);
    } else {
        std::snprintf(line, sizeof line, "frame audio %d", length);
    }
    print_line(s, line);
    ++s.frames;
    s.changed.notify_all();
}

}  // namespace

// Builds "event NAME DATA". DATA is "-" without payload, a signed decimal for 4-byte payloads, and
// otherwise lowercase hex per byte, e.g. bytes 0x0A 0xFF give "0aff".
std::string event_line(int32_t event, const void *data) {
    std::string line = "event ";
    line += protocol::event_name(event);
    line += ' ';
    size_t size = protocol::event_data_size(event);
    if (data == nullptr || size == 0) {
        line += '-';
    } else if (size == 4) {
        int32_t v = 0;
        std::memcpy(&v, data, 4);
        line += std::to_string(v);
    } else {
        static const char digits[] = "0123456789abcdef";
        auto *p = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < size; ++i) {
            line += digits[p[i] >> 4];
            line += digits[p[i] & 15];
        }
    }
    return line;
}

int probe(const ProbeOptions &o, FILE *out) {
    ProbeState s;
    s.out = out;
    s.frame_limit = o.frames;
    // `s` lives on this stack frame. `close_channel` is reached on every path once a handle was
    // obtained, and that happens before `s` goes out of scope.
    int32_t handle = protocol::open_channel(o.host.c_str(), o.port, o.user.c_str(), o.password.c_str(),
                                        on_event, on_frame, &s);
    // This message goes to stderr rather than `out`.
    if (handle < 0) {
        std::fprintf(stderr, "camctl: no free channel for this camera\n");
        return 1;
    }
    using clock = std::chrono::steady_clock;
    int result = 0;
    {
        std::unique_lock l(s.lock);
        // Login has the same time allowance as the run itself.
        auto deadline = clock::now() + std::chrono::seconds(o.seconds);
        s.changed.wait_until(l, deadline, [&] { return s.failed || s.logged_in; });
        // A timeout or a failed login gives 1, and no stream is started.
        if (!s.logged_in) result = 1;
    }
    if (result == 0) {
        if (o.video) protocol::start_video(handle);
        if (o.audio) protocol::start_audio(handle);
        std::unique_lock l(s.lock);
        auto deadline = clock::now() + std::chrono::seconds(o.seconds);
        // With a frame limit of 0 or less, it waits out the whole deadline. Audio and video frames
        // both count, and the result stays 0 even if none arrive.
        s.changed.wait_until(l, deadline,
                             [&] { return s.frame_limit > 0 && s.frames >= s.frame_limit; });
    }
    protocol::close_channel(handle);
    return result;
}

}  // namespace camvoro::camctl
