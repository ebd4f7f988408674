/*
 * Records camera streams into segment files. A Recorder holds the registered CameraRecording
 * objects, the current folder, the segment listener and an optional thread that periodically
 * flushes every camera's open files. Each CameraRecording opens up to three protocol channels
 * (manual, alarm, plan), passing a SourceSlot as the callback context; event_handler and
 * frame_handler route into on_event and on_frame. Frames go to one of four streams (0 manual, 1
 * and 2 alarm kinds, 3 plan and alarm kind 3), each guarded by its lock from lock_for. write_frame
 * opens a segment on the first frame after new_segment is set, creating a file and inserting a
 * row; close_segment_locked closes both and sets new_segment again.
 */
#include "recording/recorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "protocol/session.h"
#include "recording/record_names.h"
#include "recording/reporter.h"
#include "recording/segment_rows.h"
#include "recording/storage_manager.h"
#include "store/cpdata.h"
#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::recording {

namespace {

// After a successful verify, audio starts this long after video unless the source closes or
// reopens first.
constexpr auto kAudioAfterVideo = std::chrono::milliseconds(1000);
// How many successive milliseconds a new segment's name may try before creation gives up.
constexpr int kNameAttempts = 1000;

FrameTime frame_time(const LocalTime &t) {
    return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.tick};
}

// Alarm kinds 1 to 3 have a text; any other kind gives nullptr, and start_alarm_recording then
// ignores the request.
const char *alarm_text(int kind) {
    return kind == 1   ? "Motion alarm!"
           : kind == 2 ? "I/O alarm!"
           : kind == 3 ? "Voice alarm!"
                       : nullptr;
}

}  // namespace

// ---- Recorder -----------------------------------------------------------------------------

Recorder::Recorder(RecorderServices services, std::uint32_t flush_period_ms)
    : services_(services), flush_period_ms_(flush_period_ms) {
    // With a zero period there is no flusher thread, and write_frame's periodic flush is off as
    // well.
    if (flush_period_ms_ > 0) flusher_ = std::thread(&Recorder::flush_loop, this);
}

Recorder::~Recorder() {
    {
        // quit_ is set under the same lock flush_loop waits with, so its predicate cannot miss the
        // change.
        std::lock_guard g(cameras_lock_);
        quit_ = true;
    }
    flush_wake_.notify_all();
    // Joined before members go away, because the thread walks cameras_.
    if (flusher_.joinable()) flusher_.join();
}

std::string Recorder::current_folder() const {
    std::lock_guard g(folder_lock_);
    return current_folder_;
}

void Recorder::set_segment_listener(SegmentListener listener, void *user) {
    std::lock_guard g(folder_lock_);
    listener_ = listener;
    listener_user_ = user;
}

void Recorder::add(CameraRecording *camera) {
    std::lock_guard g(cameras_lock_);
    cameras_.push_back(camera);
}

void Recorder::remove(CameraRecording *camera) {
    std::lock_guard g(cameras_lock_);
    std::erase(cameras_, camera);
}

void Recorder::note_folder(const std::string &folder) {
    {
        std::lock_guard g(folder_lock_);
        current_folder_ = folder;
    }
    // Runs once for each new segment; the statement's result is not checked.
    services_.data.Execute(
        store::sql_format(store::sql::kPathSetSelectPath, store::sql_quote(folder).c_str()));
}

void Recorder::note_segment(const std::string &path) {
    // The listener is copied under the lock and called outside it, so a listener calling
    // current_folder or set_segment_listener does not block on folder_lock_.
    SegmentListener listener = nullptr;
    void *user = nullptr;
    {
        std::lock_guard g(folder_lock_);
        listener = listener_;
        user = listener_user_;
    }
    if (listener) listener(path, user);
}

void Recorder::flush_loop() {
    // cameras_lock_ is held during each flush pass (wait_for releases it while sleeping), so add
    // and remove, and with them a CameraRecording's destructor, wait until a pass is over.
    std::unique_lock g(cameras_lock_);
    while (!quit_) {
        flush_wake_.wait_for(g, std::chrono::milliseconds(flush_period_ms_), [&] { return quit_; });
        if (quit_) break;
        // flush_files takes each stream's lock in turn, so a pass also waits for frames being
        // written.
        for (CameraRecording *camera : cameras_) camera->flush_files();
    }
}

// ---- CameraRecording: control -------------------------------------------------------------

CameraRecording::CameraRecording(Recorder &recorder, RecordedCamera camera, RecordingState &state)
    : recorder_(recorder), camera_(std::move(camera)), state_(state) {
    // Each slot is the callback context for one source; slots_ lives inside the object, so those
    // addresses stay fixed while channels are open.
    for (int s = 0; s < 3; ++s) slots_[s] = {this, static_cast<Source>(s)};
    recorder_.add(this);
}

// Unregistering first keeps the flusher away; each stop then closes its channel and segment before
// members are destroyed, and plan_recording(1) is the plan stop.
CameraRecording::~CameraRecording() {
    recorder_.remove(this);
    stop_manual_recording();
    stop_alarm_recording();
    plan_recording(1);
}

void CameraRecording::set_event_listener(RecordingEventListener listener, void *user) {
    std::lock_guard g(listener_lock_);
    listener_ = listener;
    listener_user_ = user;
}

void CameraRecording::log(std::string_view text, int type) {
    recorder_.services().reporter.write_log(camera_.user, camera_.host, text, type);
}

std::mutex &CameraRecording::lock_for(int stream) {
    // Stream 0 uses manual_lock, stream 3 plan_lock, streams 1 and 2 alarm_lock; alarm kind 3
    // therefore shares plan_lock and streams_[3] with plan recording.
    return stream == 0 ? state_.manual_lock : stream == 3 ? state_.plan_lock : state_.alarm_lock;
}

std::atomic<std::int32_t> &CameraRecording::handle_of(Source source) {
    return source == kManual  ? state_.manual_handle
           : source == kAlarm ? state_.alarm_handle
                              : state_.plan_handle;
}

std::int32_t CameraRecording::open_source(Source source) {
    {
        std::lock_guard w(wait_lock_);
        // Bumping the generation ends any audio-start wait left from this source's previous
        // channel, so that channel never starts audio.
        ++generation_[source];
    }
    // Held across open_channel and the store: a verify event arriving meanwhile blocks in on_event
    // on open_lock_ until the handle is stored.
    std::lock_guard g(open_lock_);
    const std::int32_t handle = protocol::open_channel(
        camera_.host.c_str(), camera_.port, camera_.user.c_str(), camera_.password.c_str(),
        &CameraRecording::event_handler, &CameraRecording::frame_handler, &slots_[source]);
    // A failed open stores -1 too, leaving the source closed.
    handle_of(source).store(handle);
    return handle;
}

std::int32_t CameraRecording::close_source(Source source) {
    std::int32_t handle = -1;
    {
        std::lock_guard g(open_lock_);
        // exchange hands the handle to one caller only; a second close sees -1.
        handle = handle_of(source).exchange(-1);
    }
    // Nothing was open: callers skip the log and the segment close.
    if (handle == -1) return -1;
    {
        std::lock_guard w(wait_lock_);
        ++generation_[source];
    }
    // Wakes an on_event waiting to start audio, so it gives up instead of calling start_audio on a
    // closing handle.
    wait_wake_.notify_all();
    protocol::stop_audio(handle);
    protocol::stop_video(handle);
    // Waits for the channel's delivery thread: no frame of it is written after this.
    protocol::close_channel(handle);
    return handle;
}

void CameraRecording::toggle_manual_recording() {
    // manual_state is 0 idle, 2 connecting (set here) and 1 recording (set by on_event when video
    // opens); a toggle while recording stops.
    if (state_.manual_state.load() == 1) {
        stop_manual_recording();
        return;
    }
    std::lock_guard c(control_lock_[kManual]);
    int expected = 0;
    // Any state other than idle, such as a second toggle while connecting, does nothing.
    if (!state_.manual_state.compare_exchange_strong(expected, 2)) return;
    if (open_source(kManual) == -1) {
        // No room on the session table or the camera: nothing would ever answer.
        state_.manual_state.store(0);
        log(" connect error !", kLogSystem);
        return;
    }
    log(" start record ", kLogOperation);
}

void CameraRecording::stop_manual_recording() {
    std::lock_guard c(control_lock_[kManual]);
    state_.manual_state.store(0);
    // No channel was open, so there is neither log nor segment to close.
    if (close_source(kManual) == -1) return;
    log(" stop record ", kLogOperation);
    std::lock_guard g(state_.manual_lock);
    // The segment is closed only after the channel, so no frame of it can follow.
    close_segment_locked(0, recorder_.services().clock.now());
}

void CameraRecording::start_alarm_recording(int kind) {
    const char *text = alarm_text(kind);
    if (!text) return;
    std::lock_guard c(control_lock_[kAlarm]);
    // An alarm while another records: the running one ends with its segment first, so that no
    // channel stays open without its handle.
    if (state_.alarm_handle.load() != -1) {
        // Only kinds 1 to 3 have a stream whose segment needs closing.
        const int old = state_.alarm_kind.load();
        if (close_source(kAlarm) != -1 && old >= 1 && old <= 3) {
            std::lock_guard g(lock_for(old));
            close_segment_locked(old, recorder_.services().clock.now());
        }
    }
    // The kind is stored before the channel opens, so the new channel's first frame goes to its
    // stream.
    state_.alarm_kind.store(kind);
    log(text, kLogAlarm);
    // The handle is not checked: on failure it stays -1 and no frames arrive.
    open_source(kAlarm);
}

void CameraRecording::stop_alarm_recording() {
    std::lock_guard c(control_lock_[kAlarm]);
    // With no alarm channel open, the stop logs nothing.
    if (state_.alarm_handle.load() == -1) return;
    log("stop alarm!", kLogAlarm);
    if (close_source(kAlarm) == -1) return;
    const int kind = state_.alarm_kind.load();
    if (kind >= 1 && kind <= 3) {
        std::lock_guard g(lock_for(kind));
        close_segment_locked(kind, recorder_.services().clock.now());
    }
    // Reset after the segment closed; close_source already waited for the channel's last frame.
    state_.alarm_kind.store(0);
}

// 0 starts (only when no plan channel is open); any other value stops and closes stream 3's
// segment.
void CameraRecording::plan_recording(int start_or_stop) {
    std::lock_guard c(control_lock_[kPlan]);
    if (start_or_stop == 0) {
        if (state_.plan_handle.load() == -1) open_source(kPlan);
        return;
    }
    if (close_source(kPlan) == -1) return;
    std::lock_guard g(state_.plan_lock);
    close_segment_locked(3, recorder_.services().clock.now());
}

void CameraRecording::plan_callback(int start_or_stop, void *user) {
    // user must be the CameraRecording the callback was registered with.
    static_cast<CameraRecording *>(user)->plan_recording(start_or_stop);
}

// ---- events -------------------------------------------------------------------------------

void CameraRecording::event_handler(std::int32_t event, const void *data, void *user) {
    // The slot tells which camera and which source the event belongs to.
    const auto *slot = static_cast<const SourceSlot *>(user);
    std::int32_t value = 0;
    // The first four bytes are read only when the event's data is at least that long; otherwise
    // value stays 0. memcpy avoids assuming alignment.
    if (data && protocol::event_data_size(event) >= sizeof value)
        std::memcpy(&value, data, sizeof value);
    slot->owner->on_event(slot->source, event, value);
}

void CameraRecording::on_event(Source source, std::int32_t event, std::int32_t value) {
    {
        std::lock_guard g(listener_lock_);
        // Called under listener_lock_, so set_event_listener waits until a running call returns.
        if (listener_) listener_(source, event, value, listener_user_);
    }
    switch (event) {
        case protocol::MOIP_EV_VERIFY: {
            // Only a value of 0 starts the streams.
            if (value != 0) break;
            std::int32_t handle = -1;
            {
                std::lock_guard g(open_lock_);
                // Read under open_lock_: a source closed meanwhile reads -1 and nothing starts.
                handle = handle_of(source).load();
            }
            if (handle == -1) break;
            protocol::start_video(handle);
            // Blocks this callback for up to kAudioAfterVideo (wait_for releases wait_lock_ while
            // waiting); a generation change means the source closed or reopened, and audio is
            // skipped.
            std::unique_lock w(wait_lock_);
            const std::uint64_t generation = generation_[source];
            if (wait_wake_.wait_for(w, kAudioAfterVideo,
                                    [&] { return generation_[source] != generation; })) {
                break;  // the recording stopped meanwhile
            }
            w.unlock();
            protocol::start_audio(handle);
            break;
        }
        case protocol::MOIP_EV_VIDEO:
            if (source == kManual && value == 0) {
                int expected = 2;
                // Only connecting becomes recording, so a stop that already set 0 is not
                // overwritten.
                state_.manual_state.compare_exchange_strong(expected, 1);
            }
            // Values 2 and 8 are logged as video errors for the manual and plan sources.
            if (source != kAlarm && (value == 2 || value == 8)) log("open video error", kLogSystem);
            break;
        case protocol::MOIP_EV_CONNECT:
            if (source != kManual) break;
            if (value == 0)
                log(" connect successfully", kLogSystem);
            else if (value == 1)
                log(" connect error !", kLogSystem);
            break;
        default:
            break;
    }
}

// ---- frames -------------------------------------------------------------------------------

void CameraRecording::frame_handler(std::int32_t kind, const std::uint8_t *bytes,
                                    std::int32_t length, void *user) {
    const auto *slot = static_cast<const SourceSlot *>(user);
    slot->owner->on_frame(slot->source, kind, bytes, length);
}

void CameraRecording::on_frame(Source source, std::int32_t kind, const std::uint8_t *record,
                               std::int32_t length) {
    // Lengths of zero or less and records too short for their announced data are dropped; bytes
    // past the stored length are not written.
    const std::optional<std::size_t> stored =
        length > 0 ? stored_record_length(kind, record, static_cast<std::size_t>(length))
                   : std::nullopt;
    // Only video and audio kinds are recorded; anything else counts as dropped.
    if (!stored || (kind != kKindVideo && kind != kKindAudio)) {
        recorder_.dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    switch (source) {
        case kManual: {
            std::lock_guard g(state_.manual_lock);
            manual_frame_locked(kind, record, *stored);
            break;
        }
        case kAlarm: {
            const int stream = state_.alarm_kind.load();
            // No alarm kind is set (0 after a stop), so the frame has no stream.
            if (stream < 1 || stream > 3) {
                recorder_.dropped_.fetch_add(1, std::memory_order_relaxed);
                break;
            }
            // Alarm kind 3 takes plan_lock here, the same lock plan frames take.
            std::lock_guard g(lock_for(stream));
            write_frame(stream, kind, record, *stored, recorder_.services().clock.now());
            break;
        }
        case kPlan: {
            std::lock_guard g(state_.plan_lock);
            write_frame(3, kind, record, *stored, recorder_.services().clock.now());
            break;
        }
    }
}

// The manual stream is cut every segment length. The clock runs on across stops: a recording
// started again within a segment length of the last start ends its first segment when that
// length has passed since the old start.
void CameraRecording::manual_frame_locked(std::int32_t kind, const std::uint8_t *record,
                                          std::size_t length) {
    const LocalTime now = recorder_.services().clock.now();
    const std::int64_t length_s = recorder_.segment_length();
    RecordStream &st = streams_[0];
    // Set after a segment ended by length: the next frame restarts the clock and opens a new
    // segment.
    if (manual_restart_) {
        manual_start_ = now.calendar;
        manual_restart_ = false;
        st.new_segment = true;
    }
    // With a 600 s length started at 1000: a frame at 1599 is written; one at 1600 is written last
    // and closes the segment; one at 1601 opens the next segment starting at 1601.
    if (now.calendar - manual_start_ < length_s) {
        write_frame(0, kind, record, length, now);
    } else if (st.file.is_open()) {
        // The last frame of the segment, then the segment closes; the next frame opens the next.
        st.new_segment = false;
        write_frame(0, kind, record, length, now);
        // A failed append inside write_frame already closed the segment, so it is not closed
        // twice.
        if (st.file.is_open() || st.row_open) close_segment_locked(0, now);
        manual_start_ = now.calendar;
        manual_restart_ = true;
    } else {
        // No segment open (a recording started long after the last one): this frame starts
        // the new segment instead of being lost.
        manual_start_ = now.calendar;
        st.new_segment = true;
        write_frame(0, kind, record, length, now);
    }
}

void CameraRecording::write_frame(int stream, std::int32_t kind, const std::uint8_t *record,
                                  std::size_t length, const LocalTime &now) {
    auto &dropped = recorder_.dropped_;
    // Asked for every frame; an empty folder means nowhere to record, and the frame is dropped.
    const std::string folder = recorder_.services().folders.current_recording_folder();
    if (folder.empty()) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    RecordStream &st = streams_[stream];
    if (st.new_segment) {
        st.new_segment = false;
        st.file_name.clear();
        st.folder = folder;
        st.start = frame_time(now);
        st.last_kind = kind;
        st.end = {};
        // Stores the folder in the database once per new segment.
        recorder_.note_folder(folder);
        // Two segments of one host can start in the same millisecond (two streams fed by the same
        // frame): the later takes the next free millisecond instead of overwriting the other.
        std::string name;
        std::string path;
        bool created = false;
        int error = 0;
        // Millisecond 998 with later 2 gives 1000, carried into the next second as millisecond 0;
        // only EEXIST tries the next millisecond, any other error stops.
        for (int later = 0; later < kNameAttempts && !created; ++later) {
            name = record_file_name(camera_.host,
                                    local_time_of(now.calendar + (now.millisecond + later) / 1000,
                                                  (now.millisecond + later) % 1000));
            path = join_path(folder, name);
            // A host text with a slash would name a file in another folder: no such file is made.
            if (camera_.host.find('/') != std::string::npos) {
                error = EINVAL;
                break;
            }
            created = st.file.create(path, camera_.device_name);
            // errno is read right after create, before any other call can change it.
            error = created ? 0 : errno;
            if (!created && error != EEXIST) break;
        }
        if (!created) {
            log(" create record file error ! " + path + " (" + std::strerror(error) + ")",
                kLogSystem);
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Set before the first append, so the index includes the segment's first frame.
        st.file.keep_index();  // lets playback seek without walking the file
        st.file_name = name;
        // The periodic flush counts from the segment's opening.
        st.flushed_at = now.tick;
        // The first frame carries the segment's start time.
        if (!st.file.append(kind, st.start, record, length)) {
            log(" write record file error ! " + path, kLogSystem);
            // No row exists yet, so only the file closes; new_segment is set again and the next
            // frame tries a new file.
            close_segment_locked(stream, now);
            dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        SegmentRow row;
        row.file_name = name;
        row.folder = folder;
        row.mac = camera_.mac;
        row.record_type = stream;
        row.start = st.start;
        // A row is inserted only once the first frame was appended.
        insert_segment_row(recorder_.services().data, row);
        st.row_open = true;
        recorder_.written_.fetch_add(1, std::memory_order_relaxed);
        recorder_.note_segment(path);
        return;
    }
    // Frames with no open file, such as after a failed create, are dropped.
    if (!st.file.is_open()) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The frame that sees the folder change is dropped; the next one opens a segment in the new
    // folder.
    if (folder != st.folder) {
        // Another disk took over: this segment ends here, the next frame opens one there.
        close_segment_locked(stream, now);
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    st.end = frame_time(now);
    st.last_kind = kind;
    if (!st.file.append(kind, st.end, record, length)) {
        log(" write record file error ! " + join_path(st.folder, st.file_name), kLogSystem);
        close_segment_locked(stream, now);
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    recorder_.written_.fetch_add(1, std::memory_order_relaxed);
    // A flush at most once per period from the writing thread, besides the flusher thread's own
    // passes.
    if (recorder_.flush_period_ms_ > 0 && now.tick - st.flushed_at >= recorder_.flush_period_ms_) {
        st.file.flush();
        st.flushed_at = now.tick;
    }
}

// The caller holds the stream's lock. The end time is now rather than the last frame's time;
// segment_closed is called even when no file or row was open.
void CameraRecording::close_segment_locked(int stream, const LocalTime &now) {
    RecordStream &st = streams_[stream];
    st.new_segment = true;
    st.end = frame_time(now);
    if (st.file.is_open()) st.file.close();
    if (st.row_open) {
        close_segment_row(recorder_.services().data, st.file_name, st.end);
        st.row_open = false;
    }
    recorder_.services().folders.segment_closed();
}

void CameraRecording::flush_files() {
    const std::uint32_t tick = recorder_.services().clock.now().tick;
    for (int s = 0; s < kStreams; ++s) {
        // Streams 1 and 2 share alarm_lock, so that lock is taken once for each of them.
        std::lock_guard g(lock_for(s));
        RecordStream &st = streams_[s];
        // Files with nothing buffered are left alone.
        if (st.file.is_open() && st.file.buffered() > 0) {
            st.file.flush();
            st.flushed_at = tick;
        }
    }
}

std::string CameraRecording::open_file_name(int stream) {
    // Out-of-range streams and streams with no open file give an empty name.
    if (stream < 0 || stream >= kStreams) return {};
    std::lock_guard g(lock_for(stream));
    return streams_[stream].file.is_open() ? streams_[stream].file_name : std::string();
}

}  // namespace camvoro::recording
