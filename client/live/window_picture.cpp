/*
 * Turns each JPEG frame of one live window into a 32-bit image sized to its cell. decode() reads
 * the frame's size and picks a reduced-size level with choose_lowres. It then decodes through the
 * scaled decoder or, when that refuses the image, the full-size fallback, and records the
 * resulting planes in source_. scale_into_cell() takes scalers and working buffers from the shared
 * pools and fills the cell image, either in one pass or as a resize followed by a colour
 * conversion. release_scratch() returns pooled resources after drawing, and reset() also drops the
 * decoders.
 */
#include "live/window_picture.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace camvoro::live {

namespace {

// The decoder marks JPEG's full-range YUV by its own pixel formats; the scaler wants the plain
// format with the range given separately.
AVPixelFormat plain_format(AVPixelFormat f, bool &full_range) {
    // Non-JPEG formats pass through unchanged, and full_range keeps whatever the caller set from
    // the frame's colour range.
    switch (f) {
        case AV_PIX_FMT_YUVJ420P:
            full_range = true;
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            full_range = true;
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            full_range = true;
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            full_range = true;
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            full_range = true;
            return AV_PIX_FMT_YUV411P;
        default:
            return f;
    }
}

// A cell row holds its width rounded up to whole groups of this many pixels, plus one more group.
constexpr int kCellPadPixels = 32;
// The resized planes' row alignment in bytes, used in prepare_scalers.
constexpr int kRowAlign = 64;

}  // namespace

int choose_lowres(JpegSize picture, QSize target, int current) {
    // An empty target or unknown picture size decodes at full size.
    if (target.isEmpty() || picture.width <= 0 || picture.height <= 0) return 0;
    const auto covers = [&](int level, double margin) {
        // Sides are divided by 2^level, rounding up. Example: 1920x1080 at level 3 gives 240x135.
        const int w = (picture.width + (1 << level) - 1) >> level;
        const int h = (picture.height + (1 << level) - 1) >> level;
        return w >= target.width() * margin && h >= target.height() * margin;
    };
    const auto smallest_covering = [&](double margin) {
        for (int level = 3; level > 0; --level) {
            if (covers(level, margin)) return level;
        }
        return 0;
    };
    // Example with a 1920x1080 picture: for a 500x280 target, levels 3 and 2 give 240 and 480
    // wide, both too narrow, so level 1 is chosen. With current 1 and a 440x250 target, level 2
    // (480x270) covers by plain size but not by 1.125 (495 wide), so level 1 stays.
    if (current >= 0 && current <= 3 && covers(current, 1.0)) {
        // A higher level is a smaller picture, so max keeps the current level unless a smaller one
        // covers with the margin.
        return std::max(current, smallest_covering(kLowresMargin));
    }
    // No usable current level, or its picture no longer covers the target: the smallest plain
    // cover is chosen at once.
    return smallest_covering(1.0);
}

void WindowPicture::reset() {
    width_ = 0;
    height_ = 0;
    unusable_ = false;
    lowres_ = 0;
    has_picture_ = false;
    source_ = {};
    decoder_.reset();
    // Destroying the decoder first means release_scratch finds none to release.
    fallback_.reset();
    release_scratch();
}

void WindowPicture::release_scratch() {
    has_picture_ = false;
    source_ = {};
    if (decoder_) decoder_->release();
    // The image wraps cell_pixels_, so it is cleared before that block goes back to the pool.
    cell_image_ = QImage();
    ScratchPool::shared().give(std::move(cell_pixels_));
    // The moved-from blocks are set to empty so that size() and the bool test read them as holding
    // nothing.
    cell_pixels_ = ScratchBlock();
    ScratchPool::shared().give(std::move(resized_));
    resized_ = ScratchBlock();
    resizer_.give_back();
    converter_.give_back();
    tail_.give_back();
}

bool WindowPicture::decode(std::span<const std::uint8_t> jpeg, QSize target) {
    has_picture_ = false;
    const std::optional<JpegSize> size = jpeg_size(jpeg);
    if (!size) return false;
    // A new frame size drops all state sized for the old one, including the unusable_ mark.
    if (size->width != width_ || size->height != height_) {
        reset();
        width_ = size->width;
        height_ = size->height;
    }
    // Set only when no scaled decoder could be made; stays until the next size change.
    if (unusable_) return false;

    // Without a decoder there is no level in use, so -1 disables the hold-back margin.
    const int lowres = choose_lowres(*size, target, decoder_ ? lowres_ : -1);
    // The decoder's scale is in eighths: level 0 is 8, and level 2 is 8 >> 2 = 2, a quarter of
    // each side.
    if (!decoder_ || decoder_->eighths() != 8 >> lowres) {
        decoder_ = ScaledJpegDecoder::create(width_, height_, 8 >> lowres);
        if (!decoder_) {
            unusable_ = true;
            return false;
        }
    }
    lowres_ = lowres;
    const ScaledJpegDecoder::Picture *picture = decoder_->decode(jpeg);
    // A refused image goes to the fallback for this frame only, and the scaled decoder is kept for
    // the next one.
    if (!picture) return decode_fallback(jpeg);
    source_ = {};
    for (int i = 0; i < 4; ++i) {
        source_.planes[i] = picture->planes[i];
        source_.strides[i] = picture->strides[i];
    }
    source_.width = picture->width;
    source_.height = picture->height;
    source_.format = picture->format;
    // The scaled decoder's planes are taken as full-range JPEG YUV.
    source_.full_range = true;
    has_picture_ = true;
    return true;
}

// Full size: FFmpeg's reduced decode does not cover every kind of JPEG (not lossless ones).
bool WindowPicture::decode_fallback(std::span<const std::uint8_t> jpeg) {
    if (!fallback_) {
        fallback_ = MjpegDecoder::create(width_, height_);
        if (!fallback_) return false;
    }
    const AVFrame *frame = fallback_->decode(jpeg);
    if (!frame) return false;
    source_ = {};
    for (int i = 0; i < 4; ++i) {
        source_.planes[i] = frame->data[i];
        source_.strides[i] = frame->linesize[i];
    }
    source_.width = frame->width;
    source_.height = frame->height;
    // The fallback reports full range either through the frame's colour range or through a YUVJ
    // pixel format, which plain_format also maps.
    bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
    source_.format = plain_format(static_cast<AVPixelFormat>(frame->format), full_range);
    source_.full_range = full_range;
    has_picture_ = true;
    return true;
}

bool WindowPicture::HeldScaler::hold(const ScalerKey &want) {
    // Same key and a scaler held: reused across frames without touching the pool.
    if (scaler && key == want) return true;
    give_back();
    // An empty key means no scaler is wanted. That counts as success with nothing held.
    if (want == ScalerKey{}) return true;
    scaler = ScalerPool::shared().take(want);
    key = want;
    return scaler != nullptr;
}

void WindowPicture::HeldScaler::give_back() {
    ScalerPool::shared().give(key, std::move(scaler));
    scaler.reset();
}

bool WindowPicture::prepare_scalers(int dst_width, int dst_height) {
    // The converter's fast path takes an even number of rows, so an odd-height cell is converted
    // as its rows but the last, then its last two. With 4:2:0 pictures, whose chroma it would
    // take from half as many rows, one scaler gives the better picture.
    const bool two_steps = source_.format == AV_PIX_FMT_YUV422P && dst_width % 2 == 0 &&
                           dst_height >= 2 &&
                           (source_.width != dst_width || source_.height != dst_height);
    // Example: a 4:2:2 source into a 320x181 cell resizes to 320x181 in 4:2:2, converts 180 rows,
    // then converts rows 179-180 with tail_.
    const bool split = two_steps && dst_height % 2 == 1;
    // The area filter: as cheap as bilinear here and the sharpest downscale; it enlarges
    // bilinearly. The colour conversion at the cell's size needs no filter.
    ScalerKey resize;
    // The one-scaler case, which both resizes and converts. It is replaced when two_steps holds.
    ScalerKey convert{source_.width, source_.height, source_.format,   source_.full_range,
                      dst_width,     dst_height,     AV_PIX_FMT_RGB32, SWS_AREA};
    ScalerKey tail;
    if (two_steps) {
        resize = {source_.width, source_.height, source_.format, source_.full_range,
                  dst_width,     dst_height,     source_.format, SWS_AREA};
        // Point sampling is enough because these scalers only change the pixel format at the same
        // size.
        const int rows = split ? dst_height - 1 : dst_height;
        convert = {dst_width, rows, source_.format,   source_.full_range,
                   dst_width, rows, AV_PIX_FMT_RGB32, SWS_POINT};
        if (split) {
            tail = {dst_width, 2, source_.format,   source_.full_range,
                    dst_width, 2, AV_PIX_FMT_RGB32, SWS_POINT};
        }
    }
    // Any scaler not needed has an empty key, so hold() gives back whatever was held there.
    if (!resizer_.hold(resize) || !converter_.hold(convert) || !tail_.hold(tail)) return false;
    if (two_steps) {
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(source_.format);
        // Chroma width rounds up. For 4:2:2, log2_chroma_w is 1, so a 320-wide cell has 160-wide
        // chroma.
        const int chroma_width = AV_CEIL_RSHIFT(dst_width, d->log2_chroma_w);
        const int widths[3] = {dst_width, chroma_width, chroma_width};
        resized_bytes_ = 0;
        for (int i = 0; i < 3; ++i) {
            // Rows aligned for the converter's vector loads, with spare bytes it may read past the
            // end of a row, and a spare row below each plane (4:2:2 chroma has every row).
            resized_strides_[i] = (widths[i] + kRowAlign - 1) / kRowAlign * kRowAlign + kRowAlign;
            // Example: a 100-pixel plane rounds up to 128 and adds 64, giving a 192-byte stride.
            // Each plane takes stride times (height + 1) bytes, laid out one after another.
            resized_offsets_[i] = resized_bytes_;
            resized_bytes_ += static_cast<std::size_t>(resized_strides_[i]) *
                              static_cast<std::size_t>(dst_height + 1);
        }
    }
    return true;
}

bool WindowPicture::take_resized_planes() {
    // The held block is reused when large enough. Otherwise it is swapped for a larger one from
    // the pool.
    if (resized_.size() < resized_bytes_) {
        ScratchPool::shared().give(std::move(resized_));
        resized_ = ScratchPool::shared().take(resized_bytes_);
    }
    return static_cast<bool>(resized_);
}

bool WindowPicture::make_cell_buffer(QSize cell) {
    // A cell of unchanged size keeps its image and buffer from the last frame.
    if (!cell_image_.isNull() && cell_image_.size() == cell) return true;
    cell_image_ = QImage();
    const int padded =
        (cell.width() + kCellPadPixels - 1) / kCellPadPixels * kCellPadPixels + kCellPadPixels;
    // Example: a 100-pixel-wide cell pads to 128 + 32 = 160 pixels, a 640-byte stride.
    const auto stride = static_cast<std::size_t>(padded) * 4;
    const std::size_t bytes = stride * static_cast<std::size_t>(cell.height());
    if (cell_pixels_.size() < bytes) {
        ScratchPool::shared().give(std::move(cell_pixels_));
        cell_pixels_ = ScratchPool::shared().take(bytes);
    }
    if (!cell_pixels_) return false;
    // The QImage only wraps cell_pixels_ without copying, so the block must stay held while the
    // image is in use.
    cell_image_ = QImage(cell_pixels_.data(), cell.width(), cell.height(),
                         static_cast<qsizetype>(stride), QImage::Format_RGB32);
    return !cell_image_.isNull();
}

QImage *WindowPicture::scale_into_cell(QSize cell) {
    if (!has_picture_ || cell.isEmpty()) return nullptr;
    if (!prepare_scalers(cell.width(), cell.height()) || !make_cell_buffer(cell)) return nullptr;
    std::uint8_t *dst[4] = {cell_pixels_.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(cell_image_.bytesPerLine()), 0, 0, 0};
    // Without a resizer, the converter scales and converts straight from the decoded planes into
    // the cell.
    if (!resizer_.scaler) {
        if (sws_scale(converter_.scaler.get(), source_.planes, source_.strides, 0, source_.height,
                      dst, dst_stride) <= 0) {
            return nullptr;
        }
        return &cell_image_;
    }
    if (!take_resized_planes()) return nullptr;
    std::uint8_t *resized[4] = {};
    for (int i = 0; i < 3; ++i) resized[i] = resized_.data() + resized_offsets_[i];
    if (sws_scale(resizer_.scaler.get(), source_.planes, source_.strides, 0, source_.height,
                  resized, resized_strides_) <= 0 ||
        sws_scale(converter_.scaler.get(), resized, resized_strides_, 0, converter_.key.src_height,
                  dst, dst_stride) <= 0) {
        return nullptr;
    }
    if (tail_.scaler) {
        // The last two rows; the first of them was converted already and comes out the same.
        const int from = cell.height() - 2;
        const std::uint8_t *rows[4] = {};
        for (int i = 0; i < 3; ++i) rows[i] = resized[i] + from * resized_strides_[i];
        std::uint8_t *to[4] = {dst[0] + from * dst_stride[0], nullptr, nullptr, nullptr};
        if (sws_scale(tail_.scaler.get(), rows, resized_strides_, 0, 2, to, dst_stride) <= 0) {
            return nullptr;
        }
    }
    return &cell_image_;
}

const QImage &WindowPicture::caption_image(const QString &caption, const QFont &font,
                                           std::mutex &font_lock) {
    // Unchanged text reuses the cached image without taking the font lock.
    if (caption == caption_text_ && !caption_image_.isNull()) return caption_image_;
    // The lock is held only while the shared font is measured and drawn with.
    std::lock_guard lock(font_lock);
    const QFontMetrics metrics(font);
    caption_image_ = QImage(std::max(metrics.horizontalAdvance(caption), 1),
                            std::max(metrics.height(), 1), QImage::Format_RGB32);
    caption_image_.fill(Qt::black);
    QPainter painter(&caption_image_);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(caption_image_.rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     caption);
    caption_text_ = caption;
    return caption_image_;
}

}  // namespace camvoro::live
