// Arbitrary bytes as a JPEG image whose size is read from its frame header.
#include <cstdint>
#include <span>

#include "live/jpeg_size.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto s = camvoro::live::jpeg_size(std::span<const uint8_t>(data, size));
    if (s && (s->width <= 0 || s->height <= 0 || s->width > camvoro::live::kMaxPictureSide ||
              s->height > camvoro::live::kMaxPictureSide))
        __builtin_trap();
    return 0;
}
