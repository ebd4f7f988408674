/*
 * Builds JPEG test pictures in memory with TurboJPEG and provides the one offscreen QApplication
 * the live-view tests share. encode_bgra is the single encoder. solid_jpeg and busy_jpeg each fill
 * a BGRA buffer for it, one with a flat colour, the other with a patterned, noisy picture that
 * compresses like a camera frame.
 */
#pragma once

// JPEG pictures made with libjpeg-turbo for the live-view tests.

#include <turbojpeg.h>

#include <QApplication>
#include <QColor>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

namespace camvoro::live::testing {

inline std::vector<std::uint8_t> encode_bgra(const std::vector<std::uint8_t> &bgra, int width,
                                             int height, int subsampling = TJSAMP_422,
                                             int quality = 90) {
    // The buffer tjCompress2 allocates is copied into the vector and freed whatever the result; a
    // failure leaves jpeg empty and throws, so callers never get an empty picture.
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Pitch is width × 4 bytes: rows of BGRA pixels with no padding.
    const int rc = tjCompress2(h, bgra.data(), width, width * 4, height, TJPF_BGRA, &out, &size,
                               subsampling, quality, 0);
    std::vector<std::uint8_t> jpeg;
    if (rc == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(h);
    if (jpeg.empty()) throw std::runtime_error("tjCompress2 failed");
    return jpeg;
}

inline std::vector<std::uint8_t> solid_jpeg(int width, int height, QColor colour) {
    // The size is computed in size_t so that width × height × 4 is not done in int.
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = static_cast<std::uint8_t>(colour.blue());
        bgra[i + 1] = static_cast<std::uint8_t>(colour.green());
        bgra[i + 2] = static_cast<std::uint8_t>(colour.red());
        bgra[i + 3] = 255;
    }
    return encode_bgra(bgra, width, height);
}

// A camera-like picture: gradients, blocks and sensor noise; 4:2:2 at quality 80.
inline std::vector<std::uint8_t> busy_jpeg(int width, int height, unsigned seed = 1,
                                           double noise_deviation = 6.0) {
    // The same seed gives the same picture on every run.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, noise_deviation);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A checkerboard of 40 × 30 pixel blocks: x 45, y 10 gives 1 + 0 = 1, odd, so that
            // pixel lies outside a block.
            const bool block = ((x / 40) + (y / 30)) % 2 == 0;
            const double base[3] = {block ? 60.0 + y * 0.3 : 180.0 - x * 0.1, 90.0 + (x ^ y) % 64,
                                    block ? 200.0 - y * 0.2 : 50.0 + x * 0.2};
            for (int c = 0; c < 3; ++c) {
                // Noise is added per channel and clamped to 0..255 before the byte cast.
                const double v = base[c] + noise(rng);
                bgra[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
                    static_cast<std::uint8_t>(v < 0     ? 0
                                              : v > 255 ? 255
                                                        : v);
            }
            bgra[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = 255;
        }
    }
    return encode_bgra(bgra, width, height, TJSAMP_422, 80);
}

// One QApplication on the offscreen platform for the whole test program.
inline void ensure_app() {
    static int argc = 1;
    static char name[] = "live_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        // An overwrite flag of 0 keeps a platform already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
}

}  // namespace camvoro::live::testing
