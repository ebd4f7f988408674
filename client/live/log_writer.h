#pragma once

#include <string_view>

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

}  // namespace camvoro::live
