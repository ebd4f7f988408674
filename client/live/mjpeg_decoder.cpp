#include "live/mjpeg_decoder.h"

#include <cstring>

#include "live/jpeg_size.h"

namespace camvoro::live {

std::unique_ptr<MjpegDecoder> MjpegDecoder::create(int width, int height, int lowres) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide ||
        lowres < 0 || lowres > 3) {
        return nullptr;
    }
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (!codec || lowres > codec->max_lowres) return nullptr;

    std::unique_ptr<MjpegDecoder> d(new MjpegDecoder);
    d->width_ = width;
    d->height_ = height;
    d->lowres_ = lowres;
    d->codec_.reset(avcodec_alloc_context3(codec));
    d->frame_.reset(av_frame_alloc());
    d->packet_.reset(av_packet_alloc());
    if (!d->codec_ || !d->frame_ || !d->packet_) return nullptr;
    d->codec_->lowres = lowres;
    d->codec_->thread_count = 1;
    d->codec_->max_pixels = static_cast<std::int64_t>(kMaxPictureSide) * kMaxPictureSide;
    if (avcodec_open2(d->codec_.get(), codec, nullptr) < 0) return nullptr;
    return d;
}

const AVFrame *MjpegDecoder::decode(std::span<const std::uint8_t> jpeg) {
    if (jpeg.empty() || jpeg.size() > kMaxJpegBytes) return nullptr;
    av_packet_unref(packet_.get());

    // The decoder reads up to AV_INPUT_BUFFER_PADDING_SIZE bytes past the end, so the image is
    // copied into a zero-padded buffer that is reused while the decoder holds no reference to it.
    const std::size_t needed = jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!input_ || static_cast<std::size_t>(input_->size) < needed ||
        !av_buffer_is_writable(input_.get())) {
        const std::size_t capacity =
            input_ ? std::max(needed, static_cast<std::size_t>(input_->size)) : needed + needed / 2;
        input_.reset(av_buffer_allocz(capacity));
        if (!input_) return nullptr;
    }
    std::memcpy(input_->data, jpeg.data(), jpeg.size());
    std::memset(input_->data + jpeg.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);

    packet_->buf = av_buffer_ref(input_.get());
    if (!packet_->buf) return nullptr;
    packet_->data = input_->data;
    packet_->size = static_cast<int>(jpeg.size());

    const int sent = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (sent < 0 || avcodec_receive_frame(codec_.get(), frame_.get()) < 0) {
        // A broken image can leave the decoder holding input or an error; every image stands
        // alone, so start the next one from a clean state.
        avcodec_flush_buffers(codec_.get());
        return nullptr;
    }

    const int want_w = (width_ + (1 << lowres_) - 1) >> lowres_;
    const int want_h = (height_ + (1 << lowres_) - 1) >> lowres_;
    if (frame_->width != want_w || frame_->height != want_h || !frame_->data[0]) return nullptr;
    return frame_.get();
}

}  // namespace camvoro::live
