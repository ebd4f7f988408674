#include "live/window_picture.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

extern "C" {
#include <libavutil/mem.h>
}

namespace camvoro::live {

namespace {

// The decoder marks JPEG's full-range YUV by its own pixel formats; the scaler wants the plain
// format with the range given separately.
AVPixelFormat plain_format(AVPixelFormat f, bool &full_range) {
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

}  // namespace

void WindowPicture::AvFree::operator()(std::uint8_t *p) const noexcept {
    av_free(p);
}

int choose_lowres(JpegSize picture, QSize target, int current) {
    if (target.isEmpty() || picture.width <= 0 || picture.height <= 0) return 0;
    const auto covers = [&](int level, double margin) {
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
    if (current >= 0 && current <= 3 && covers(current, 1.0)) {
        return std::max(current, smallest_covering(kLowresMargin));
    }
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
    fallback_.reset();
    scaler_.reset();
    scaler_key_ = {};
    cell_image_ = QImage();
    cell_pixels_.reset();
}

bool WindowPicture::decode(std::span<const std::uint8_t> jpeg, QSize target) {
    has_picture_ = false;
    const std::optional<JpegSize> size = jpeg_size(jpeg);
    if (!size) return false;
    if (size->width != width_ || size->height != height_) {
        reset();
        width_ = size->width;
        height_ = size->height;
    }
    if (unusable_) return false;

    const int lowres = choose_lowres(*size, target, decoder_ ? lowres_ : -1);
    if (!decoder_ || decoder_->eighths() != 8 >> lowres) {
        decoder_ = ScaledJpegDecoder::create(width_, height_, 8 >> lowres);
        if (!decoder_) {
            unusable_ = true;
            return false;
        }
    }
    lowres_ = lowres;
    const ScaledJpegDecoder::Picture *picture = decoder_->decode(jpeg);
    if (!picture) return decode_fallback(jpeg);
    source_ = {};
    for (int i = 0; i < 4; ++i) {
        source_.planes[i] = picture->planes[i];
        source_.strides[i] = picture->strides[i];
    }
    source_.width = picture->width;
    source_.height = picture->height;
    source_.format = picture->format;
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
    bool full_range = frame->color_range == AVCOL_RANGE_JPEG;
    source_.format = plain_format(static_cast<AVPixelFormat>(frame->format), full_range);
    source_.full_range = full_range;
    has_picture_ = true;
    return true;
}

SwsContext *WindowPicture::scaler_for(int dst_width, int dst_height) {
    const ScalerKey key{source_.width,      source_.height, source_.format,
                        source_.full_range, dst_width,      dst_height};
    if (scaler_ && key == scaler_key_) return scaler_.get();
    // The area filter: as cheap as bilinear here and the sharpest downscale; it enlarges
    // bilinearly.
    scaler_.reset(sws_getContext(source_.width, source_.height, source_.format, dst_width,
                                 dst_height, AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr,
                                 nullptr));
    if (!scaler_) return nullptr;
    const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler_.get(), bt601, source_.full_range ? 1 : 0, bt601, 1, 0, 1 << 16,
                             1 << 16);
    scaler_key_ = key;
    return scaler_.get();
}

bool WindowPicture::make_cell_buffer(QSize cell) {
    if (!cell_image_.isNull() && cell_image_.size() == cell) return true;
    cell_image_ = QImage();
    const int padded =
        (cell.width() + kCellPadPixels - 1) / kCellPadPixels * kCellPadPixels + kCellPadPixels;
    const auto stride = static_cast<std::size_t>(padded) * 4;
    cell_pixels_.reset(
        static_cast<std::uint8_t *>(av_malloc(stride * static_cast<std::size_t>(cell.height()))));
    if (!cell_pixels_) return false;
    cell_image_ = QImage(cell_pixels_.get(), cell.width(), cell.height(),
                         static_cast<qsizetype>(stride), QImage::Format_RGB32);
    return !cell_image_.isNull();
}

QImage *WindowPicture::scale_into_cell(QSize cell) {
    if (!has_picture_ || cell.isEmpty()) return nullptr;
    SwsContext *scaler = scaler_for(cell.width(), cell.height());
    if (!scaler || !make_cell_buffer(cell)) return nullptr;
    std::uint8_t *dst[4] = {cell_pixels_.get(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(cell_image_.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler, source_.planes, source_.strides, 0, source_.height, dst, dst_stride) <=
        0) {
        return nullptr;
    }
    return &cell_image_;
}

const QImage &WindowPicture::caption_image(const QString &caption, const QFont &font,
                                           std::mutex &font_lock) {
    if (caption == caption_text_ && !caption_image_.isNull()) return caption_image_;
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
