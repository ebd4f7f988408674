/*
 * Finds the picture size of a JPEG by stepping from the start-of-image marker through the marker
 * segments until the first start-of-frame header, then reading height and width from it. Each read
 * is bounded by the buffer, and an image-data, end or second start marker before any frame header
 * ends the search with nothing.
 */
#include "live/jpeg_size.h"

namespace camvoro::live {

namespace {

int be16(std::span<const std::uint8_t> b, std::size_t at) {
    // Big-endian: the bytes 0x01 0xE0 give 480.
    return (b[at] << 8) | b[at + 1];
}

// Start-of-frame markers: C0..CF except DHT (C4), JPG (C8) and DAC (CC).
bool is_sof(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers without a length field.
bool is_standalone(std::uint8_t m) {
    return m == 0x01 || (m >= 0xD0 && m <= 0xD7);
}

}  // namespace

std::optional<JpegSize> jpeg_size(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    // Each step needs four bytes (marker and length), so a standalone marker in the last three
    // bytes also ends the search with nothing.
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = jpeg[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt;
        if (is_standalone(marker)) {
            at += 2;
            continue;
        }
        const int length = be16(jpeg, at + 2);
        // The length counts its own two bytes but not the marker, so the whole segment spans
        // length + 2 bytes.
        if (length < 2 || at + 2 + static_cast<std::size_t>(length) > jpeg.size()) {
            return std::nullopt;
        }
        if (is_sof(marker)) {
            // length(2) precision(1) height(2) width(2) components(1)
            if (length < 8) return std::nullopt;
            const int height = be16(jpeg, at + 5);
            const int width = be16(jpeg, at + 7);
            if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
                return std::nullopt;
            }
            return JpegSize{width, height};
        }
        at += 2 + static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

}  // namespace camvoro::live
