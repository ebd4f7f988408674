// Per-frame CPU time of putting one 640x480 camera picture (4:2:2, quality 80, ~40 KB) into a
// cell of the live grid on a 1920x1080 area, by each way of decoding:
//   full     FFmpeg full-size decode, one scaler call into the cell
//   lowres   FFmpeg decode at 1/2, 1/4 or 1/8 (the smallest not below the cell), then scale
//   turbo    libjpeg-turbo decode at n/8 straight to 32-bit pixels, then scale
//   yuv      libjpeg-turbo decode at n/8 to planar YUV (accurate or fast transform), then one
//            scaler call that also converts the colours; decode and scaler are timed apart,
//            the scaler with each filter
//   product  WindowPicture + LiveRenderer::draw_frame as the live view does it
// "decode alone" lines give the decoder's share.
// Each line also gives the PSNR of the cell against a reference (full decode, area filter), so
// that a faster way is only taken when the picture does not get worse. libjpeg-turbo converts
// colours and upsamples chroma its own way, so its PSNR against an FFmpeg reference is lower even
// at full size; compare its lines with its own 8/8 line.

#include <turbojpeg.h>

#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "live/live_renderer.h"
#include "live/mjpeg_decoder.h"
#include "live/scaled_jpeg_decoder.h"
#include "../tests/live/jpeg_fixtures.h"

using namespace camvoro;

using namespace camvoro::live;

namespace {

// libjpeg-turbo's scaled decode to B, G, R, 255 pixels at n/8 of the picture size.
class TurboScaled {
  public:
    TurboScaled(int width, int height, int eighths)
        : width_((width * eighths + 7) / 8),
          height_((height * eighths + 7) / 8),
          handle_(tjInitDecompress()),
          pixels_(static_cast<std::size_t>(width_) * height_ * 4) {}
    ~TurboScaled() { tjDestroy(handle_); }
    TurboScaled(const TurboScaled &) = delete;
    TurboScaled &operator=(const TurboScaled &) = delete;

    bool decode(const std::vector<std::uint8_t> &jpeg) {
        return tjDecompress2(handle_, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                             pixels_.data(), width_, stride(), height_, TJPF_BGRA, 0) == 0;
    }
    const std::uint8_t *pixels() const { return pixels_.data(); }
    int stride() const { return width_ * 4; }
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    int width_;
    int height_;
    tjhandle handle_;
    std::vector<std::uint8_t> pixels_;
};

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A cell as the scaler fills it; rows are padded because the scaler writes whole vector-width
// groups of pixels past a row's end.
struct Cell {
    std::vector<std::uint8_t> pixels;
    int width;
    int height;
    int stride() const { return ((width + 31) / 32 + 1) * 32 * 4; }
    static Cell make(int width, int height) {
        Cell c{{}, width, height};
        c.pixels.resize(static_cast<std::size_t>(c.stride()) * height);
        return c;
    }
};

AVPixelFormat plain(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ422P ? AV_PIX_FMT_YUV422P : f;
}

SwsPtr scaler(int sw, int sh, AVPixelFormat sf, const Cell &cell, int flags) {
    SwsPtr s(sws_getContext(sw, sh, plain(sf), cell.width, cell.height, AV_PIX_FMT_RGB32, flags,
                            nullptr, nullptr, nullptr));
    if (sf != AV_PIX_FMT_BGRA) {
        const int *c = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(s.get(), c, 1, c, 1, 0, 1 << 16, 1 << 16);
    }
    return s;
}

void scale_frame(SwsContext *s, const AVFrame *f, Cell &cell) {
    std::uint8_t *dst[4] = {cell.pixels.data()};
    const int stride[4] = {cell.stride()};
    sws_scale(s, f->data, f->linesize, 0, f->height, dst, stride);
}

double psnr(const Cell &a, const Cell &b) {
    double se = 0;
    std::size_t n = 0;
    for (int y = 0; y < a.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * a.stride();
        for (std::size_t i = row; i < row + static_cast<std::size_t>(a.width) * 4; i += 4) {
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.pixels[i + c]) - double(b.pixels[i + c]);
                se += d * d;
                ++n;
            }
        }
    }
    return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (se / static_cast<double>(n)));
}

template <class F>
double per_frame_ms(F &&run, int frames) {
    run();  // warm up
    const double start = cpu_ms();
    for (int i = 0; i < frames; ++i) run();
    return (cpu_ms() - start) / frames;
}

void report(const char *grid, const char *way, double ms, const Cell &cell, const Cell &ref) {
    std::printf("%-5s %-28s %7.3f ms/frame  PSNR %5.1f dB\n", grid, way, ms, psnr(cell, ref));
}

}  // namespace

// For instruction counts (valgrind --tool=callgrind), which stay put on a busy machine:
//   live_decode_bench --product D FRAMES [FILE]
// draws FRAMES pictures into a cell of a DxD grid the way the live view does, and writes the same
// picture FRAMES times to FILE as an MJPEG stream for `ffmpeg -threads 1 -f mjpeg -i FILE -f null
// -`. The difference of two runs with different FRAMES gives instructions per frame.
int product_only(const std::vector<std::uint8_t> &jpeg, int d, int frames, const char *file) {
    if (file) {
        FILE *out = std::fopen(file, "wb");
        if (!out) return 1;
        for (int i = 0; i < frames; ++i) std::fwrite(jpeg.data(), 1, jpeg.size(), out);
        std::fclose(out);
    }
    LiveRenderer renderer(1920, 1080);
    renderer.set_grid(d);
    WindowPicture picture;
    const QString caption = make_caption(QStringLiteral("cam1"), 0);
    for (int i = 0; i < frames; ++i) {
        renderer.decode_frame(picture, jpeg, 0);
        renderer.draw_frame(picture, 0, {}, caption);
    }
    return 0;
}

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int kFrames = 400;
    const auto jpeg = camvoro::live::testing::busy_jpeg(640, 480, 1, 4.0);
    if (argc >= 4 && std::string_view(argv[1]) == "--product") {
        return product_only(jpeg, std::atoi(argv[2]), std::atoi(argv[3]),
                            argc >= 5 ? argv[4] : nullptr);
    }
    std::printf("picture 640x480 4:2:2 q80, %zu bytes; %d frames per line\n", jpeg.size(), kFrames);

    for (int d : {4, 8}) {
        char grid[8];
        std::snprintf(grid, sizeof grid, "%dx%d", d, d);
        const int cw = 1920 / d - 4;
        const int ch = 1080 / d - 4;
        Cell ref = Cell::make(cw, ch);
        Cell cell = ref;

        auto full = MjpegDecoder::create(640, 480);
        const AVFrame *f = full->decode(jpeg);
        auto area =
            scaler(f->width, f->height, static_cast<AVPixelFormat>(f->format), ref, SWS_AREA);
        scale_frame(area.get(), f, ref);

        for (auto [flags, name] : {std::pair{SWS_FAST_BILINEAR, "full + fast bilinear"},
                                   {SWS_BILINEAR, "full + bilinear"}}) {
            auto s = scaler(640, 480, AV_PIX_FMT_YUVJ422P, cell, flags);
            const double ms =
                per_frame_ms([&] { scale_frame(s.get(), full->decode(jpeg), cell); }, kFrames);
            report(grid, name, ms, cell, ref);
        }

        for (int lowres = 1; lowres <= 3; ++lowres) {
            if ((640 >> lowres) < cw || (480 >> lowres) < ch) break;
            auto dec = MjpegDecoder::create(640, 480, lowres);
            auto s = scaler(640 >> lowres, 480 >> lowres, AV_PIX_FMT_YUVJ422P, cell, SWS_BILINEAR);
            const double ms =
                per_frame_ms([&] { scale_frame(s.get(), dec->decode(jpeg), cell); }, kFrames);
            char name[40];
            std::snprintf(name, sizeof name, "lowres %d (%dx%d)", lowres, 640 >> lowres,
                          480 >> lowres);
            report(grid, name, ms, cell, ref);
        }

        for (int n = 8; n >= 1; --n) {
            TurboScaled dec(640, 480, n);
            const int sw = dec.width();
            const int sh = dec.height();
            if (sw < cw || sh < ch) break;
            auto s = scaler(sw, sh, AV_PIX_FMT_BGRA, cell, SWS_BILINEAR);
            const double ms = per_frame_ms(
                [&] {
                    dec.decode(jpeg);
                    const std::uint8_t *src[4] = {dec.pixels()};
                    const int src_stride[4] = {dec.stride()};
                    std::uint8_t *dst[4] = {cell.pixels.data()};
                    const int dst_stride[4] = {cell.stride()};
                    sws_scale(s.get(), src, src_stride, 0, sh, dst, dst_stride);
                },
                kFrames);
            char name[40];
            std::snprintf(name, sizeof name, "turbo %d/8 (%dx%d)", n, sw, sh);
            report(grid, name, ms, cell, ref);
        }

        std::printf("%-5s %-28s %7.3f ms/frame\n", grid, "full decode alone",
                    per_frame_ms([&] { full->decode(jpeg); }, kFrames));
        for (int n = 8; n >= 1; --n) {
            for (bool fast : {false, true}) {
                if (fast && n != 8) continue;  // the flag only changes the full-size transform
                auto dec = ScaledJpegDecoder::create(640, 480, n, fast);
                const ScaledJpegDecoder::Picture *p = dec->decode(jpeg);
                if (!p || p->width < cw || p->height < ch) break;
                char name[40];
                std::snprintf(name, sizeof name, "yuv %d/8%s decode alone", n, fast ? " fast" : "");
                std::printf("%-5s %-28s %7.3f ms/frame\n", grid, name,
                            per_frame_ms([&] { dec->decode(jpeg); }, kFrames));
                // The scaler alone, by filter; decode alone + scale alone = the whole way.
                const std::pair<int, const char *> filters[] = {
                    {SWS_BILINEAR, "bilinear"},
                    {SWS_FAST_BILINEAR, "fast bilinear"},
                    {SWS_POINT, "point"},
                    {SWS_AREA, "area"},
                    {SWS_BILINEAR | SWS_ACCURATE_RND, "bilinear accurate"}};
                for (auto [flags, flag_name] : filters) {
                    if (fast && flags != SWS_BILINEAR) continue;
                    auto s = scaler(p->width, p->height, p->format, cell, flags);
                    const double ms = per_frame_ms(
                        [&] {
                            std::uint8_t *dst[4] = {cell.pixels.data()};
                            const int dst_stride[4] = {cell.stride()};
                            sws_scale(s.get(), p->planes, p->strides, 0, p->height, dst,
                                      dst_stride);
                        },
                        kFrames);
                    std::snprintf(name, sizeof name, "yuv %d/8%s, %s alone", n, fast ? " fast" : "",
                                  flag_name);
                    report(grid, name, ms, cell, ref);
                }
            }
        }

        LiveRenderer renderer(1920, 1080);
        renderer.set_grid(d);
        renderer.set_caption_enabled(false);
        WindowPicture picture;
        const double ms = per_frame_ms(
            [&] {
                renderer.decode_frame(picture, jpeg, 0);
                renderer.draw_frame(picture, 0, {}, {});
            },
            kFrames);
        const QImage out = renderer.composition();
        for (int y = 0; y < ch; ++y) {
            std::memcpy(cell.pixels.data() + static_cast<std::size_t>(y) * cell.stride(),
                        out.constScanLine(y + 2) + 2 * 4, static_cast<std::size_t>(cw) * 4);
        }
        char name[40];
        std::snprintf(name, sizeof name, "product (lowres %d)", picture.decoded_lowres());
        report(grid, name, ms, cell, ref);
    }
    return 0;
}
