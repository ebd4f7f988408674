// The local wall-clock time and the millisecond tick, as the recorder and the plan scheduler read
// them, behind a clock that tests replace.
#pragma once

#include <cstdint>
#include <ctime>

namespace camvoro::recording {

struct LocalTime {
    int year = 0;   // four digits
    int month = 0;  // 1-12
    int day = 0;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 0;            // 0 Sunday ... 6 Saturday
    std::uint32_t tick = 0;     // milliseconds of a monotonic counter, wrapping at 2^32
    std::int64_t calendar = 0;  // seconds since 1970 made from the local time

    int seconds_of_day() const { return hour * 3600 + minute * 60 + second; }
    bool same_date(const LocalTime &o) const {
        return year == o.year && month == o.month && day == o.day;
    }
};

class Clock {
  public:
    virtual ~Clock() = default;
    // Any thread.
    virtual LocalTime now() const = 0;
};

// The computer's clock: CLOCK_REALTIME in the local time zone, the tick from CLOCK_MONOTONIC.
class SystemClock final : public Clock {
  public:
    LocalTime now() const override;
};

// The process-wide system clock.
Clock &system_clock();

// Fills the date and time fields from a calendar time in the local time zone (tick untouched).
LocalTime local_time_of(std::time_t calendar, int millisecond = 0);

}  // namespace camvoro::recording
