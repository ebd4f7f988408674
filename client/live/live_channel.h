#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "live/window_picture.h"
#include "recording/recording_state.h"

namespace camvoro::live {

class AudioFactory;
class ChannelAudio;
class LiveRenderer;
class LogWriter;
class RecordingControl;

// The camera a window shows, as the device list knows it.
struct CameraIdentity {
    std::string name;  // display name, first part of the picture caption
    std::string host;  // name or address the camera is reached at
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string mac;  // key of the camera's recordings and record plan
};

// Told when a snapshot could not be written; called on the channel's delivery thread.
class SnapshotReport {
  public:
    virtual ~SnapshotReport() = default;
    virtual void snapshot_failed(const CameraIdentity &camera, const std::string &folder) = 0;
};

// What a channel works with; each must outlive the channel.
struct LiveServices {
    LiveRenderer &renderer;
    LogWriter &log;
    RecordingControl &recording;
    AudioFactory &audio;
    SnapshotReport *snapshots = nullptr;  // none: a failed snapshot is only not written
};

// The recordings of the channel's camera. The recorder owns these fields; the channel reads the
// handles for the recording marks and closes the recordings on disconnect and destruction.
using RecordingState = recording::RecordingState;

// User-interface callbacks; they run on camera threads or the UI thread.
// State: 1 logged in, -1 lost or closed; 2 video switched on (requested), 3 video switched off,
// whoever switched it, so that every view of the channel shows what runs.
using StateCallback = void (*)(int state, void *user);
inline constexpr int kStateVideoOn = 2;
inline constexpr int kStateVideoOff = 3;
// what 10: the camera's 8-byte image settings; 11: 2 bytes, one setting changed.
using ImageCallback = void (*)(int what, const std::uint8_t *data, int length, void *user);
using AlarmCallback = void (*)(int on, void *user);  // 1 an alarm starts, 0 it ends

// One camera channel in the live grid: connects the camera through the session layer, turns its
// events into status lines and window state, draws its frames into the window's cell, and
// carries the user's operations on the window.
//
// Threads: operations run on the UI thread; the event handler on the session's short-lived event
// threads (several at once, in any order); the frame handler on the channel's delivery thread.
// Locks, in the order they may be taken: handle_lock_, draw_lock_, audio_lock_. The frame handler
// takes only draw_lock_ and audio_lock_, because session calls made under handle_lock_ (stop_video)
// wait for the frame handler to return. close_channel and the recorder are called with no lock
// held, because close_channel waits for the channel's event handlers.
class LiveChannel {
  public:
    LiveChannel(CameraIdentity identity, LiveServices services);
    ~LiveChannel();
    LiveChannel(const LiveChannel &) = delete;
    LiveChannel &operator=(const LiveChannel &) = delete;

    // ---- settings (before connecting, or at any time from the UI thread) -----------------
    void set_picture_folder(std::string folder);
    // The window index the channel takes in the area view and in the group view.
    void set_positions(int area_position, int group_position);
    // Which view placed the channel in the grid (set by the screen layout's view switch).
    void set_group_view(bool on) { view_flag_.store(on); }
    void set_state_callback(int which, StateCallback callback, void *user);  // which 0 or 1
    void set_image_callback(ImageCallback callback, void *user);
    void set_alarm_callback(AlarmCallback callback, void *user);
    void set_sound(bool on) { sound_.store(on); }

    // ---- operations ----------------------------------------------------------------------
    // Idle: connects, placing the window for `view` ("qy" the area view, a group otherwise).
    // Logged in: disconnects. Connecting: nothing.
    void toggle_connect(std::string_view view = "qy");
    void toggle_video();
    void stop_live_video();
    void capture();
    void toggle_talk();
    void end_talk();
    void ptz(std::uint8_t code);
    void set_image(std::uint8_t parameter, std::uint8_t value);
    void get_image();
    void move_to_window(int window_index);
    // A window that was not shown keeps the newest frame that arrived; once the layout shows the
    // window again, this decodes and draws that frame at once (UI thread, after the layout).
    void show_waiting_frame();

    // ---- state ---------------------------------------------------------------------------
    const CameraIdentity &identity() const { return identity_; }
    RecordingState &recording() { return recording_; }
    int link_state() const { return link_state_.load(); }    // 0 idle, 2 connecting, 1 logged in
    int video_state() const { return video_state_.load(); }  // 0 off, 2 requested, 1 on
    bool connected() const { return connected_.load(); }
    bool talking() const { return talk_.load(); }
    bool sound() const { return sound_.load(); }
    int alarm_kind() const { return alarm_kind_.load(); }
    int pending_snapshots() const { return snapshots_.load(); }
    bool group_view() const { return view_flag_.load(); }
    int area_position() const { return area_position_.load(); }
    int group_position() const { return group_position_.load(); }
    std::int32_t live_handle() const { return live_handle_.load(); }
    int window_index() const;
    std::uint64_t frames_drawn() const { return frames_drawn_.load(); }
    // Video frames that arrived, and those of them decoded.
    std::uint64_t frames_received() const { return frames_received_.load(); }
    std::uint64_t frames_decoded() const { return frames_decoded_.load(); }

  private:
    static void event_handler(std::int32_t event, const void *data, void *user);
    static void frame_handler(std::int32_t kind, const std::uint8_t *bytes, std::int32_t length,
                              void *user);
    void on_event(std::int32_t event, const void *data);
    void on_video_frame(const std::uint8_t *bytes, std::int32_t length);
    // stop_live_video without telling anyone; true when video was on or requested.
    bool stop_video_stream();
    void write_snapshot(const std::uint8_t *jpeg, std::size_t length);
    // Writes the frame when a snapshot was asked for (delivery thread, draw_lock_ held).
    void take_snapshot(std::span<const std::uint8_t> jpeg);
    // Decodes and draws a frame into the window's cell; false when it does not decode.
    bool draw_video_locked(std::span<const std::uint8_t> jpeg, std::time_t captured);
    // Forgets the decoded picture and any waiting frame (draw_lock_ held).
    void drop_picture();

    void log(std::string_view text, int type);
    void tell_state(int state);
    void tell_alarm(int on);
    void play_alert();
    // Closes the live channel after a failure event; `state_callbacks` tells the UI -1.
    void drop_live_channel(bool connected_cleared, bool state_callbacks);
    void clear_window();

    // The audio start that follows a video start by a second, on a timer thread of its own so
    // that the UI thread is not held.
    void schedule_audio_start();
    void timer_loop();
    void finish_video_start();
    void cancel_video_start_locked();

    const CameraIdentity identity_;  // immutable
    const LiveServices services_;    // immutable
    RecordingState recording_;

    mutable std::mutex handle_lock_;
    std::atomic<std::int32_t> live_handle_{-1};  // written under handle_lock_
    bool video_start_pending_ = false;           // guarded by handle_lock_
    std::atomic<int> link_state_{0};             // written under handle_lock_
    std::atomic<int> video_state_{0};
    std::atomic<bool> connected_{true};
    std::atomic<bool> talk_{false};
    std::atomic<bool> sound_{false};
    std::atomic<int> alarm_kind_{0};
    std::atomic<int> snapshots_{0};
    std::atomic<bool> view_flag_{false};
    std::atomic<int> area_position_{0};
    std::atomic<int> group_position_{0};
    std::atomic<std::uint64_t> frames_drawn_{0};
    std::atomic<std::uint64_t> frames_received_{0};
    std::atomic<std::uint64_t> frames_decoded_{0};

    mutable std::mutex draw_lock_;
    int window_index_ = -1;  // guarded by draw_lock_
    WindowPicture picture_;  // guarded by draw_lock_
    // The caption changes once a second: it is made again only when the capture time changes.
    std::time_t caption_time_ = -1;  // guarded by draw_lock_
    QString caption_;                // guarded by draw_lock_
    // The newest frame of a window that is not shown, and its capture time; empty when none.
    std::vector<std::uint8_t> waiting_jpeg_;  // guarded by draw_lock_
    std::time_t waiting_captured_ = 0;        // guarded by draw_lock_

    std::mutex audio_lock_;
    std::unique_ptr<ChannelAudio> audio_;  // guarded by audio_lock_

    std::mutex settings_lock_;
    std::string picture_folder_;  // guarded by settings_lock_
    template <typename F>
    struct Callback {
        F fn = nullptr;
        void *user = nullptr;
    };
    Callback<StateCallback> state_callbacks_[2];  // guarded by settings_lock_
    Callback<ImageCallback> image_callback_;      // guarded by settings_lock_
    Callback<AlarmCallback> alarm_callback_;      // guarded by settings_lock_

    std::mutex timer_lock_;
    std::condition_variable timer_wake_;
    std::optional<std::chrono::steady_clock::time_point> audio_due_;  // guarded by timer_lock_
    bool timer_quit_ = false;                                         // guarded by timer_lock_
    std::thread timer_;  // started with the first video start; joined by the destructor

    // Event handlers still running; the destructor waits for them, since a handler that closed
    // the channel itself is not waited for by close_channel.
    std::mutex flight_lock_;
    std::condition_variable flight_done_;
    int in_flight_ = 0;  // guarded by flight_lock_
};

}  // namespace camvoro::live
