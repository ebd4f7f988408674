/*
 * Turns stored frame ticks and the playback speed into waits and caption text. The speed is an
 * exponent of two. A gap between two 32-bit millisecond ticks is divided by the speed factor, and
 * out-of-range gaps yield nothing. The captions and the hours value format a recorded FrameTime.
 */
#include "playback/pacing.h"

#include <cmath>
#include <cstdio>

namespace camvoro::playback {

double speed_factor(int speed_exponent) {
    // 2^exponent. Example: -2 gives 0.25, and 3 gives 8.
    return std::ldexp(1.0, speed_exponent);
}

std::optional<std::int64_t> recorded_delay_ms(std::optional<std::uint32_t> previous_tick,
                                              std::uint32_t tick, int speed_exponent) {
    if (!previous_tick) return std::nullopt;
    // Done in 64 bits, so a tick below the previous one gives a negative gap rather than wrapping
    // around.
    const std::int64_t gap = static_cast<std::int64_t>(tick) - *previous_tick;
    if (gap < 0 || gap > kMaxRecordedGapMs) return std::nullopt;
    // Example: a 1000 ms gap plays as 500 ms at exponent 1 and 4000 ms at -2.
    return static_cast<std::int64_t>(static_cast<double>(gap) / speed_factor(speed_exponent));
}

std::string speed_caption(std::string_view device_name, int speed_exponent) {
    char text[96];
    const std::string name(device_name);
    // The text is cut to fit the buffer if the name is long.
    if (speed_exponent < 0)
        std::snprintf(text, sizeof text, "%s      x1/%d", name.c_str(), 1 << -speed_exponent);
    else
        std::snprintf(text, sizeof text, "%s      x%d  ", name.c_str(), 1 << speed_exponent);
    return text;
}

std::string time_caption(const recording::FrameTime &t) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

double hours_of(const recording::FrameTime &t) {
    // Example: 07:30:36 gives 7 + 0.5 + 0.01 = 7.51 hours.
    return t.hour + t.minute / 60.0 + t.second / 3600.0;
}

}  // namespace camvoro::playback
