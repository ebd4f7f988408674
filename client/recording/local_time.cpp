/*
 * Builds LocalTime values from the system's realtime and monotonic clocks and provides one
 * process-wide clock.
 */
#include "recording/local_time.h"

namespace camvoro::recording {

LocalTime local_time_of(std::time_t calendar, int millisecond) {
    // localtime_r applies the local time zone without sharing localtime's static result.
    tm local{};
    localtime_r(&calendar, &local);
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.millisecond = millisecond;
    t.weekday = local.tm_wday;
    t.calendar = static_cast<std::int64_t>(calendar);
    return t;
}

LocalTime SystemClock::now() const {
    timespec wall{};
    timespec mono{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    // The date fields and the tick come from two separate clock reads. The monotonic milliseconds
    // are cut to 32 bits, so the tick wraps after about 49.7 days.
    LocalTime t = local_time_of(wall.tv_sec, static_cast<int>(wall.tv_nsec / 1000000));
    const auto ms = static_cast<std::uint64_t>(mono.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(mono.tv_nsec / 1000000);
    t.tick = static_cast<std::uint32_t>(ms);
    return t;
}

Clock &system_clock() {
    // Built once on first use; C++ runs that first initialization only once, even when several
    // threads reach it together.
    static SystemClock clock;
    return clock;
}

}  // namespace camvoro::recording
