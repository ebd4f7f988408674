/*
 * Keeps one camera connection for a live window: it connects, logs in, starts and stops video,
 * sound and talk, sends camera commands and draws each received JPEG into its grid cell. The UI
 * calls the public operations, and the session calls the static event and frame handlers on its
 * own threads with this object as user data. link_state_ goes 0 idle, 2 connecting, 1 logged in,
 * and video_state_ goes 0 off, 2 requested, 1 open. handle_lock_ guards the handle and those
 * moves, draw_lock_ the window index and picture, settings_lock_ the callbacks and folder, and
 * audio_lock_ the audio; where locks nest, handle_lock_ is taken before draw_lock_ and
 * audio_lock_. Callbacks are copied under their lock and called after it is released.
 */
#include "live/live_channel.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>

#include "live/channel_audio.h"
#include "live/jpeg_size.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "live/recording_control.h"
#include "live/snapshot_file.h"
#include "protocol/packet.h"
#include "protocol/session.h"

namespace camvoro::live {

namespace {

// Delay between a video start and its audio start, kept by the timer thread.
constexpr auto kAudioAfterVideo = std::chrono::milliseconds(1000);
constexpr auto kAfterAlarm = std::chrono::milliseconds(100);

// Reads a 4-byte event value with memcpy, whatever its alignment; a null pointer gives 0.
int32_t int_value(const void *data) {
    int32_t v = 0;
    if (data) std::memcpy(&v, data, sizeof v);
    return v;
}

}  // namespace

LiveChannel::LiveChannel(CameraIdentity identity, LiveServices services)
    : identity_(std::move(identity)), services_(services) {}

// The timer thread is stopped first, so that finish_video_start cannot run while the rest is taken
// apart.
LiveChannel::~LiveChannel() {
    {
        std::lock_guard g(timer_lock_);
        timer_quit_ = true;
    }
    timer_wake_.notify_all();
    if (timer_.joinable()) timer_.join();

    // Nobody is told any more: the tree may be taking this channel away.
    stop_video_stream();
    services_.recording.stop_manual_recording(*this);
    end_talk();
    services_.recording.stop_alarm_recording(*this);
    // Only a plan recording that holds a handle (not -1) is passed to plan_recording.
    if (recording_.plan_handle.load() != -1) services_.recording.plan_recording(*this, 1);
    int32_t handle = -1;
    {
        std::lock_guard g(handle_lock_);
        // The handle is swapped out under the lock so that no other path closes it again, and it
        // is closed after the lock is released.
        handle = live_handle_.exchange(-1);
    }
    if (handle != -1) protocol::close_channel(handle);
    {
        std::unique_lock g(flight_lock_);
        // Waits until every event handler that has counted itself in has left on_event, because
        // those handlers still use this object.
        flight_done_.wait(g, [&] { return in_flight_ == 0; });
    }
    {
        std::lock_guard a(audio_lock_);
        if (audio_) {
            audio_->stop_capture();
            audio_.reset();
        }
    }
    // The recording service is told last, after streams, handle and audio are gone.
    services_.recording.channel_closed(*this);
}

// ---- settings ----------------------------------------------------------------------------

void LiveChannel::set_picture_folder(std::string folder) {
    std::lock_guard g(settings_lock_);
    picture_folder_ = std::move(folder);
}

void LiveChannel::set_positions(int area_position, int group_position) {
    area_position_.store(area_position);
    group_position_.store(group_position);
}

void LiveChannel::set_state_callback(int which, StateCallback callback, void *user) {
    // Only slots 0 and 1 exist; any other index is ignored.
    if (which < 0 || which > 1) return;
    std::lock_guard g(settings_lock_);
    state_callbacks_[which] = {callback, user};
}

void LiveChannel::set_image_callback(ImageCallback callback, void *user) {
    std::lock_guard g(settings_lock_);
    image_callback_ = {callback, user};
}

void LiveChannel::set_alarm_callback(AlarmCallback callback, void *user) {
    std::lock_guard g(settings_lock_);
    alarm_callback_ = {callback, user};
}

int LiveChannel::window_index() const {
    std::lock_guard g(draw_lock_);
    return window_index_;
}

// ---- helpers -----------------------------------------------------------------------------

void LiveChannel::log(std::string_view text, int type) {
    services_.log.write_log(identity_.user, identity_.host, text, type);
}

// Both slots are copied under the lock and called outside it, so a callback can call the setters
// above.
void LiveChannel::tell_state(int state) {
    Callback<StateCallback> callbacks[2];
    {
        std::lock_guard g(settings_lock_);
        callbacks[0] = state_callbacks_[0];
        callbacks[1] = state_callbacks_[1];
    }
    for (const auto &c : callbacks)
        if (c.fn) c.fn(state, c.user);
}

void LiveChannel::tell_alarm(int on) {
    Callback<AlarmCallback> c;
    {
        std::lock_guard g(settings_lock_);
        c = alarm_callback_;
    }
    if (c.fn) c.fn(on, c.user);
}

void LiveChannel::play_alert() {
    std::lock_guard a(audio_lock_);
    if (audio_) audio_->play_alert();
}

void LiveChannel::clear_window() {
    std::lock_guard d(draw_lock_);
    services_.renderer.clear_cell(window_index_);
}

// ---- operations --------------------------------------------------------------------------

void LiveChannel::toggle_connect(std::string_view view) {
    // With link state 2 (connecting) the call does nothing, with 0 it connects, and with 1 it
    // disconnects.
    int32_t closing = -1;
    {
        std::lock_guard g(handle_lock_);
        const int link = link_state_.load();
        if (link == 2) return;
        if (link == 0) {
            // The view "qy" draws in the area position; any other view draws in the group
            // position.
            const bool group = view != "qy";
            view_flag_.store(group);
            {
                std::lock_guard d(draw_lock_);
                window_index_ = group ? group_position_.load() : area_position_.load();
                drop_picture();
            }
            {
                std::lock_guard a(audio_lock_);
                if (!audio_) audio_ = services_.audio.create();
            }
            // From here until a login or a drop, further toggles return at once.
            link_state_.store(2);
            // Events may arrive before open_channel returns; they wait for handle_lock_ and so
            // see the handle.
            const int32_t handle = protocol::open_channel(
                identity_.host.c_str(), identity_.port, identity_.user.c_str(),
                identity_.password.c_str(), &LiveChannel::event_handler,
                &LiveChannel::frame_handler, this);
            live_handle_.store(handle);
            // A window shows the newest picture; when drawing falls behind the camera, the
            // pictures it missed are skipped (its sound never is).
            if (handle != -1) protocol::set_newest_video_only(handle, true);
            if (handle == -1) {
                // No room in the session table or on the camera: nothing will ever answer.
                link_state_.store(0);
                log(" connect error !", kLogSystem);
            }
            return;
        }
    }
    // Logged in: disconnect.
    tell_alarm(0);
    stop_live_video();
    services_.recording.stop_manual_recording(*this);
    services_.recording.stop_alarm_recording(*this);
    end_talk();
    {
        std::lock_guard g(handle_lock_);
        // A video start still waiting for its audio start is dropped here, and its log line is
        // written.
        cancel_video_start_locked();
        closing = live_handle_.exchange(-1);
    }
    if (closing != -1) protocol::close_channel(closing);
    {
        std::lock_guard a(audio_lock_);
        if (audio_) {
            audio_->stop_capture();
            audio_->reset_output();
            audio_.reset();
        }
    }
    video_state_.store(0);
    talk_.store(false);
    link_state_.store(0);
    tell_state(-1);
}

void LiveChannel::toggle_video() {
    // Video can only be toggled once connecting has started or the camera is logged in.
    if (link_state_.load() == 0) return;
    bool started = false;
    {
        std::lock_guard g(handle_lock_);
        const int32_t handle = live_handle_.load();
        const int video = video_state_.load();
        // A start already requested and not yet confirmed by the camera ignores the toggle.
        if (video == 2) return;
        if (video == 0) {
            if (handle == -1) return;
            {
                std::lock_guard d(draw_lock_);
                drop_picture();
            }
            // Stays 2 until the camera's video event with value 0 moves it to 1.
            video_state_.store(2);
            {
                std::lock_guard a(audio_lock_);
                if (audio_) audio_->open_output();
            }
            protocol::start_video(handle);
            // Checked by the timer thread one second later; cleared when the video is stopped or
            // the channel dropped first.
            video_start_pending_ = true;
            schedule_audio_start();
            started = true;
        }
    }
    if (started) {
        // Whoever started the video, every line of the channel shows it.
        tell_state(kStateVideoOn);
        return;
    }
    // Video on: switch it off, and the manual recording with it.
    recording_.manual_state.store(0);
    {
        std::lock_guard a(audio_lock_);
        if (audio_) audio_->reset_output();
    }
    stop_live_video();
    {
        std::lock_guard g(handle_lock_);
        const int32_t handle = live_handle_.load();
        if (handle != -1) protocol::stop_audio(handle);
    }
    services_.recording.stop_manual_recording(*this);
}

void LiveChannel::stop_live_video() {
    if (stop_video_stream()) tell_state(kStateVideoOff);
}

// Returns whether the video was on or requested. The cell is cleared and the picture dropped only
// when a handle is open.
bool LiveChannel::stop_video_stream() {
    bool open = false;
    bool was_on = false;
    {
        std::lock_guard g(handle_lock_);
        was_on = video_state_.exchange(0) != 0;
        cancel_video_start_locked();
        const int32_t handle = live_handle_.load();
        if (handle != -1) {
            open = true;
            // Waits for a frame being drawn: the frame handler does not take handle_lock_.
            protocol::stop_video(handle);
            log(" stop video", kLogOperation);
        }
    }
    if (!open) return was_on;
    std::lock_guard d(draw_lock_);
    services_.renderer.clear_cell(window_index_);
    drop_picture();
    return was_on;
}

void LiveChannel::capture() {
    log("capture operation", kLogOperation);
    // Only a request made while video is on or requested counts; it is served by the next frame
    // passed to take_snapshot, which also covers windows out of view.
    if (video_state_.load() != 0) snapshots_.fetch_add(1);
}

void LiveChannel::toggle_talk() {
    {
        std::lock_guard g(handle_lock_);
        const int32_t handle = live_handle_.load();
        // Without an open handle neither talk start nor talk stop is sent.
        if (handle == -1) return;
        if (!talk_.load()) {
            log("start talk operation", kLogOperation);
            protocol::start_talk(handle);
            {
                std::lock_guard a(audio_lock_);
                if (audio_) audio_->start_capture(handle);
            }
            talk_.store(true);
            return;
        }
        log("stop talk operation", kLogOperation);
    }
    end_talk();
}

void LiveChannel::end_talk() {
    std::lock_guard g(handle_lock_);
    const int32_t handle = live_handle_.load();
    if (handle == -1) return;
    // talk_ is cleared only when a handle is open; the disconnect and drop paths clear it
    // themselves.
    talk_.store(false);
    protocol::stop_talk(handle);
    std::lock_guard a(audio_lock_);
    if (audio_) audio_->stop_capture();
}

void LiveChannel::ptz(std::uint8_t code) {
    {
        std::lock_guard g(handle_lock_);
        const int32_t handle = live_handle_.load();
        // Dropped by the session unless the camera is logged in.
        if (handle != -1) protocol::send_command(handle, protocol::MOIP_PTZ_REQ, &code, 1);
    }
    // Logged even when no handle is open and nothing was sent.
    log("ptz operation", kLogOperation);
}

void LiveChannel::set_image(std::uint8_t parameter, std::uint8_t value) {
    {
        std::lock_guard g(handle_lock_);
        const int32_t handle = live_handle_.load();
        const std::uint8_t payload[2] = {parameter, value};
        if (handle != -1) protocol::send_command(handle, protocol::MOIP_IMAGE_SET_REQ, payload, 2);
    }
    log(" Set image", kLogOperation);
}

void LiveChannel::get_image() {
    {
        std::lock_guard g(handle_lock_);
        const int32_t handle = live_handle_.load();
        if (handle != -1)
            protocol::send_command(handle, protocol::MOIP_IMAGE_PARAMS_REQ, nullptr, 0);
    }
    log(" Get image", kLogOperation);
}

// Clears the old cell; the picture appears in the new cell with the next frame drawn.
void LiveChannel::move_to_window(int window_index) {
    std::lock_guard d(draw_lock_);
    services_.renderer.clear_cell(window_index_);
    window_index_ = window_index;
}

// ---- the audio start a second after the video start --------------------------------------

void LiveChannel::schedule_audio_start() {
    // Each call sets the due time to one second from now, so a later start replaces an earlier
    // one. A single thread is started with the first call and kept until the destructor.
    std::lock_guard t(timer_lock_);
    audio_due_ = std::chrono::steady_clock::now() + kAudioAfterVideo;
    if (!timer_.joinable()) timer_ = std::thread(&LiveChannel::timer_loop, this);
    timer_wake_.notify_all();
}

void LiveChannel::timer_loop() {
    std::unique_lock t(timer_lock_);
    while (!timer_quit_) {
        if (!audio_due_) {
            timer_wake_.wait(t);
            continue;
        }
        const auto due = *audio_due_;
        if (std::chrono::steady_clock::now() < due) {
            timer_wake_.wait_until(t, due);
            continue;
        }
        audio_due_.reset();
        // timer_lock_ is released before finish_video_start takes handle_lock_, because
        // toggle_video takes timer_lock_ while holding handle_lock_; holding both the other way
        // round could deadlock.
        t.unlock();
        finish_video_start();
        t.lock();
    }
}

void LiveChannel::finish_video_start() {
    std::lock_guard g(handle_lock_);
    // The video was stopped or the channel dropped within the second, so the audio is not started.
    if (!video_start_pending_) return;
    video_start_pending_ = false;
    const int32_t handle = live_handle_.load();
    if (handle == -1) return;
    protocol::start_audio(handle);
    log(" start video", kLogOperation);
}

// Video stopped or the channel closed within the second: the audio start is dropped, but the
// user's video start is still logged, before whatever ends it.
void LiveChannel::cancel_video_start_locked() {
    if (!video_start_pending_) return;
    video_start_pending_ = false;
    log(" start video", kLogOperation);
}

// ---- events ------------------------------------------------------------------------------

void LiveChannel::event_handler(std::int32_t event, const void *data, void *user) {
    auto *self = static_cast<LiveChannel *>(user);
    {
        std::lock_guard f(self->flight_lock_);
        // Counted before on_event so that the destructor's wait covers this call.
        ++self->in_flight_;
    }
    self->on_event(event, data);
    // Nothing of the channel is touched after this: the destructor may be waiting for it.
    std::lock_guard f(self->flight_lock_);
    if (--self->in_flight_ == 0) self->flight_done_.notify_all();
}

// connected_cleared also clears the connected flag; state_callbacks sends -1 even when the camera
// was never logged in, which otherwise is sent only after a login.
void LiveChannel::drop_live_channel(bool connected_cleared, bool state_callbacks) {
    int32_t handle = -1;
    bool was_logged_in = false;
    {
        std::lock_guard g(handle_lock_);
        cancel_video_start_locked();
        handle = live_handle_.exchange(-1);
        // Read before the link state is reset further down.
        was_logged_in = link_state_.load() == 1;
        if (connected_cleared) connected_.store(false);
    }
    // A handler may close its own channel from inside its callback.
    if (handle != -1) protocol::close_channel(handle);
    // Streams ended with the channel; the window goes back to idle only now, so that a new
    // connect cannot be made before this channel's other events are over.
    const bool had_video = video_state_.exchange(0) != 0;
    talk_.store(false);
    {
        std::lock_guard d(draw_lock_);
        if (had_video) services_.renderer.clear_cell(window_index_);
        drop_picture();
    }
    {
        // Reset under handle_lock_ so that toggle_connect reads it together with the handle.
        std::lock_guard g(handle_lock_);
        link_state_.store(0);
    }
    if (state_callbacks || was_logged_in) tell_state(-1);
}

void LiveChannel::on_event(std::int32_t event, const void *data) {
    // The value is read only for events whose data is four bytes; every other event sees 0.
    const int32_t v = (data && protocol::event_data_size(event) == 4) ? int_value(data) : 0;
    switch (event) {
        case protocol::MOIP_EV_CONNECT:
            if (v == 0) {
                connected_.store(true);
            } else if (v == 1) {
                log(" connect error !", kLogSystem);
                // A failed connect also clears the connected flag; an IP error leaves it as it is.
                // Other values are ignored.
                drop_live_channel(true, false);
            } else if (v == 3) {
                log(" IP error !", kLogSystem);
                drop_live_channel(false, false);
            }
            break;
        case protocol::MOIP_EV_LOGIN:
            if (v == 2) {
                log("reach maxnum connection !", kLogSystem);
                // The limit refusal tells the state callbacks -1 even though no login happened.
                drop_live_channel(false, true);
            } else if (v != 0) {
                // Any other refusal, or a request that could not be sent: the session gives
                // up, so the window must not wait in "connecting" for ever.
                log(" login error !", kLogSystem);
                drop_live_channel(false, false);
            }
            break;
        case protocol::MOIP_EV_VERIFY:
            if (v == 0) {
                {
                    std::lock_guard g(handle_lock_);
                    if (live_handle_.load() == -1) break;  // closed meanwhile
                    // Logged in only when the handle is still open; a drop in the meantime leaves
                    // the channel idle.
                    link_state_.store(1);
                }
                log(" login successfully !", kLogSystem);
                tell_state(1);
            } else {
                log(v == 1    ? "username error !"
                    : v == 5  ? "password error !"
                    : v == -1 ? " net error !"
                              : " login error !",
                    kLogSystem);
                drop_live_channel(false, false);
            }
            break;
        case protocol::MOIP_EV_LINK_LOST:
            // Shown once per loss: the flag is set again by a connect or a reconnect.
            if (connected_.exchange(false)) {
                log(" connection break !", kLogSystem);
                play_alert();
                clear_window();
            }
            break;
        case protocol::MOIP_EV_RECONNECT:
            if (v == 0) {
                log(" reconnect successfully !", kLogSystem);
                connected_.store(true);
            }
            break;
        case protocol::MOIP_EV_VIDEO:
            if (v == 0) {
                log(" open video !", kLogSystem);
                int requested = 2;
                // Moves only from requested to open: a video stopped meanwhile (0) stays off.
                video_state_.compare_exchange_strong(requested, 1);
            } else if (v == 2 || v == 8) {
                log(" open video error !", kLogSystem);
            } else if (v == -1) {
                log(" net send error !", kLogSystem);
            }
            break;
        case protocol::MOIP_EV_AUDIO:
            if (v == 0)
                log(" open audio !", kLogSystem);
            else if (v == 2 || v == 8)
                log(" open audio error !", kLogSystem);
            else if (v == 7)
                log(" Ipcamera can not support audio !", kLogSystem);
            else if (v == -1)
                log(" net send error !", kLogSystem);
            break;
        case protocol::MOIP_EV_TALK:
            if (v == 0)
                log("open talkback successfully !", kLogSystem);
            else if (v == 2 || v == 8)
                log("open talkback error !", kLogSystem);
            else if (v == 7)
                log("Ipcamera can not support !", kLogSystem);
            else if (v == -1)
                log(" net send error !", kLogSystem);
            break;
        case protocol::MOIP_EV_IMAGE_PARAMS:
        case protocol::MOIP_EV_IMAGE_CHANGED: {
            if (!data) break;
            const bool changed = event == protocol::MOIP_EV_IMAGE_CHANGED;
            if (changed) log(" Image changed !", kLogOperation);
            Callback<ImageCallback> c;
            {
                std::lock_guard s(settings_lock_);
                c = image_callback_;
            }
            if (c.fn) {
                // The callback gets 10 with the parameters read, 11 with a change, and the size
                // the protocol gives for each.
                c.fn(changed ? 11 : 10, static_cast<const std::uint8_t *>(data),
                     static_cast<int>(changed ? protocol::kImageChangedSize
                                              : protocol::kImageParamsSize),
                     c.user);
            }
            break;
        }
        case protocol::MOIP_EV_ALARM: {
            if (!data) break;
            // The first byte is the alarm kind; any kind but 0 starts the alarm recording, 0 stops
            // it.
            const int kind = *static_cast<const std::uint8_t *>(data);
            if (kind != 0) {
                alarm_kind_.store(kind);
                services_.recording.start_alarm_recording(*this, kind);
                tell_alarm(1);
            } else {
                services_.recording.stop_alarm_recording(*this);
                alarm_kind_.store(0);
                tell_alarm(0);
            }
            // The alert sounds on both alarm start and alarm end.
            play_alert();
            // Spaces alert sounds of notifications that follow closely; this is an event
            // thread, not the UI thread.
            std::this_thread::sleep_for(kAfterAlarm);
            break;
        }
        default:
            break;
    }
}

// ---- frames ------------------------------------------------------------------------------

void LiveChannel::frame_handler(std::int32_t kind, const std::uint8_t *bytes, std::int32_t length,
                                void *user) {
    auto *self = static_cast<LiveChannel *>(user);
    if (length <= 0 || bytes == nullptr) return;
    if (kind == protocol::MOIP_FRAME_VIDEO) {
        self->on_video_frame(bytes, length);
    } else if (kind == protocol::MOIP_FRAME_AUDIO && self->sound_.load()) {
        std::lock_guard a(self->audio_lock_);
        if (self->audio_) {
            self->audio_->play_audio_record(
                std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)));
        }
    }
}

void LiveChannel::on_video_frame(const std::uint8_t *bytes, std::int32_t length) {
    const auto size = static_cast<std::size_t>(length);
    if (size < protocol::kVideoRecordHeader) return;
    // The record header carries the JPEG length at offset 9 and the capture time at offset 4; the
    // JPEG follows the header. Comparing against size minus header keeps the sum from overflowing:
    // a record of header plus 1000 bytes takes a JPEG of at most 1000 bytes.
    const std::uint32_t image = protocol::get_u32(bytes + 9);
    if (image > size - protocol::kVideoRecordHeader) return;
    const std::span<const std::uint8_t> jpeg(bytes + protocol::kVideoRecordHeader, image);
    const auto captured = static_cast<std::time_t>(protocol::get_u32(bytes + 4));

    std::lock_guard d(draw_lock_);
    frames_received_.fetch_add(1, std::memory_order_relaxed);
    if (services_.renderer.cell_rect(window_index_).isEmpty()) {
        // Not shown now (another page, another window enlarged): only the newest frame is kept,
        // and decoded when the window comes into view.
        if (!jpeg_size(jpeg)) return;
        waiting_jpeg_.assign(jpeg.begin(), jpeg.end());
        waiting_captured_ = captured;
        // Snapshots are taken even for a window out of view.
        take_snapshot(jpeg);
        return;
    }
    // A shown window draws the newest frame at once, so an older waiting frame is dropped.
    waiting_jpeg_.clear();
    // A frame that fails to decode takes no snapshot, and the request stays for a later frame.
    if (!draw_video_locked(jpeg, captured)) return;
    take_snapshot(jpeg);
}

void LiveChannel::take_snapshot(std::span<const std::uint8_t> jpeg) {
    // The count goes down only while it is above 0, so each request gives at most one snapshot
    // even when frames race.
    int pending = snapshots_.load();
    while (pending > 0 && !snapshots_.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) write_snapshot(jpeg.data(), jpeg.size());
}

void LiveChannel::drop_picture() {
    picture_.reset();
    waiting_jpeg_.clear();
}

void LiveChannel::show_waiting_frame() {
    std::lock_guard d(draw_lock_);
    // Nothing is drawn while the cell is still hidden; the frame keeps waiting.
    if (waiting_jpeg_.empty() || services_.renderer.cell_rect(window_index_).isEmpty()) return;
    // The buffer is handed back afterwards so that its memory serves the next waiting frame.
    std::vector<std::uint8_t> jpeg;
    jpeg.swap(waiting_jpeg_);
    draw_video_locked(jpeg, waiting_captured_);
    jpeg.clear();
    waiting_jpeg_.swap(jpeg);
}

// Returns true once the frame is decoded, even if drawing it fails; only a decode failure gives
// false.
bool LiveChannel::draw_video_locked(std::span<const std::uint8_t> jpeg, std::time_t captured) {
    if (!services_.renderer.decode_frame(picture_, jpeg, window_index_)) return false;
    frames_decoded_.fetch_add(1, std::memory_order_relaxed);
    // Each recording mark is shown while its recording has a handle other than -1.
    const RecordingMarks marks{recording_.manual_handle.load() != -1,
                               recording_.alarm_handle.load() != -1,
                               recording_.plan_handle.load() != -1};
    const bool with_caption = services_.renderer.caption_enabled();
    // The caption is rebuilt only when the capture time changes, so frames of the same second
    // share one caption.
    if (with_caption && captured != caption_time_) {
        caption_ = make_caption(QString::fromStdString(identity_.name), captured);
        caption_time_ = captured;
    }
    if (services_.renderer.draw_frame(picture_, window_index_, marks,
                                      with_caption ? caption_ : QString())) {
        frames_drawn_.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

// Named "<folder>/<host>-<Y><M><D><h><m><s><ms>.jpg" with the local time, no padding. Two
// snapshots can get the same name (the same millisecond, or digit runs such as 1-11 and 11-1);
// the second then gets "_2", "_3", ... so that no snapshot overwrites another.
void LiveChannel::write_snapshot(const std::uint8_t *jpeg, std::size_t length) {
    std::string folder;
    {
        std::lock_guard s(settings_lock_);
        folder = picture_folder_;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%d%d%d%d%d%d%d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    // The folder is made when it is missing (it may have been removed while the program ran).
    std::error_code ignored;
    // Failing to make the folder is not reported here; the file save below decides.
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    const auto written = save_new_file(folder + "/" + identity_.host + "-" + stamp, ".jpg",
                                       std::span<const std::uint8_t>(jpeg, length));
    // A failed save is reported to the snapshot service only when one is set.
    if (!written && services_.snapshots) services_.snapshots->snapshot_failed(identity_, folder);
}

}  // namespace camvoro::live
