#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace camvoro::live {

// 4-bit ADPCM as the cameras speak it: 8 kHz mono, two samples per byte, high nibble first.
// One state per direction; it carries over from one record to the next.
struct AdpcmState {
    std::int32_t predictor = 0;  // the last sample value
    std::int32_t index = 0;      // into the step table, 0..88
};

// Decodes every byte of `input` into two samples. `output` must hold 2 * input.size() samples;
// returns the number written (0 when it is too small).
std::size_t decode_adpcm(AdpcmState &state, std::span<const std::uint8_t> input,
                         std::span<std::int16_t> output);

// Encodes the samples, two per byte (an odd last sample leaves the low nibble 0). `output` must
// hold (samples.size() + 1) / 2 bytes; returns the number written (0 when it is too small).
std::size_t encode_adpcm(AdpcmState &state, std::span<const std::int16_t> samples,
                         std::span<std::uint8_t> output);

}  // namespace camvoro::live
