// Arbitrary bytes as the ADPCM data of sound records, decoded with one state carried from record
// to record; then the decoded samples encoded again.
#include <array>
#include <cstdint>
#include <span>

#include "live/adpcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace camvoro::live;
    AdpcmState decoder, encoder;
    std::array<int16_t, 320> samples{};
    std::array<uint8_t, 160> bytes{};
    for (size_t pos = 0; pos < size; pos += 160) {
        const size_t n = std::min<size_t>(160, size - pos);
        const size_t got = decode_adpcm(decoder, std::span<const uint8_t>(data + pos, n), samples);
        if (got != 2 * n || decoder.index < 0 || decoder.index > 88) __builtin_trap();
        encode_adpcm(encoder, std::span<const int16_t>(samples.data(), got), bytes);
        if (encoder.index < 0 || encoder.index > 88) __builtin_trap();
    }
    return 0;
}
