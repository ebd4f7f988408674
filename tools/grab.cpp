/*
 * Grabs one composed picture from a camera without the client, using a live channel drawn into a
 * fixed 1280x720 renderer. `PrintingLog` prints every status line and keeps the last system status
 * for error messages. Control runs as follows: connect, wait until the link state leaves 2,
 * require state 1, switch video on, wait for two drawn pictures, copy the composition, disconnect,
 * then save the PNG. Both waits share one deadline set `o.seconds` after the start, so the whole
 * grab, not each step, is bounded by it.
 */
#include "grab.h"

#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "live/channel_audio.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "live/recording_control.h"

namespace camvoro::camctl {

namespace {

using namespace std::chrono_literals;
using camvoro::live::LogWriter;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Pictures drawn before the composition is written: the first may be followed at once by a
// second that the camera had already queued.
constexpr std::uint64_t kPicturesBeforeWriting = 2;

// Prints each status line as it comes and keeps the last link status.
class PrintingLog final : public LogWriter {
  public:
    // `write_log` may be called from the channel's threads. The mutex keeps printed lines whole
    // and guards `last_status_`. The first argument is ignored, and only `kLogSystem` lines are
    // remembered.
    explicit PrintingLog(FILE *out) : out_(out) {}
    void write_log(std::string_view, std::string_view address, std::string_view text,
                   int type) override {
        std::lock_guard g(lock_);
        std::fprintf(out_, "log %d %.*s:%.*s\n", type, static_cast<int>(address.size()),
                     address.data(), static_cast<int>(text.size()), text.data());
        // Flushing makes each line appear at once even when `out` is a pipe or file.
        std::fflush(out_);
        if (type == camvoro::live::kLogSystem) last_status_ = std::string(text);
    }
    std::string last_status() const {
        std::lock_guard g(lock_);
        return last_status_;
    }

  private:
    FILE *out_;
    mutable std::mutex lock_;
    std::string last_status_;  // guarded by lock_
};

// Polls every 20 ms until `end`. The predicate is tested once more after the deadline, so a
// condition that became true during the last sleep, or with `end` already past, still counts.
bool wait_for(const std::function<bool()> &pred, std::chrono::steady_clock::time_point end) {
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return pred();
}

}  // namespace

int grab(const GrabOptions &o, FILE *out, FILE *err) {
    camvoro::live::LiveRenderer renderer(kWidth, kHeight);
    renderer.set_grid(o.grid);
    // The window index maps to column and row, e.g. window 5 in a 3 x 3 grid selects column 2, row
    // 1.
    renderer.set_selected(o.window % o.grid, o.window / o.grid);
    renderer.draw_grid();
    PrintingLog log(out);
    camvoro::live::NoRecording recording(log);
    camvoro::live::SilentAudioFactory audio;
    camvoro::live::LiveChannel channel({o.host, o.host, o.port, o.user, o.password, {}},
                                       {renderer, log, recording, audio});
    channel.set_positions(o.window, o.window);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
    channel.toggle_connect("qy");
    // The same `toggle_connect` call opens the link here and closes it on every later exit. The
    // wait ends once the state is no longer 2; only state 1 goes on.
    wait_for([&] { return channel.link_state() != 2; }, end);
    if (channel.link_state() != 1) {
        const std::string status = log.last_status();
        std::fprintf(err, "camctl: %s\n",
                     status.empty() ? "no answer from the camera" : status.c_str());
        return 1;
    }
    channel.toggle_video();
    // On a timeout, the channel is disconnected before returning.
    if (!wait_for([&] { return channel.frames_drawn() >= kPicturesBeforeWriting; }, end)) {
        const std::string status = log.last_status();
        std::fprintf(err, "camctl: no picture within %d s (%s)\n", o.seconds, status.c_str());
        channel.toggle_connect("qy");
        return 1;
    }
    // The composition is copied before disconnecting, so the saved picture holds what was drawn
    // while connected.
    const QImage picture = renderer.composition();
    channel.toggle_connect("qy");
    if (!picture.save(QString::fromStdString(o.out), "PNG")) {
        std::fprintf(err, "camctl: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::fprintf(out, "wrote %s (%dx%d, %d x %d grid, window %d)\n", o.out.c_str(), kWidth, kHeight,
                 o.grid, o.grid, o.window);
    return 0;
}

}  // namespace camvoro::camctl
