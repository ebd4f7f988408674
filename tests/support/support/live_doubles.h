// Doubles for the services a live channel uses: they keep what they were given so that tests can
// look at it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "live/channel_audio.h"
#include "live/live_channel.h"
#include "live/log_writer.h"
#include "live/recording_control.h"

namespace camvoro::live::testing {

struct LogLine {
    std::string user;
    std::string address;
    std::string text;
    int type = 0;
    bool operator==(const LogLine &) const = default;
};

// Keeps every line it was given, in order.
class LogLines final : public LogWriter {
  public:
    void write_log(std::string_view user, std::string_view address, std::string_view text,
                   int type) override;
    std::vector<LogLine> lines() const;
    void clear();
    // How many lines carry exactly this text.
    int count(std::string_view text) const;

  private:
    mutable std::mutex lock_;
    std::vector<LogLine> lines_;  // guarded by lock_
};

struct RecordingCall {
    const LiveChannel *channel = nullptr;
    std::string call;  // "stop_manual_recording", "start_alarm_recording", ...
    int value = 0;     // the alarm kind or the plan start/stop argument
};

// Keeps every recording call and hands it on to what the client does without a recorder (state
// and alarm status lines).
class RecordingCallLog final : public RecordingControl {
  public:
    explicit RecordingCallLog(LogWriter &log) : inner_(log) {}

    void toggle_manual_recording(LiveChannel &channel) override;
    void stop_manual_recording(LiveChannel &channel) override;
    void start_alarm_recording(LiveChannel &channel, int kind) override;
    void stop_alarm_recording(LiveChannel &channel) override;
    void plan_recording(LiveChannel &channel, int start_or_stop) override;

    std::vector<RecordingCall> calls() const;
    int count(const std::string &call) const;

  private:
    void add(const LiveChannel &channel, std::string call, int value);

    NoRecording inner_;
    mutable std::mutex lock_;
    std::vector<RecordingCall> calls_;  // guarded by lock_
};

struct AudioCall {
    int object = 0;          // which audio object, numbered from 1 in order of creation
    std::string call;        // "create", "open_output", "play_audio_record", "destroy", ...
    std::int64_t value = 0;  // the capture handle, or the record's size
};

// Makes audio objects that play nothing and keep every call in one journal.
class AudioCallLog final : public AudioFactory {
  public:
    std::unique_ptr<ChannelAudio> create() override;

    std::vector<AudioCall> calls() const;
    int count(const std::string &call) const;

  private:
    class Object;
    void add(int object, std::string call, std::int64_t value);

    mutable std::mutex lock_;
    int made_ = 0;                  // guarded by lock_
    std::vector<AudioCall> calls_;  // guarded by lock_
};

// Keeps the folder of every snapshot that could not be written.
class SnapshotFailures final : public SnapshotReport {
  public:
    void snapshot_failed(const CameraIdentity &camera, const std::string &folder) override {
        std::lock_guard g(lock_);
        folders_.push_back(camera.host + " " + folder);
    }
    std::vector<std::string> failures() const {
        std::lock_guard g(lock_);
        return folders_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> folders_;  // guarded by lock_, "<host> <folder>" each
};

}  // namespace camvoro::live::testing
