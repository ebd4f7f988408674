/*
 * Test doubles for the live code that record what they are asked to do, each guarding its list
 * with its own mutex so calls made from several threads can be checked afterwards. LogLines keeps
 * every log write. RecordingCallLog records each recording request and passes all but the manual
 * toggle on to inner_. AudioCallLog hands out ChannelAudio objects that write every call,
 * including their own creation and destruction, back into the factory's list, tagged with the
 * object's number. The getters return copies, so tests can inspect them while the doubles keep
 * running.
 */
#include "support/live_doubles.h"

namespace camvoro::live::testing {

void LogLines::write_log(std::string_view user, std::string_view address, std::string_view text,
                         int type) {
    std::lock_guard g(lock_);
    lines_.push_back({std::string(user), std::string(address), std::string(text), type});
}

std::vector<LogLine> LogLines::lines() const {
    std::lock_guard g(lock_);
    return lines_;
}

void LogLines::clear() {
    std::lock_guard g(lock_);
    lines_.clear();
}

// Counts exact matches of the whole text: lines "started", "started" and "started twice" give
// count("started") == 2.
int LogLines::count(std::string_view text) const {
    std::lock_guard g(lock_);
    int n = 0;
    for (const LogLine &l : lines_) n += l.text == text ? 1 : 0;
    return n;
}

void RecordingCallLog::add(const LiveChannel &channel, std::string call, int value) {
    std::lock_guard g(lock_);
    // Only the channel's address is stored. The value column carries the kind or start_or_stop
    // argument, and 0 for the other calls.
    calls_.push_back({&channel, std::move(call), value});
}

void RecordingCallLog::toggle_manual_recording(LiveChannel &channel) {
    // Only records the call; unlike the other requests it is not passed to inner_.
    add(channel, "toggle_manual_recording", 0);
}

void RecordingCallLog::stop_manual_recording(LiveChannel &channel) {
    add(channel, "stop_manual_recording", 0);
    inner_.stop_manual_recording(channel);
}

void RecordingCallLog::start_alarm_recording(LiveChannel &channel, int kind) {
    add(channel, "start_alarm_recording", kind);
    inner_.start_alarm_recording(channel, kind);
}

void RecordingCallLog::stop_alarm_recording(LiveChannel &channel) {
    add(channel, "stop_alarm_recording", 0);
    inner_.stop_alarm_recording(channel);
}

void RecordingCallLog::plan_recording(LiveChannel &channel, int start_or_stop) {
    add(channel, "plan_recording", start_or_stop);
    inner_.plan_recording(channel, start_or_stop);
}

std::vector<RecordingCall> RecordingCallLog::calls() const {
    std::lock_guard g(lock_);
    return calls_;
}

int RecordingCallLog::count(const std::string &call) const {
    std::lock_guard g(lock_);
    int n = 0;
    for (const RecordingCall &c : calls_) n += c.call == call ? 1 : 0;
    return n;
}

// Each object keeps a reference to its AudioCallLog, so the log must outlive every object it
// creates, since the destructor still writes a destroy entry.
class AudioCallLog::Object final : public ChannelAudio {
  public:
    Object(AudioCallLog &factory, int number) : factory_(factory), number_(number) {
        factory_.add(number_, "create", 0);
    }
    ~Object() override { factory_.add(number_, "destroy", 0); }

    void open_output() override { factory_.add(number_, "open_output", 0); }
    void reset_output() override { factory_.add(number_, "reset_output", 0); }
    void play_audio_record(std::span<const std::uint8_t> record) override {
        // Only the record's byte count is kept, not its contents.
        factory_.add(number_, "play_audio_record", static_cast<std::int64_t>(record.size()));
    }
    void start_capture(std::int32_t handle) override {
        factory_.add(number_, "start_capture", handle);
    }
    void stop_capture() override { factory_.add(number_, "stop_capture", 0); }
    void play_alert() override { factory_.add(number_, "play_alert", 0); }

  private:
    AudioCallLog &factory_;
    const int number_;
};

std::unique_ptr<ChannelAudio> AudioCallLog::create() {
    int number = 0;
    {
        std::lock_guard g(lock_);
        // Numbers start at 1 and follow creation order. The lock is released before the object is
        // built because its constructor calls add, which takes lock_ again.
        number = ++made_;
    }
    return std::make_unique<Object>(*this, number);
}

void AudioCallLog::add(int object, std::string call, std::int64_t value) {
    std::lock_guard g(lock_);
    calls_.push_back({object, std::move(call), value});
}

std::vector<AudioCall> AudioCallLog::calls() const {
    std::lock_guard g(lock_);
    return calls_;
}

int AudioCallLog::count(const std::string &call) const {
    std::lock_guard g(lock_);
    int n = 0;
    for (const AudioCall &c : calls_) n += c.call == call ? 1 : 0;
    return n;
}

}  // namespace camvoro::live::testing
