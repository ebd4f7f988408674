#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "live/av_handles.h"

namespace camvoro::live {

// Largest JPEG image we hand to a decoder.
inline constexpr std::size_t kMaxJpegBytes = 16u << 20;

// The FFmpeg MJPEG decoder for one window and one picture size. With lowres 1, 2 or 3 the decoder
// skips detail in the transform and yields 1/2, 1/4 or 1/8 of the picture size. Made once per
// window and size; decoding reuses the same input buffer and frame.
class MjpegDecoder {
  public:
    // Returns nothing when FFmpeg has no MJPEG decoder or it cannot be opened.
    static std::unique_ptr<MjpegDecoder> create(int width, int height, int lowres = 0);

    // Decodes one JPEG image. The picture stays valid until the next call; nothing when the
    // decoder yields no picture or the picture is not of the size this decoder was made for.
    const AVFrame *decode(std::span<const std::uint8_t> jpeg);

    int width() const { return width_; }
    int height() const { return height_; }
    int lowres() const { return lowres_; }

  private:
    MjpegDecoder() = default;

    int width_ = 0;
    int height_ = 0;
    int lowres_ = 0;
    CodecContextPtr codec_;
    FramePtr frame_;
    PacketPtr packet_;
    BufferPtr input_;  // padded copy of the image; the packet points into it
};

}  // namespace camvoro::live
