#pragma once

// Pixel checks for the live-view tests: colours within a tolerance per channel.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>

namespace camvoro::live::testing {

inline bool near_colour(QRgb pixel, QColor want, int tolerance) {
    return std::abs(qRed(pixel) - want.red()) <= tolerance &&
           std::abs(qGreen(pixel) - want.green()) <= tolerance &&
           std::abs(qBlue(pixel) - want.blue()) <= tolerance;
}

// Every pixel of r (edges included) is near `want`; the first one that is not is named.
inline ::testing::AssertionResult region_near(const QImage &image, const QRect &r, QColor want,
                                              int tolerance) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!near_colour(image.pixel(x, y), want, tolerance)) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") is " << std::hex << image.pixel(x, y)
                       << ", want " << want.rgb();
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace camvoro::live::testing
