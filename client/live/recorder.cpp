/*
 * Implements Recorder without opening any recording. Each call is appended under lock_ to a list
 * that calls() and count() read back, the channel's RecordingState is updated, and alarm status
 * lines go through the LogWriter.
 */
#include "live/recorder.h"

#include "live/live_channel.h"
#include "live/log_writer.h"

namespace camvoro::live {

void RecordingRecorder::add(const LiveChannel &channel, std::string call, int value) {
    std::lock_guard g(lock_);
    calls_.push_back({&channel, std::move(call), value});
}

void RecordingRecorder::stop_manual_recording(LiveChannel &channel) {
    channel.recording().manual_state.store(0);
    add(channel, "stop_manual_recording", 0);
}

// The kind is stored so that stop_alarm_recording can tell an alarm ran. An unknown kind is
// recorded and stored, but writes no line.
void RecordingRecorder::start_alarm_recording(LiveChannel &channel, int kind) {
    add(channel, "start_alarm_recording", kind);
    channel.recording().alarm_kind.store(kind);
    const char *text = kind == 1   ? "Motion alarm!"
                       : kind == 2 ? "I/O alarm!"
                       : kind == 3 ? "Voice alarm!"
                                   : nullptr;
    const CameraIdentity &camera = channel.identity();
    if (text) log_.write_log(camera.user, camera.host, text, kLogAlarm);
}

void RecordingRecorder::stop_alarm_recording(LiveChannel &channel) {
    add(channel, "stop_alarm_recording", 0);
    const CameraIdentity &camera = channel.identity();
    // exchange clears the kind and logs only when it was nonzero, so a repeated stop, or a stop
    // without a start, writes nothing.
    if (channel.recording().alarm_kind.exchange(0) != 0)
        log_.write_log(camera.user, camera.host, "stop alarm!", kLogAlarm);
}

void RecordingRecorder::plan_recording(LiveChannel &channel, int start_or_stop) {
    add(channel, "plan_recording", start_or_stop);
}

std::vector<RecorderCall> RecordingRecorder::calls() const {
    std::lock_guard g(lock_);
    return calls_;
}

// Matches exact call names only.
int RecordingRecorder::count(const std::string &call) const {
    std::lock_guard g(lock_);
    int n = 0;
    for (const RecorderCall &c : calls_) n += c.call == call ? 1 : 0;
    return n;
}

}  // namespace camvoro::live
