#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace camvoro::live {

// Event-log types.
inline constexpr int kLogSystem = 11;     // camera link and stream status
inline constexpr int kLogAlarm = 12;      // alarms
inline constexpr int kLogOperation = 13;  // a user's action on a camera

// Where status lines go: the event log (user, address, an empty remark, the text, the type).
// Called from camera threads and the UI thread at once; implementations are thread-safe.
class LogWriter {
  public:
    virtual ~LogWriter() = default;
    virtual void write_log(std::string_view user, std::string_view address, std::string_view text,
                           int type) = 0;
};

struct LogLine {
    std::string user;
    std::string address;
    std::string text;
    int type = 0;
    bool operator==(const LogLine &) const = default;
};

// Keeps every line it was given, in order, until the event log takes over.
class RecordingLogWriter final : public LogWriter {
  public:
    void write_log(std::string_view user, std::string_view address, std::string_view text,
                   int type) override {
        std::lock_guard g(lock_);
        lines_.push_back({std::string(user), std::string(address), std::string(text), type});
    }
    std::vector<LogLine> lines() const {
        std::lock_guard g(lock_);
        return lines_;
    }
    void clear() {
        std::lock_guard g(lock_);
        lines_.clear();
    }
    // How many lines carry exactly this text.
    int count(std::string_view text) const {
        std::lock_guard g(lock_);
        int n = 0;
        for (const LogLine &l : lines_) n += l.text == text ? 1 : 0;
        return n;
    }

  private:
    mutable std::mutex lock_;
    std::vector<LogLine> lines_;  // guarded by lock_
};

}  // namespace camvoro::live
