// How a reader paces its frames: by the difference of the stored millisecond ticks, scaled by
// the speed, and the caption lines that show the speed and the frame's time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recording/record_file.h"

namespace camvoro::playback {

// The largest recorded gap a reader waits. A larger or negative tick difference means the 32-bit
// tick wrapped or the file was recorded across runs of the computer; the frame is then paced
// like the first one after a start.
inline constexpr std::int64_t kMaxRecordedGapMs = 5000;

// Speeds are powers of two from 1/16 to 16, held as the exponent -4 ... 4.
inline constexpr int kSlowestSpeed = -4;
inline constexpr int kFastestSpeed = 4;
double speed_factor(int speed_exponent);

// The wait before the next frame for a recorded gap, truncated to whole milliseconds, or nothing
// when the frame is paced like a first frame (no previous tick, a negative or too large gap).
std::optional<std::int64_t> recorded_delay_ms(std::optional<std::uint32_t> previous_tick,
                                              std::uint32_t tick, int speed_exponent);

// "name      x1/4" below 1, "name      x2  " from 1 on.
std::string speed_caption(std::string_view device_name, int speed_exponent);
// "2024-03-05 07:08:09 "
std::string time_caption(const recording::FrameTime &time);
// The frame's time of day in hours with fractions, as the timeline marks it.
double hours_of(const recording::FrameTime &time);

}  // namespace camvoro::playback
