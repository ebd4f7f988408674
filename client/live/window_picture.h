#pragma once

#include <QSize>
#include <cstdint>
#include <memory>
#include <span>

#include "live/av_handles.h"
#include "live/jpeg_size.h"
#include "live/mjpeg_decoder.h"

namespace camvoro::live {

// Pictures decoded at eighths/8 of their size or less are decoded by libjpeg-turbo's scaled
// decode; larger ones by FFmpeg at full size (see bench/live_decode_bench.cpp for why).
inline constexpr int kMaxReducedEighths = 6;

// How many eighths of the picture size to decode for a picture drawn at `target`: the smallest
// step whose picture is at least as large as the target, so that a cell is never filled by
// enlarging a reduced picture. To keep a cell whose size moves a little from flipping between
// two steps, the current step is kept while it is large enough and at most one step above the
// smallest that would do. 8 (full size) when the target is empty or larger than the picture.
int choose_eighths(JpegSize picture, QSize target, int current);

// The decoding state of one live window: its picture size, its decoders and its scaler into the
// cell. Everything here is made once per picture size (and decode step) and reused for every
// frame. Not thread-safe: the owner's drawing lock guards the whole object, around decode(),
// LiveRenderer::draw_frame() and reset().
class WindowPicture {
  public:
    WindowPicture() = default;
    WindowPicture(const WindowPicture &) = delete;
    WindowPicture &operator=(const WindowPicture &) = delete;

    // Decodes one JPEG frame for drawing at `target` size. A new picture size rebuilds the
    // decoders and buffers first. False (frame dropped) for a broken image or a size that
    // cannot be decoded.
    bool decode(std::span<const std::uint8_t> jpeg, QSize target);

    // Frees decoders, buffers and scaler; the stored size goes back to 0 (video stopped).
    void reset();

    int width() const { return width_; }
    int height() const { return height_; }
    // The step the last picture was decoded at (8 = full size by FFmpeg).
    int decoded_eighths() const { return eighths_; }
    bool has_picture() const { return has_picture_; }

  private:
    friend class LiveRenderer;

    struct Source {
        const std::uint8_t *planes[4] = {};
        int strides[4] = {};
        int width = 0;
        int height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        bool full_range = false;
    };
    struct ScalerKey {
        int src_width = 0;
        int src_height = 0;
        AVPixelFormat src_format = AV_PIX_FMT_NONE;
        bool full_range = false;
        int dst_width = 0;
        int dst_height = 0;
        bool operator==(const ScalerKey &) const = default;
    };

    // The scaler from the current picture to a dst_width x dst_height cell, made when either
    // size changes.
    SwsContext *scaler_for(int dst_width, int dst_height);

    int width_ = 0;
    int height_ = 0;
    bool unusable_ = false;  // no decoder could be made for this size; frames are dropped
    int eighths_ = 8;
    bool has_picture_ = false;
    Source source_;
    std::unique_ptr<MjpegDecoder> full_;
    std::unique_ptr<ScaledJpegDecoder> reduced_;
    SwsPtr scaler_;
    ScalerKey scaler_key_;
};

}  // namespace camvoro::live
