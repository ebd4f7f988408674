/*
 * Defines unique_ptr deleters that call FFmpeg's matching free functions, so each owned object is
 * released once, when its handle goes out of scope or is reset.
 */
#pragma once

// Owning handles for the FFmpeg objects of the live view.

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace camvoro::live {

struct CodecContextDeleter {
    // These free functions take the pointer's address; passing the local copy is enough, since
    // unique_ptr clears its own pointer itself.
    void operator()(AVCodecContext *c) const noexcept { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const noexcept { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const noexcept { av_packet_free(&p); }
};
struct BufferDeleter {
    void operator()(AVBufferRef *b) const noexcept { av_buffer_unref(&b); }
};
struct SwsDeleter {
    // sws_freeContext takes the context itself rather than its address.
    void operator()(SwsContext *s) const noexcept { sws_freeContext(s); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

}  // namespace camvoro::live
