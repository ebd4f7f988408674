// Record files for the playback tests, written by the recorder's writer from a short description
// of each frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/record_file.h"

namespace camvoro::playback::testing {

struct FrameMade {
    char what = 'v';  // 'v' picture, 'x' picture that does not decode, 'a' sound, 'w' sound of
                      // the wrong length, 'o' picture announcing more than a reader's buffer
    int hour = 0, minute = 0, second = 0;
    std::uint32_t tick = 0;
    std::uint8_t fill = 0x5a;
};

void write_record_file(const std::string &path, const std::string &device,
                       const std::vector<FrameMade> &frames, int year = 2024, int month = 3,
                       int day = 5);

// Frames one every `step_ms`, from h:m:s on, `count` pictures with the tick following the time.
std::vector<FrameMade> pictures_from(int hour, int minute, int second, int count, int step_ms,
                                     std::uint32_t first_tick);

}  // namespace camvoro::playback::testing
