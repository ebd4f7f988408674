#pragma once

#include <string>

namespace camvoro::live {

class LiveChannel;
class LogWriter;

// The recording calls a live channel makes. The recorder keeps its channel handles in the
// channel's RecordingState. Calls come from the UI thread and from camera event threads; none
// is made while the channel holds one of its own locks.
class RecordingControl {
  public:
    virtual ~RecordingControl() = default;
    // The "record" button: manual recording on or off (only while the channel's video plays).
    virtual void toggle_manual_recording(LiveChannel &channel) = 0;
    virtual void stop_manual_recording(LiveChannel &channel) = 0;
    // kind 1 motion, 2 input line, 3 sound; writes the alarm's status line.
    virtual void start_alarm_recording(LiveChannel &channel, int kind) = 0;
    // Writes "stop alarm!" when an alarm recording runs.
    virtual void stop_alarm_recording(LiveChannel &channel) = 0;
    // 0 starts, 1 stops the plan recording.
    virtual void plan_recording(LiveChannel &channel, int start_or_stop) = 0;
    // The channel is being destroyed; its recordings were stopped. Last call for it.
    virtual void channel_closed(LiveChannel &) {}
};

// For programs that show cameras without recording them: opens no recording channel and keeps
// nothing, but keeps the channel's recording state and writes the alarm status lines ("Motion
// alarm!", "I/O alarm!", "Voice alarm!", "stop alarm!", type 12) as the recorder does.
class NoRecording final : public RecordingControl {
  public:
    explicit NoRecording(LogWriter &log) : log_(log) {}

    void toggle_manual_recording(LiveChannel &) override {}
    void stop_manual_recording(LiveChannel &channel) override;
    void start_alarm_recording(LiveChannel &channel, int kind) override;
    void stop_alarm_recording(LiveChannel &channel) override;
    void plan_recording(LiveChannel &channel, int start_or_stop) override;

  private:
    LogWriter &log_;
};

// The status line of an alarm of this kind, nullptr for kinds that log nothing.
const char *alarm_status_text(int kind);

}  // namespace camvoro::live
