#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace camvoro::live {

class LiveChannel;
class LogWriter;

// The recording calls a live channel makes. The recorder keeps its channel handles in the
// channel's RecordingState. Calls come from the UI thread and from camera event threads; none
// is made while the channel holds one of its own locks.
class Recorder {
  public:
    virtual ~Recorder() = default;
    virtual void stop_manual_recording(LiveChannel &channel) = 0;
    // kind 1 motion, 2 input line, 3 sound; writes the alarm's status line.
    virtual void start_alarm_recording(LiveChannel &channel, int kind) = 0;
    // Writes "stop alarm!" when an alarm recording runs.
    virtual void stop_alarm_recording(LiveChannel &channel) = 0;
    // 0 starts, 1 stops the plan recording.
    virtual void plan_recording(LiveChannel &channel, int start_or_stop) = 0;
};

struct RecorderCall {
    const LiveChannel *channel = nullptr;
    std::string call;  // "stop_manual_recording", "start_alarm_recording", ...
    int value = 0;     // the alarm kind or the plan start/stop argument
};

// Records every call and writes the alarm status lines ("Motion alarm!", "I/O alarm!",
// "Voice alarm!", "stop alarm!", type 12) as the recorder does; opens no recording channel.
class RecordingRecorder final : public Recorder {
  public:
    explicit RecordingRecorder(LogWriter &log) : log_(log) {}

    void stop_manual_recording(LiveChannel &channel) override;
    void start_alarm_recording(LiveChannel &channel, int kind) override;
    void stop_alarm_recording(LiveChannel &channel) override;
    void plan_recording(LiveChannel &channel, int start_or_stop) override;

    std::vector<RecorderCall> calls() const;
    int count(const std::string &call) const;

  private:
    void add(const LiveChannel &channel, std::string call, int value);

    LogWriter &log_;
    mutable std::mutex lock_;
    std::vector<RecorderCall> calls_;  // guarded by lock_
};

}  // namespace camvoro::live
