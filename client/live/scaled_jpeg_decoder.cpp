/*
 * Decodes a JPEG straight into planar YUV at n/8 of its size with libjpeg-turbo, writing into
 * planes laid out inside one pooled buffer. decode() leases a decompressor from the shared pool
 * for each call and reads the header. When the chroma subsampling differs from the last picture's,
 * make_planes() rebuilds the layout; take_planes() then borrows a ScratchPool buffer and points
 * picture_ at it. The buffer stays held across decodes until release() returns it, which
 * make_planes() also does when the layout changes.
 */
#include "live/scaled_jpeg_decoder.h"

#include <turbojpeg.h>

#include "live/jpeg_size.h"
#include "live/mjpeg_decoder.h"

namespace camvoro::live {

namespace {

// Maps libjpeg-turbo's subsampling to the planar pixel format with the same chroma layout, so the
// scaler reads the planes as they were decoded. Any other value gives AV_PIX_FMT_NONE, which
// make_planes() rejects.
AVPixelFormat format_of(int subsampling) {
    switch (subsampling) {
        case TJSAMP_444:
            return AV_PIX_FMT_YUV444P;
        case TJSAMP_422:
            return AV_PIX_FMT_YUV422P;
        case TJSAMP_420:
            return AV_PIX_FMT_YUV420P;
        case TJSAMP_GRAY:
            return AV_PIX_FMT_GRAY8;
        case TJSAMP_440:
            return AV_PIX_FMT_YUV440P;
        case TJSAMP_411:
            return AV_PIX_FMT_YUV411P;
        default:
            return AV_PIX_FMT_NONE;
    }
}

constexpr int kRowAlign = 64;  // plane rows start aligned for the scaler's vector loads

}  // namespace

std::unique_ptr<ScaledJpegDecoder> ScaledJpegDecoder::create(int width, int height, int eighths,
                                                             bool fast_transform) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        eighths < 1 || eighths > 8) {
        return nullptr;
    }
    std::unique_ptr<ScaledJpegDecoder> d(new ScaledJpegDecoder);
    d->width_ = width;
    d->height_ = height;
    d->eighths_ = eighths;
    d->flags_ = fast_transform ? TJFLAG_FASTDCT : TJFLAG_ACCURATEDCT;
    // A pooled decompressor is taken and given straight back, only to prove one can be made; the
    // decoder keeps none and leases one per decode.
    void *handle = DecompressorPool::shared().take();
    if (!handle) return nullptr;
    DecompressorPool::shared().give(handle);
    return d;
}

ScaledJpegDecoder::~ScaledJpegDecoder() {
    release();
}

void ScaledJpegDecoder::release() {
    ScratchPool::shared().give(std::move(buffer_));
    // This leaves buffer_ empty, so the next take_planes() fetches a new block and a second
    // release() gives nothing back, since give() ignores empty blocks.
    buffer_ = ScratchBlock();
}

bool ScaledJpegDecoder::take_planes() {
    // The buffer held since an earlier decode is reused; a new one of plane_bytes_ is taken only
    // after release() or a layout change.
    if (!buffer_) buffer_ = ScratchPool::shared().take(plane_bytes_);
    if (!buffer_) return false;
    // The pointers are set on every call because a newly taken buffer can sit at a different
    // address.
    for (int i = 0; i < plane_count_; ++i) picture_.planes[i] = buffer_.data() + plane_offsets_[i];
    return true;
}

bool ScaledJpegDecoder::make_planes(int subsampling) {
    const AVPixelFormat format = format_of(subsampling);
    if (format == AV_PIX_FMT_NONE) return false;
    // Example: 1920x1080 at 3/8 gives (5760+7)/8 = 720 by (3240+7)/8 = 405.
    const int w = scaled(width_, eighths_);
    const int h = scaled(height_, eighths_);
    const int planes = subsampling == TJSAMP_GRAY ? 1 : 3;
    int strides[3] = {};
    std::size_t offsets[3] = {};
    std::size_t total = 0;
    for (int i = 0; i < planes; ++i) {
        const int pw = tjPlaneWidth(i, w, subsampling);
        const int ph = tjPlaneHeight(i, h, subsampling);
        // Returning here leaves the previous layout and buffer as they were, since no member is
        // written before the loop ends.
        if (pw <= 0 || ph <= 0) return false;
        // A spare row group below each plane: the scaler may read a little past the last row.
        strides[i] = (pw + kRowAlign - 1) / kRowAlign * kRowAlign + kRowAlign;
        offsets[i] = total;
        // Each plane gets two extra rows, and the planes are packed back to back at the running
        // offsets.
        total += static_cast<std::size_t>(strides[i]) * static_cast<std::size_t>(ph + 2);
    }
    release();  // made for another layout
    picture_ = {};
    plane_count_ = planes;
    plane_bytes_ = total;
    for (int i = 0; i < planes; ++i) {
        plane_offsets_[i] = offsets[i];
        picture_.strides[i] = strides[i];
    }
    picture_.width = w;
    picture_.height = h;
    picture_.format = format;
    // Recorded so decode() rebuilds the layout only when a picture's subsampling changes.
    subsampling_ = subsampling;
    return true;
}

const ScaledJpegDecoder::Picture *ScaledJpegDecoder::decode(std::span<const std::uint8_t> jpeg) {
    // The size bound also keeps the cast to unsigned long below exact.
    if (jpeg.empty() || jpeg.size() > kMaxJpegBytes) return nullptr;
    auto *const data = const_cast<unsigned char *>(jpeg.data());  // the API is not const-correct
    const auto size = static_cast<unsigned long>(jpeg.size());
    // A decompressor of the shared pool, held while this decode runs.
    struct Lease {
        void *handle = DecompressorPool::shared().take();
        // Runs on every return path, so the handle always goes back to the pool; a null handle is
        // ignored by give().
        ~Lease() { DecompressorPool::shared().give(handle); }
    } lease;
    void *const tj = lease.handle;
    if (!tj) return nullptr;
    int w = 0;
    int h = 0;
    int subsampling = -1;
    int colourspace = -1;
    if (tjDecompressHeader3(tj, data, size, &w, &h, &subsampling, &colourspace) != 0) {
        return nullptr;
    }
    // The header gives the full size, which must equal the size the decoder was made for; a
    // picture of any other size gives nothing.
    if (w != width_ || h != height_) return nullptr;
    // On the first decode subsampling_ is -1, so the layout is always built then.
    if (subsampling != subsampling_ && !make_planes(subsampling)) return nullptr;
    if (!take_planes()) return nullptr;

    unsigned char *planes[3] = {const_cast<unsigned char *>(picture_.planes[0]),
                                const_cast<unsigned char *>(picture_.planes[1]),
                                const_cast<unsigned char *>(picture_.planes[2])};
    int strides[3] = {picture_.strides[0], picture_.strides[1], picture_.strides[2]};
    // libjpeg-turbo chooses its scaling from the requested width and height, so passing the n/8
    // size selects that scale.
    if (tjDecompressToYUVPlanes(tj, data, size, planes, picture_.width, strides, picture_.height,
                                flags_) != 0 &&
        tjGetErrorCode(tj) != TJERR_WARNING) {
        return nullptr;
    }
    return &picture_;
}

}  // namespace camvoro::live
