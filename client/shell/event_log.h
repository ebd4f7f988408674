// The event log's records and texts, shared by the live list of the main window, the log window
// and the daily archive.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "live/log_writer.h"

namespace camvoro::shell {

using live::kLogAlarm;
using live::kLogOperation;
using live::kLogSystem;

// Field sizes of an event line record in bytes, the terminating zero included: a field holds
// one byte less of text.
inline constexpr std::size_t kAddressField = 80;
inline constexpr std::size_t kTimeField = 40;
inline constexpr std::size_t kEventField = 40;
inline constexpr std::size_t kRemarkField = 40;
inline constexpr std::size_t kUserField = 40;

// One shown line of the live list or of the log window's results. Each text fits its field.
struct EventLine {
    std::string address;
    std::string time;
    std::string event;
    std::string remark;
    std::string user;
    bool operator==(const EventLine &) const = default;
};

// The text cut to fit a field of field_bytes (at most field_bytes - 1 bytes), never inside a
// UTF-8 sequence.
std::string cut_to_field(std::string_view text, std::size_t field_bytes);

// A record with every text cut to its field.
EventLine make_event_line(std::string_view address, std::string_view time, std::string_view event,
                        std::string_view remark, std::string_view user);

// Calendar time of a row or an event (month 1-12).
struct LogTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto operator<=>(const LogTime &) const = default;
};
LogTime to_log_time(const std::tm &tm);
// Seconds since the epoch of a local calendar time.
std::time_t to_time_t(const LogTime &t);
LogTime local_log_time(std::time_t t);

// Time texts: the live list "2024-01-05 09:03:07" ("%d-%.2d-..."), the log window
// "%.4d-%.2d-..." (the same for years with four digits), the archive "2024-1-5 9:3:7".
std::string live_time_text(const LogTime &t);
std::string search_time_text(const LogTime &t);
std::string archive_time_text(const LogTime &t);

// Whether an event of this type is shown in the live list (system and alarm events).
inline bool shown_live(int type) {
    return type == kLogSystem || type == kLogAlarm;
}

}  // namespace camvoro::shell
