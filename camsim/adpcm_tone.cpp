/*
 * Generates the simulated camera's sound. ToneSource samples a 500 Hz sine at 8 kHz, 320 samples a
 * block, and hands each block to adpcm_encode. The encoder turns every sample into a 4-bit code
 * while updating the predictor and step index kept in AdpcmState, so consecutive blocks continue
 * one stream.
 */
#include "adpcm_tone.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace camvoro::camsim {
namespace {

constexpr int32_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int32_t kIndexTable[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr double kToneHz = 500.0;
constexpr double kSampleRate = 8000.0;
constexpr double kAmplitude = 8000.0;

}  // namespace

void adpcm_encode(AdpcmState &state, const int16_t *samples, size_t count, uint8_t *out) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t step = kStepTable[state.index];
        const int32_t delta = samples[i] - state.predictor;
        const int32_t sign = delta < 0 ? 8 : 0;
        // The gap is measured in quarter steps and capped at 7; e.g. delta 50 with step 7 gives
        // 50*4/7 = 28, which is capped to 7.
        const int32_t code = std::min<int32_t>(std::abs(delta) * 4 / step, 7);
        // This rebuilds the value a decoder gets from the code alone, and the predictor follows it
        // rather than the true sample, so encoder and decoder stay in step.
        const int32_t diff = code * step / 4 + step / 8;
        state.predictor = std::clamp(sign ? state.predictor - diff : state.predictor + diff,
                                     int32_t{-32768}, int32_t{32767});
        // Codes 0-3 shrink the step and 4-7 grow it; the index is held within the table's 0..88.
        state.index = std::clamp(state.index + kIndexTable[code], int32_t{0}, int32_t{88});
        const auto nibble = static_cast<uint8_t>(sign | code);
        // An even sample overwrites its byte with the high nibble and an odd sample ORs in the low
        // one, so out need not be cleared first; an odd count leaves a zero low nibble in the last
        // byte.
        if (i % 2 == 0)
            out[i / 2] = static_cast<uint8_t>(nibble << 4);
        else
            out[i / 2] = static_cast<uint8_t>(out[i / 2] | nibble);
    }
}

void ToneSource::next_block(uint8_t out[kBytesPerBlock]) {
    int16_t samples[kSamplesPerBlock];
    for (auto &s : samples) {
        // 8000 / 500 = 16 samples a period, so sample_ modulo 16 repeats one exact period, and
        // sample_ keeps counting across blocks so the wave has no seam.
        const double t = static_cast<double>(sample_++ % 16) / kSampleRate;  // 16 samples a period
        s = static_cast<int16_t>(
            std::lround(kAmplitude * std::sin(2 * std::numbers::pi * kToneHz * t)));
    }
    adpcm_encode(state_, samples, kSamplesPerBlock, out);
}

}  // namespace camvoro::camsim
