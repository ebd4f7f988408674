/*
 * Renders the moving test picture and flat-colour frames into a packed RGB canvas, flips or
 * mirrors it in place, and compresses it to JPEG through a TurboJPEG handle owned by Compressor.
 * test_picture_cycle renders each of the kPictureCycleFrames frames with render, flips it and
 * encodes it, then keeps the finished cycle in a process-wide map keyed by width, height and the
 * flip and mirror bits. One mutex is held for the whole build, so concurrent first callers for the
 * same size wait and then share one encoding. A failed encoder or frame returns an empty cycle and
 * leaves the cache entry empty, so the next call tries again; solid_colour_frame is never cached.
 */
#include "test_picture.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>
#include <tuple>
#include <utility>

namespace camvoro::camsim {
namespace {

constexpr int kQuality = 80;

// Owns a TurboJPEG compressor handle.
class Compressor {
  public:
    // tjInitCompress may give null; valid() lets callers give up before any encoding is tried.
    Compressor() : handle_(tjInitCompress()) {}
    ~Compressor() {
        if (handle_ != nullptr) tjDestroy(handle_);
    }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;

    bool valid() const { return handle_ != nullptr; }

    // Baseline JPEG of a packed RGB image, 2x1 luma sampling.
    Jpeg encode(const std::vector<uint8_t> &rgb, int width, int height) {
        unsigned char *out = nullptr;
        unsigned long size = 0;
        // Pitch 0 lets TurboJPEG take width * 3 as the row length. On failure the result stays an
        // empty pointer, and tjFree runs either way because TurboJPEG allocated the output buffer.
        int rc = tjCompress2(handle_, rgb.data(), width, 0, height, TJPF_RGB, &out, &size,
                             TJSAMP_422, kQuality, 0);
        Jpeg result;
        if (rc == 0 && out != nullptr)
            result = std::make_shared<std::vector<uint8_t>>(out, out + size);
        tjFree(out);
        return result;
    }

  private:
    tjhandle handle_;
};

struct Canvas {
    int width;
    int height;
    std::vector<uint8_t> rgb;

    // Pixels start black, three bytes each, rows one after another.
    Canvas(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}

    void put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        // Clips silently, so shapes that reach past an edge, such as the ball or the clock, need
        // no bounds checks of their own.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    void fill_rect(int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) put(x, y, r, g, b);
    }
};

// 3x5 digits, one row per 3 bits, top row first.
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9,
                                  0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// Bit 14 - row * 3 - col of the glyph is the pixel at that row and column; each set bit becomes a
// white square of scale by scale pixels. digit must be 0 to 9.
void draw_digit(Canvas &c, int digit, int x0, int y0, int scale) {
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
            if (kDigits[digit] & (1 << (14 - row * 3 - col)))
                c.fill_rect(x0 + col * scale, y0 + row * scale, scale, scale, 255, 255, 255);
}

// Draws the lowest digit rightmost, glyphs 4 * scale apart (three columns and a gap), with leading
// zeros: value 7 with 2 digits draws 0 at x0, then 7 at x0 + 4 * scale.
void draw_number(Canvas &c, int value, int digits, int x0, int y0, int scale) {
    for (int i = digits - 1; i >= 0; --i) {
        draw_digit(c, value % 10, x0 + i * 4 * scale, y0, scale);
        value /= 10;
    }
}

// A 360-point circle, twelve 3x3 hour dots 4 pixels inside it, and a red hand at turn of a full
// circle; the -pi/2 starts it at the top, and since y grows downward it moves clockwise, pointing
// right at turn 0.25.
void draw_clock(Canvas &c, int cx, int cy, int radius, double turn) {
    for (int a = 0; a < 360; ++a) {
        double t = a * std::numbers::pi / 180.0;
        c.put(cx + static_cast<int>(std::lround(radius * std::cos(t))),
              cy + static_cast<int>(std::lround(radius * std::sin(t))), 255, 255, 255);
    }
    for (int h = 0; h < 12; ++h) {
        double t = h * std::numbers::pi / 6.0;
        int x = cx + static_cast<int>(std::lround((radius - 4) * std::cos(t)));
        int y = cy + static_cast<int>(std::lround((radius - 4) * std::sin(t)));
        c.fill_rect(x - 1, y - 1, 3, 3, 255, 255, 255);
    }
    double t = 2.0 * std::numbers::pi * turn - std::numbers::pi / 2.0;
    for (int r = 0; r < radius - 6; ++r)
        c.fill_rect(cx + static_cast<int>(std::lround(r * std::cos(t))),
                    cy + static_cast<int>(std::lround(r * std::sin(t))), 2, 2, 255, 64, 64);
}

uint8_t clamp_byte(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Frame index of a cycle of count frames.
std::vector<uint8_t> render(int width, int height, int index, int count) {
    Canvas c(width, height);
    const double phase = static_cast<double>(index) / count;
    // Columns the colour field has slid: width 640, count 32 and frame 1 give 20.
    const int shift = index * width / count;
    // The seed depends only on the frame index and width, so a frame always gets the same noise.
    uint32_t noise = 0x9E3779B9u ^ static_cast<uint32_t>(index * 7919 + width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // One xorshift step per pixel advances the 32-bit noise state.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Light sensor noise, about +-7 levels, the same on the three channels.
            int n = static_cast<int>(noise % 15) - 7;
            // The shifted column wraps, so the gradient scrolls sideways and returns to its start
            // after a full cycle.
            int u = (x + shift) % width;
            int r = 40 + u * 150 / width + n;
            int g = 60 + y * 120 / height + n;
            int b = 140 - u * 60 / width + y * 40 / height + n;
            c.put(x, y, clamp_byte(r), clamp_byte(g), clamp_byte(b));
        }
    }
    // A ball that runs along a sine path once per cycle.
    const int ball = height / 12;
    // The ball runs from x = ball to width - ball; with height 480 it has radius 40 and its centre
    // swings 120 rows around row 240, lowest at phase 0.25.
    const int bx = static_cast<int>(phase * (width - 2 * ball)) + ball;
    const int by =
        height / 2 + static_cast<int>(height / 4 * std::sin(2 * std::numbers::pi * phase));
    for (int y = -ball; y <= ball; ++y)
        for (int x = -ball; x <= ball; ++x)
            if (x * x + y * y <= ball * ball) c.put(bx + x, by + y, 250, 210, 40);
    // The digit scale grows with the width: 2 for widths up to 479, 4 at 640.
    const int scale = std::max(2, width / 160);
    draw_clock(c, width - height / 6 - 8, height / 6 + 8, height / 6, phase);
    // Black patch behind the frame counter so the white digits stay readable over the gradient.
    c.fill_rect(6, 6, 8 * 4 * scale + 4 * scale, 7 * scale, 0, 0, 0);
    draw_number(c, index, 2, 6 + scale, 6 + scale, scale);
    return std::move(c.rgb);
}

// Turns packed RGB upside down (kFlip) and left to right (kMirror) in place.
void flip_picture(std::vector<uint8_t> &rgb, int width, int height, uint8_t flip) {
    // Byte offset of pixel (x, y) in the packed rows.
    const auto at = [width](int x, int y) { return (static_cast<size_t>(y) * width + x) * 3; };
    if (flip & kFlip) {
        // Swaps each row with its mirror row; stopping at height / 2 leaves the middle row of an
        // odd height in place.
        for (int y = 0; y < height / 2; ++y)
            std::swap_ranges(rgb.begin() + static_cast<std::ptrdiff_t>(at(0, y)),
                             rgb.begin() + static_cast<std::ptrdiff_t>(at(0, y + 1)),
                             rgb.begin() + static_cast<std::ptrdiff_t>(at(0, height - 1 - y)));
    }
    if (flip & kMirror) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / 2; ++x)
                for (int c = 0; c < 3; ++c)
                    std::swap(rgb[at(x, y) + c], rgb[at(width - 1 - x, y) + c]);
    }
}

std::mutex cache_lock;
// By width, height and flip bits.
std::map<std::tuple<int, int, int>, std::vector<Jpeg>> cycle_cache;  // guarded by cache_lock

}  // namespace

std::vector<Jpeg> test_picture_cycle(int width, int height, uint8_t flip) {
    std::lock_guard lock(cache_lock);
    // Only the flip and mirror bits form the key, so flip values differing in other bits share a
    // cycle. operator[] inserts an empty entry on first use.
    auto &cycle = cycle_cache[{width, height, flip & (kFlip | kMirror)}];
    // Copies the shared pointers; the JPEG bytes themselves are shared with every caller.
    if (!cycle.empty()) return cycle;
    Compressor compressor;
    if (!compressor.valid()) return {};
    std::vector<Jpeg> frames;
    for (int i = 0; i < kPictureCycleFrames; ++i) {
        std::vector<uint8_t> rgb = render(width, height, i, kPictureCycleFrames);
        flip_picture(rgb, width, height, flip);
        Jpeg jpeg = compressor.encode(rgb, width, height);
        if (!jpeg) return {};
        frames.push_back(std::move(jpeg));
    }
    // Stored only after every frame has encoded, so the cache never holds a partial cycle.
    cycle = frames;
    return frames;
}

Jpeg solid_colour_frame(int width, int height, uint32_t rgb, bool corner_mark, uint8_t flip) {
    Canvas c(width, height);
    // 0xRRGGBB: bits 16 to 23 are red, 8 to 15 green, 0 to 7 blue.
    c.fill_rect(0, 0, width, height, static_cast<uint8_t>(rgb >> 16),
                static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    // The mark is drawn before the flip, so the flip moves the white quarter to the corner it
    // turns the top-left into.
    if (corner_mark) c.fill_rect(0, 0, width / 2, height / 2, 255, 255, 255);
    flip_picture(c.rgb, width, height, flip);
    Compressor compressor;
    if (!compressor.valid()) return {};
    return compressor.encode(c.rgb, width, height);
}

}  // namespace camvoro::camsim
