/*
 * Builds event-line records and their time texts. cut_to_field trims a text to a fixed field, and
 * make_event_line applies it to all five texts. The time helpers convert between std::tm, LogTime
 * and time_t, and they format a LogTime in three ways through one snprintf wrapper.
 */
#include "shell/event_log.h"

#include <cstdio>

namespace camvoro::shell {

std::string cut_to_field(std::string_view text, std::size_t field_bytes) {
    if (field_bytes == 0) return {};
    // A field keeps one byte for the terminating zero: a 40-byte field holds up to 39 bytes of
    // text.
    const std::size_t limit = field_bytes - 1;
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    // Step back over continuation bytes to the start of the sequence that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

EventLine make_event_line(std::string_view address, std::string_view time, std::string_view event,
                        std::string_view remark, std::string_view user) {
    return EventLine{cut_to_field(address, kAddressField), cut_to_field(time, kTimeField),
                     cut_to_field(event, kEventField), cut_to_field(remark, kRemarkField),
                     cut_to_field(user, kUserField)};
}

LogTime to_log_time(const std::tm &tm) {
    // tm counts years from 1900 and months from 0.
    return LogTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::time_t to_time_t(const LogTime &t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // -1 lets mktime work out daylight saving time itself.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

LogTime local_log_time(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return to_log_time(tm);
}

namespace {
std::string Format(const char *format, const LogTime &t) {
    char text[64];
    // snprintf truncates at 64 bytes instead of writing past the buffer.
    std::snprintf(text, sizeof text, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}
}  // namespace

std::string live_time_text(const LogTime &t) {
    return Format("%d-%.2d-%.2d %.2d:%.2d:%.2d", t);
}

std::string search_time_text(const LogTime &t) {
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t);
}

std::string archive_time_text(const LogTime &t) {
    return Format("%d-%d-%d %d:%d:%d", t);
}

}  // namespace camvoro::shell
