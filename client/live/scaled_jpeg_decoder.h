#pragma once

#include <cstdint>
#include <memory>
#include <span>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "live/scratch_pool.h"

namespace camvoro::live {

// libjpeg-turbo's scaled decode for one window and one picture size: the transform yields n/8 of
// each side (n = 1..8) straight into planar YUV at the picture's own chroma layout, so that one
// scaler call does chroma upsampling, colour conversion and the last step of scaling together.
// Made once per window, picture size and scale. The planes are a working buffer of the shared
// pool, held from a decode until release().
class ScaledJpegDecoder {
  public:
    // A decoded picture; valid until the next decode or release().
    struct Picture {
        const std::uint8_t *planes[4] = {};
        int strides[4] = {};
        int width = 0;
        int height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;  // plain YUV (or gray); the range is full
    };

    // Returns nothing for a size or scale out of range or when libjpeg-turbo cannot be set up.
    // `fast_transform` takes libjpeg-turbo's faster, less exact full-size inverse transform.
    static std::unique_ptr<ScaledJpegDecoder> create(int width, int height, int eighths,
                                                     bool fast_transform = false);
    ~ScaledJpegDecoder();
    ScaledJpegDecoder(const ScaledJpegDecoder &) = delete;
    ScaledJpegDecoder &operator=(const ScaledJpegDecoder &) = delete;

    // Decodes one JPEG image; nothing for a broken image or one not of this decoder's size.
    // Recoverable damage in the entropy data still gives a picture, as with the full-size decoder.
    const Picture *decode(std::span<const std::uint8_t> jpeg);
    // Gives the planes back to the pool once the picture has been used.
    void release();

    int width() const { return width_; }
    int height() const { return height_; }
    int eighths() const { return eighths_; }
    // The size a picture of width x height has after decoding at n/8.
    static int scaled(int side, int eighths) { return (side * eighths + 7) / 8; }

  private:
    ScaledJpegDecoder() = default;
    bool make_planes(int subsampling);
    bool take_planes();

    int width_ = 0;
    int height_ = 0;
    int eighths_ = 8;
    int flags_ = 0;
    int subsampling_ = -1;  // the chroma layout the planes are made for
    // The planes' layout, made for the chroma layout of the pictures
    int plane_count_ = 0;
    std::size_t plane_offsets_[3] = {};
    std::size_t plane_bytes_ = 0;
    ScratchBlock buffer_;  // all planes, each row padded; held from a decode until release()
    Picture picture_;
};

}  // namespace camvoro::live
