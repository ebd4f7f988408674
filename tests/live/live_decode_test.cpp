// What the live view decodes and draws, checked against the picture itself: every chroma layout
// and every reduced-size level gives a cell close to a full-size decode scaled down with an area
// filter, and images that the fast decoder refuses still reach the screen.

#include <gtest/gtest.h>

#include <cmath>

#include "jpeg_fixtures.h"
#include "live/live_renderer.h"
#include "live/mjpeg_decoder.h"

namespace camvoro::live {
namespace {

// A camera-like scene that scales to any size: smooth gradients, soft-edged blocks and a fine
// ripple in every channel, encoded with the given chroma layout.
std::vector<std::uint8_t> pattern_jpeg(int width, int height, int subsampling) {
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            const double block = std::sin(u * 6 * M_PI) * std::sin(v * 4 * M_PI);
            const double ripple = std::sin(u * 40 * M_PI + v * 25 * M_PI);
            std::uint8_t *p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(128 + 80 * block + 20 * ripple);
            p[1] = static_cast<std::uint8_t>(40 + 150 * v + 25 * ripple);
            p[2] = static_cast<std::uint8_t>(128 - 90 * block + 10 * u);
            p[3] = 255;
        }
    }
    return testing::encode_bgra(bgra, width, height, subsampling, 90);
}

// The picture decoded at full size by FFmpeg and scaled into a cell with an area filter.
QImage reference(const std::vector<std::uint8_t> &jpeg, int width, int height, QSize cell) {
    auto decoder = MjpegDecoder::create(width, height);
    const AVFrame *f = decoder ? decoder->decode(jpeg) : nullptr;
    if (!f) return {};
    auto format = static_cast<AVPixelFormat>(f->format);
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            format = AV_PIX_FMT_YUV420P;
            break;
        case AV_PIX_FMT_YUVJ422P:
            format = AV_PIX_FMT_YUV422P;
            break;
        case AV_PIX_FMT_YUVJ444P:
            format = AV_PIX_FMT_YUV444P;
            break;
        default:
            break;
    }
    SwsPtr s(sws_getContext(f->width, f->height, format, cell.width(), cell.height(),
                            AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr));
    const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(s.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    // Rows padded for the scaler's whole-group writes.
    QImage padded((cell.width() + 63) / 32 * 32, cell.height(), QImage::Format_RGB32);
    std::uint8_t *dst[4] = {padded.bits()};
    const int stride[4] = {static_cast<int>(padded.bytesPerLine())};
    sws_scale(s.get(), f->data, f->linesize, 0, f->height, dst, stride);
    return padded.copy(0, 0, cell.width(), cell.height());
}

double psnr(const QImage &a, const QImage &b) {
    double se = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                se += d * d;
            }
        }
    }
    const double mse = se / (3.0 * a.width() * a.height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(LiveDecode, CellsMatchAFullDecodeScaledDown) {
    testing::ensure_app();
    struct Case {
        int subsampling;
        int width;
        int height;
        int d;  // windows per side on 1920x1080
        int lowres;
    };
    const Case cases[] = {
        {TJSAMP_422, 640, 480, 1, 0},   {TJSAMP_422, 640, 480, 4, 0},
        {TJSAMP_422, 640, 480, 8, 1},   {TJSAMP_420, 640, 480, 4, 0},
        {TJSAMP_420, 640, 480, 8, 1},   {TJSAMP_444, 640, 480, 8, 1},
        {TJSAMP_GRAY, 640, 480, 8, 1},  {TJSAMP_422, 1280, 720, 8, 2},
        {TJSAMP_420, 1920, 1080, 8, 3}, {TJSAMP_422, 318, 238, 8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " subsampling "
                                          << c.subsampling << " grid " << c.d);
        LiveRenderer renderer(1920, 1080);
        renderer.set_grid(c.d);
        renderer.set_caption_enabled(false);
        const auto jpeg = pattern_jpeg(c.width, c.height, c.subsampling);
        WindowPicture picture;
        ASSERT_TRUE(renderer.decode_frame(picture, jpeg, 0));
        EXPECT_EQ(picture.decoded_lowres(), c.lowres);
        ASSERT_TRUE(renderer.draw_frame(picture, 0, {}, {}));
        const QRect cell = renderer.cell_rect(0);
        const QImage want = reference(jpeg, c.width, c.height, cell.size());
        ASSERT_FALSE(want.isNull());
        // A 1/8 decode keeps only each block's mean: a box filter fixed to the block grid.
        EXPECT_GE(psnr(renderer.composition().copy(cell), want), c.lowres == 3 ? 36.0 : 44.0);
    }
}

// libjpeg-turbo does not decode lossless JPEG; FFmpeg does, so such a camera is still shown.
TEST(LiveDecode, ImagesTheFastDecoderRefusesAreDecodedByFfmpeg) {
    testing::ensure_app();
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_LJPEG);
    if (!codec) GTEST_SKIP() << "no lossless JPEG encoder";
    CodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = 320;
    enc->height = 240;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    enc->time_base = {1, 25};
    ASSERT_GE(avcodec_open2(enc.get(), codec, nullptr), 0);
    FramePtr frame(av_frame_alloc());
    frame->width = 320;
    frame->height = 240;
    frame->format = AV_PIX_FMT_YUVJ420P;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    // Pure red in full-range BT.601.
    const int values[3] = {76, 85, 255};
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? 240 : 120;
        for (int y = 0; y < rows; ++y) {
            std::memset(frame->data[plane] + y * frame->linesize[plane], values[plane],
                        plane == 0 ? 320 : 160);
        }
    }
    ASSERT_GE(avcodec_send_frame(enc.get(), frame.get()), 0);
    PacketPtr packet(av_packet_alloc());
    ASSERT_GE(avcodec_receive_packet(enc.get(), packet.get()), 0);
    const std::vector<std::uint8_t> jpeg(packet->data, packet->data + packet->size);

    for (int d : {1, 8}) {  // full size and reduced
        SCOPED_TRACE(::testing::Message() << "grid " << d);
        LiveRenderer renderer(1280, 720);
        renderer.set_grid(d);
        renderer.set_caption_enabled(false);
        WindowPicture picture;
        ASSERT_TRUE(renderer.decode_frame(picture, jpeg, 0));
        ASSERT_TRUE(renderer.draw_frame(picture, 0, {}, {}));
        const QRect cell = renderer.cell_rect(0);
        const QRgb middle = renderer.composition().pixel(cell.center());
        EXPECT_GE(qRed(middle), 240);
        EXPECT_LE(qGreen(middle), 16);
        EXPECT_LE(qBlue(middle), 16);
    }
}

}  // namespace
}  // namespace camvoro::live
