// The camera's sound: a steady tone, 8 kHz mono, encoded as 4-bit IMA ADPCM in blocks of
// 320 samples (160 bytes, 40 ms).
#pragma once

#include <cstddef>
#include <cstdint>

namespace camvoro::camsim {

struct AdpcmState {
    int32_t predictor = 0;
    int32_t index = 0;
};

// Encodes count samples into count / 2 bytes: even samples in the high nibble, odd in the low.
// The state carries over from one call to the next.
void adpcm_encode(AdpcmState &state, const int16_t *samples, size_t count, uint8_t *out);

// A 500 Hz sine tone, continuous across calls.
class ToneSource {
  public:
    static constexpr size_t kSamplesPerBlock = 320;
    static constexpr size_t kBytesPerBlock = kSamplesPerBlock / 2;

    // The next 40 ms of the tone as 160 ADPCM bytes.
    void next_block(uint8_t out[kBytesPerBlock]);

  private:
    AdpcmState state_;
    uint64_t sample_ = 0;
};

}  // namespace camvoro::camsim
