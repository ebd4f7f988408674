#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "live/av_handles.h"
#include "live/jpeg_size.h"
#include "live/mjpeg_decoder.h"
#include "live/scaled_jpeg_decoder.h"
#include "live/scratch_pool.h"

namespace camvoro::live {

// The reduced-size level of a decode (0 = full size, 1..3 = 1/2, 1/4, 1/8 of each side) for a
// picture drawn at `target`: the smallest picture that still covers the target, so that a cell is
// never filled by enlarging a reduced picture. `current` is the level in use (-1 for none): it
// goes up at once when its picture no longer covers the target, but down only when the smaller
// picture covers the target with kLowresMargin to spare, so that a cell whose size moves a little
// does not flip between two levels.
inline constexpr double kLowresMargin = 1.125;
int choose_lowres(JpegSize picture, QSize target, int current);

// The decoding state of one live window: its picture size, its decoders, its scaler and the
// window's cell as drawn. Pictures are decoded by libjpeg-turbo at the reduced size straight into
// planar YUV; an image that libjpeg-turbo refuses is given to FFmpeg's decoder at full size.
// Everything here is made once per picture size, reduced-size level and cell size, and reused for
// every frame. Not thread-safe: the owner's drawing lock guards the whole object, around decode(),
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

    // Frees decoder, buffers and scaler; the stored size goes back to 0 (video stopped).
    void reset();

    // Gives the working buffers (decoded planes, cell) back to the shared pool once the frame is
    // drawn; the picture is gone until the next decode.
    void release_scratch();

    int width() const { return width_; }
    int height() const { return height_; }
    // The reduced-size level in use (0 = full size); a picture that only FFmpeg's decoder takes
    // is decoded at full size whatever the level.
    int decoded_lowres() const { return lowres_; }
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
    // Scales the current picture into the cell buffer and returns the buffer as an image of
    // exactly the cell's size; nothing when no scaler can be made.
    QImage *scale_into_cell(QSize cell);
    // The caption drawn white on black, rendered again only when its text changes (once a
    // second), holding `font_lock` while `font` is used: one font object serves all windows.
    const QImage &caption_image(const QString &caption, const QFont &font, std::mutex &font_lock);
    // Takes the scalers for the current picture and the cell size from the shared pool, unless
    // it holds them already: for a 4:2:2 picture and a cell of even width, one scaler resizes the
    // planes and a second converts the colours at the cell's size (the scaler library's fast
    // path, which together take about half the time of one scaler doing both); otherwise one
    // scaler does both. False when the library makes none.
    bool prepare_scalers(int dst_width, int dst_height);
    bool take_resized_planes();
    bool make_cell_buffer(QSize cell);
    bool decode_fallback(std::span<const std::uint8_t> jpeg);

    int width_ = 0;
    int height_ = 0;
    bool unusable_ = false;  // no decoder could be made for this size; frames are dropped
    int lowres_ = 0;
    bool has_picture_ = false;
    Source source_;
    std::unique_ptr<ScaledJpegDecoder> decoder_;
    std::unique_ptr<MjpegDecoder> fallback_;  // made on the first image libjpeg-turbo refuses
    // A scaler of the shared pool, held from scaling until release_scratch().
    struct HeldScaler {
        ScalerKey key;
        SwsPtr scaler;
        // Holds a scaler made to `want` (none for an empty key), giving back one made otherwise.
        bool hold(const ScalerKey &want);
        void give_back();
    };
    HeldScaler resizer_;    // the planes to the cell's size; none when converter_ does it all
    HeldScaler converter_;  // into the cell's 32-bit pixels (all but the last row, see tail_)
    // For a cell of odd height, whose conversion the fast path does not take in one go: the
    // last two rows, converted after the others.
    HeldScaler tail_;
    // The resized planes' layout, and the planes: a working buffer of the shared pool, held from
    // scaling until release_scratch().
    int resized_strides_[4] = {};
    std::size_t resized_offsets_[4] = {};
    std::size_t resized_bytes_ = 0;
    ScratchBlock resized_;

    // The cell as drawn: 32-bit pixels whose rows are padded to whole groups of kCellPadPixels
    // and more, so that the scaler, which writes whole vector-width groups of pixels, never
    // writes beyond a row of the buffer; the renderer copies the cell's own width from each row.
    // A working buffer of the shared pool, held from scaling until release_scratch().
    ScratchBlock cell_pixels_;
    QImage cell_image_;  // wraps cell_pixels_ at the cell's size and padded stride

    QString caption_text_;
    QImage caption_image_;
};

}  // namespace camvoro::live
