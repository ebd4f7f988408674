#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace camvoro::live {

struct JpegSize {
    int width = 0;
    int height = 0;
};

// Largest picture side we accept from a camera or a file; anything bigger is treated as broken.
inline constexpr int kMaxPictureSide = 8192;

// Reads width and height from the first frame header of a JPEG image. Walks the marker segments
// with every length checked against the buffer; returns nothing for anything that is not a
// well-formed JPEG header or whose size is 0 or above kMaxPictureSide. Allocates nothing.
std::optional<JpegSize> jpeg_size(std::span<const std::uint8_t> jpeg);

}  // namespace camvoro::live
