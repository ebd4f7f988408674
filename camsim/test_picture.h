// The camera's picture: a cycle of JPEG frames made once per size and shared by every camera of
// the process, and single flat-colour frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace camvoro::camsim {

using Jpeg = std::shared_ptr<const std::vector<uint8_t>>;

// Flip and mirror as the camera's image setting 5 gives them: bit 0 turns the picture upside
// down, bit 1 turns it left to right.
inline constexpr uint8_t kFlip = 1;
inline constexpr uint8_t kMirror = 2;

// Frames of the moving test picture (a drifting colour field, a ball, a clock hand and a frame
// counter over light noise), baseline JPEG, 4:2:2, quality 80, flipped and mirrored as `flip`
// says. The first call for a size and flip encodes the cycle; later calls return the same
// frames. Empty when the encoder fails.
std::vector<Jpeg> test_picture_cycle(int width, int height, uint8_t flip = 0);

// One frame of a flat colour (0xRRGGBB), same format. With `corner_mark` the top-left quarter
// (half the width, half the height) is white, so that flip and mirror can be seen.
Jpeg solid_colour_frame(int width, int height, uint32_t rgb, bool corner_mark = false,
                        uint8_t flip = 0);

constexpr int kPictureCycleFrames = 32;

}  // namespace camvoro::camsim
