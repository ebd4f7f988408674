// The camera's picture: a cycle of JPEG frames made once per size and shared by every camera of
// the process, and single flat-colour frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace camvoro::camsim {

using Jpeg = std::shared_ptr<const std::vector<uint8_t>>;

// Frames of the moving test picture (a drifting colour field, a ball, a clock hand and a frame
// counter over light noise), baseline JPEG, 4:2:2, quality 80. The first call for a size encodes
// the cycle; later calls return the same frames. Empty when the encoder fails.
std::vector<Jpeg> test_picture_cycle(int width, int height);

// One frame of a flat colour (0xRRGGBB), same format.
Jpeg solid_colour_frame(int width, int height, uint32_t rgb);

constexpr int kPictureCycleFrames = 32;

}  // namespace camvoro::camsim
