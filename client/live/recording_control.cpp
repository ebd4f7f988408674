/*
 * NoRecording carries out the recording calls without recording anything. It only updates the
 * channel's RecordingState atomics and writes the alarm status lines through the LogWriter, so the
 * alarm log reads as it does with the recorder.
 */
#include "live/recording_control.h"

#include "live/live_channel.h"
#include "live/log_writer.h"

namespace camvoro::live {

const char *alarm_status_text(int kind) {
    return kind == 1   ? "Motion alarm!"
           : kind == 2 ? "I/O alarm!"
           : kind == 3 ? "Voice alarm!"
                       : nullptr;
}

void NoRecording::stop_manual_recording(LiveChannel &channel) {
    channel.recording().manual_state.store(0);
}

void NoRecording::start_alarm_recording(LiveChannel &channel, int kind) {
    channel.recording().alarm_kind.store(kind);
    const CameraIdentity &camera = channel.identity();
    // Kinds other than 1, 2 or 3 are still stored, but they log nothing.
    if (const char *text = alarm_status_text(kind))
        log_.write_log(camera.user, camera.host, text, kLogAlarm);
}

void NoRecording::stop_alarm_recording(LiveChannel &channel) {
    const CameraIdentity &camera = channel.identity();
    // exchange(0) clears the kind and reads it in one step, so only the first stop after an alarm
    // logs "stop alarm!"; later stops log nothing.
    if (channel.recording().alarm_kind.exchange(0) != 0)
        log_.write_log(camera.user, camera.host, "stop alarm!", kLogAlarm);
}

void NoRecording::plan_recording(LiveChannel &, int) {}

}  // namespace camvoro::live
