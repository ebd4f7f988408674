/*
 * Converts between 16-bit samples and 4-bit codes packed two to a byte, high nibble first. Both
 * directions go through advance, which moves the shared AdpcmState's predictor and step index the
 * same way. As a result, an encoder and a decoder fed the same codes stay in step. Each public
 * call first clamps the state it is handed, then walks its input in order. A too-small output span
 * returns 0 and leaves the state untouched.
 */
#include "live/adpcm.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace camvoro::live {
namespace {

// Step sizes indexed by AdpcmState::index; with 89 entries the index must stay in 0..88, which
// advance and sanitise enforce.
constexpr std::array<std::int32_t, 89> kSteps = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Index change per code magnitude, with the sign bit masked off: magnitudes 0 to 3 step down one
// place, 4 to 7 step up by 2, 4, 6 or 8 places.
constexpr std::array<std::int32_t, 8> kIndexShift = {-1, -1, -1, -1, 2, 4, 6, 8};

// The difference a code stands for: step * code / 4 + step / 8, in integer steps. This is not
// the usual shift-and-add form; the cameras round this way and both sides must agree.
std::int32_t difference(std::int32_t step, std::int32_t code) {
    return step * code / 4 + step / 8;
}

// Applies one code: bit 3 is the sign, bits 0 to 2 the magnitude. The predictor is clamped to the
// int16 range so the callers' casts cannot wrap, and the index is clamped to the table.
void advance(AdpcmState &state, std::int32_t code) {
    const std::int32_t step = kSteps[static_cast<std::size_t>(state.index)];
    const std::int32_t diff = difference(step, code & 7);
    state.predictor = std::clamp((code & 8) != 0 ? state.predictor - diff : state.predictor + diff,
                                 -32768, 32767);
    state.index = std::clamp(state.index + kIndexShift[static_cast<std::size_t>(code & 7)], 0, 88);
}

// A state handed in from outside is brought into range before it indexes the table.
void sanitise(AdpcmState &state) {
    state.index = std::clamp(state.index, 0, 88);
    state.predictor = std::clamp(state.predictor, -32768, 32767);
}

std::int32_t encode_one(AdpcmState &state, std::int32_t sample) {
    const std::int32_t step = kSteps[static_cast<std::size_t>(state.index)];
    const std::int32_t delta = sample - state.predictor;
    const std::int32_t sign = delta < 0 ? 8 : 0;
    // Magnitude is delta scaled by 4/step and capped at 7. Example: predictor 0, index 0 (step 7),
    // sample 20 gives 80 / 7 = 11, capped to 7; advance then adds 49 / 4 + 0 = 12 and moves the
    // index to 8.
    const std::int32_t code = std::min(std::abs(delta) * 4 / step, 7);
    // The encoder moves through the same advance as the decoder, so it predicts from the
    // reconstructed value, not the true sample, and rounding errors do not pile up.
    advance(state, sign | code);
    return sign | code;
}

}  // namespace

std::size_t decode_adpcm(AdpcmState &state, std::span<const std::uint8_t> input,
                         std::span<std::int16_t> output) {
    // Checked before sanitise, so a rejected call leaves the state as it was.
    if (output.size() < input.size() * 2) return 0;
    sanitise(state);
    std::size_t n = 0;
    for (const std::uint8_t byte : input) {
        // Each output sample is the predictor right after its own code.
        advance(state, byte >> 4);
        output[n++] = static_cast<std::int16_t>(state.predictor);
        advance(state, byte & 0x0f);
        output[n++] = static_cast<std::int16_t>(state.predictor);
    }
    return n;
}

std::size_t encode_adpcm(AdpcmState &state, std::span<const std::int16_t> samples,
                         std::span<std::uint8_t> output) {
    // Rounds up: 5 samples need 3 bytes, with the last byte's low nibble left 0.
    const std::size_t bytes = (samples.size() + 1) / 2;
    if (output.size() < bytes) return 0;
    sanitise(state);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto nibble = static_cast<std::uint8_t>(encode_one(state, samples[i]));
        if (i % 2 == 0) {
            // The even sample writes the whole byte, which clears any old low nibble; the odd
            // sample then ORs its code in.
            output[i / 2] = static_cast<std::uint8_t>(nibble << 4);
        } else {
            output[i / 2] = static_cast<std::uint8_t>(output[i / 2] | nibble);
        }
    }
    return bytes;
}

}  // namespace camvoro::live
