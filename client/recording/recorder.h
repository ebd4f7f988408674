// The recorder: writes a camera's frames into record files and keeps the record table in step.
// Each camera records on four streams (0 manual, 1 motion alarm, 2 input-line alarm, 3 voice
// alarm or plan), fed by recording channels of their own on the camera session, so that
// recording does not depend on a window showing the camera.
//
// Threads: start and stop run on the UI thread, on session event threads (alarms) and on the
// plan scheduler's thread; frames arrive on each recording channel's delivery thread; the
// recorder's flusher hands buffered bytes to the files once a second. A stream's lock
// (RecordingState) is held for each frame written and for the close of its file. A stop closes
// its recording channel (which waits for the channel's delivery thread) before it takes the lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recording/local_time.h"
#include "recording/record_file.h"
#include "recording/recording_state.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::recording {

class FolderChooser;
class Reporter;

inline constexpr int kStreams = 4;
inline constexpr int kDefaultSegmentLength = 3600;
inline constexpr std::uint32_t kFlushPeriodMs = 1000;

// The camera as the recorder sees it.
struct RecordedCamera {
    std::string device_name;  // the first 20 bytes go into each file's header
    std::string host;         // also the first part of each file name
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::string mac;  // the key of the camera's rows
};

struct RecorderServices {
    store::CPData &data;
    FolderChooser &folders;
    Reporter &reporter;
    const Clock &clock;
};

// Told the full path of each record file a recorder opens (any delivery thread).
using SegmentListener = void (*)(const std::string &path, void *user);

class CameraRecording;

// Process-wide: the segment length, the folder of the segment opened last, the flusher.
class Recorder {
  public:
    // Open files are flushed at least every flush_period_ms (on a frame, or by the flusher
    // thread when frames stop); 0 leaves bytes in the buffers until they fill (the benchmark's
    // comparison).
    explicit Recorder(RecorderServices services, std::uint32_t flush_period_ms = kFlushPeriodMs);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    void set_segment_length(int seconds) { segment_length_.store(seconds > 0 ? seconds : 1); }
    int segment_length() const { return segment_length_.load(); }
    std::string current_folder() const;
    void set_segment_listener(SegmentListener listener, void *user);

    // Frames written into files and frames dropped (no folder, no file, folder change).
    std::uint64_t frames_written() const { return written_.load(); }
    std::uint64_t frames_dropped() const { return dropped_.load(); }

    const RecorderServices &services() const { return services_; }

  private:
    friend class CameraRecording;
    void add(CameraRecording *camera);
    void remove(CameraRecording *camera);
    void note_folder(const std::string &folder);
    void note_segment(const std::string &path);
    void flush_loop();

    const RecorderServices services_;
    const std::uint32_t flush_period_ms_;
    std::atomic<int> segment_length_{kDefaultSegmentLength};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> dropped_{0};

    mutable std::mutex folder_lock_;
    std::string current_folder_;          // guarded by folder_lock_
    SegmentListener listener_ = nullptr;  // guarded by folder_lock_
    void *listener_user_ = nullptr;       // guarded by folder_lock_

    // Lock order: cameras_lock_, then a camera's stream locks.
    std::mutex cameras_lock_;
    std::condition_variable flush_wake_;
    std::vector<CameraRecording *> cameras_;  // guarded by cameras_lock_
    bool quit_ = false;                       // guarded by cameras_lock_
    std::thread flusher_;
};

// What a recording channel reports, for callers that watch the link (camctl).
using RecordingEventListener = void (*)(int source, std::int32_t event, std::int32_t value,
                                        void *user);

// The recordings of one camera. The state lives with the caller (the live channel's), so that the
// marks and the record button read it.
class CameraRecording {
  public:
    enum Source { kManual = 0, kAlarm = 1, kPlan = 2 };

    CameraRecording(Recorder &recorder, RecordedCamera camera, RecordingState &state);
    // Stops the three recordings.
    ~CameraRecording();
    CameraRecording(const CameraRecording &) = delete;
    CameraRecording &operator=(const CameraRecording &) = delete;

    const RecordedCamera &camera() const { return camera_; }
    RecordingState &state() { return state_; }
    void set_event_listener(RecordingEventListener listener, void *user);

    // Off: opens the manual recording channel and logs " start record "; recording: stops;
    // starting: nothing.
    void toggle_manual_recording();
    void stop_manual_recording();
    // kind 1 motion, 2 input line, 3 voice; other kinds record nothing. An alarm during an
    // alarm recording closes the running one first.
    void start_alarm_recording(int kind);
    void stop_alarm_recording();
    // 0 starts, 1 stops the plan recording (the plan scheduler's callback).
    void plan_recording(int start_or_stop);
    static void plan_callback(int start_or_stop, void *user);

    // The frame path of each source, as the recording channels call it (tests and the
    // benchmark feed it directly).
    void on_frame(Source source, std::int32_t kind, const std::uint8_t *record,
                  std::int32_t length);

    // Hands buffered bytes of every open file to the disk (the flusher).
    void flush_files();

    // A stream's open segment: its file name, empty when none.
    std::string open_file_name(int stream);

  private:
    struct RecordStream {
        bool new_segment = true;
        bool row_open = false;
        RecordFileWriter file;
        FrameTime start;
        FrameTime end;
        std::string file_name;
        std::string folder;
        std::int32_t last_kind = 0;
        std::uint32_t flushed_at = 0;
    };
    struct SourceSlot {
        CameraRecording *owner = nullptr;
        Source source = kManual;
    };

    static void event_handler(std::int32_t event, const void *data, void *user);
    static void frame_handler(std::int32_t kind, const std::uint8_t *bytes, std::int32_t length,
                              void *user);
    void on_event(Source source, std::int32_t event, std::int32_t value);

    std::mutex &lock_for(int stream);
    std::atomic<std::int32_t> &handle_of(Source source);
    // Opens a recording channel for the source and keeps its handle; -1 when none was free.
    std::int32_t open_source(Source source);
    // Ends the source's channel (streams stopped) and returns the handle it had, -1 when none.
    std::int32_t close_source(Source source);

    // Under the stream's lock.
    void write_frame(int stream, std::int32_t kind, const std::uint8_t *record, std::size_t length,
                     const LocalTime &now);
    void close_segment_locked(int stream, const LocalTime &now);
    void manual_frame_locked(std::int32_t kind, const std::uint8_t *record, std::size_t length);
    void log(std::string_view text, int type);

    Recorder &recorder_;
    const RecordedCamera camera_;  // immutable
    RecordingState &state_;
    SourceSlot slots_[3];

    RecordStream streams_[kStreams];  // stream s guarded by lock_for(s)
    // The manual segment clock, guarded by state_.manual_lock.
    std::int64_t manual_start_ = 0;
    bool manual_restart_ = true;

    // One start or stop of a source at a time (alarms arrive on several event threads at once).
    // Held across open_channel and close_channel; no handler of a recording channel takes it.
    std::mutex control_lock_[3];
    // Held while a channel is opened and its handle stored, so that its first events see it.
    std::mutex open_lock_;
    // Cancels the second's wait between the video and audio start when a source stops.
    std::mutex wait_lock_;
    std::condition_variable wait_wake_;
    std::uint64_t generation_[3] = {0, 0, 0};  // guarded by wait_lock_

    std::mutex listener_lock_;
    RecordingEventListener listener_ = nullptr;  // guarded by listener_lock_
    void *listener_user_ = nullptr;              // guarded by listener_lock_
};

}  // namespace camvoro::recording
