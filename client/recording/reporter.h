// Where recording reports go: status lines for the event log and the short warnings shown to the
// user. Called from delivery, event and scheduler threads at once; implementations are
// thread-safe and return quickly.
#pragma once

#include <string_view>

namespace camvoro::recording {

// Event-log types.
inline constexpr int kLogSystem = 11;
inline constexpr int kLogAlarm = 12;
inline constexpr int kLogOperation = 13;

class Reporter {
  public:
    virtual ~Reporter() = default;
    // One event-log line: the camera's user and address (empty for lines about disks), the text
    // and the type.
    virtual void write_log(std::string_view user, std::string_view address, std::string_view text,
                           int type) = 0;
    // A warning for the user's eyes (" hard driver is full !", " No disk is enable!").
    virtual void show_warning(std::string_view text) = 0;
};

}  // namespace camvoro::recording
