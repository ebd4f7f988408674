/*
 * Checks jpeg_size, which reads a picture's width and height from a JPEG's headers. Real pictures
 * from the fixtures must give back their sizes. Hand-built byte runs, SOI followed by chosen
 * segments, cover segments to skip, frame headers to read and inputs to refuse with an empty
 * result. Every prefix of a real picture must give either nothing or the right size.
 */
#include "live/jpeg_size.h"

#include <gtest/gtest.h>

#include "jpeg_fixtures.h"

namespace camvoro::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(JpegSize, ReadsTheSizeOfEncodedPictures) {
    // Includes a one-pixel picture and odd sides such as 17 × 9.
    for (auto [w, h] : {std::pair{640, 480}, {320, 240}, {17, 9}, {1, 1}}) {
        const auto size = jpeg_size(testing::solid_jpeg(w, h, Qt::red));
        ASSERT_TRUE(size) << w << "x" << h;
        EXPECT_EQ(size->width, w);
        EXPECT_EQ(size->height, h);
    }
}

// SOI, then the given segments.
Bytes jpeg_with(std::initializer_list<Bytes> segments) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes &s : segments) out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Marker, big-endian length, precision 8, height, width and three components, zero-padded to 2 +
// length bytes but never under 10, so a short length field can be paired with complete fields.
// Width 640 is written as 0x02, 0x80.
Bytes sof(std::uint8_t marker, int width, int height, int length = 17) {
    Bytes s{0xFF,
            marker,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            8,
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            3};
    s.resize(2 + static_cast<std::size_t>(std::max(length, 8)), 0);
    return s;
}

const Bytes kApp0{0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
const Bytes kDht{0xFF, 0xC4, 0x00, 0x03, 0x00};

TEST(JpegSize, HeaderTable) {
    struct Case {
        const char *name;
        Bytes bytes;
        int width;  // 0: no size
        int height;
    };
    // Sized cases skip APP0 and DHT segments and 0xFF fill, read a progressive header and take a
    // side of exactly kMaxPictureSide. In the past-the-end case the length field claims 0x4000
    // bytes while two follow.
    const Case cases[] = {
        {"baseline after APP0", jpeg_with({kApp0, sof(0xC0, 640, 480)}), 640, 480},
        {"progressive", jpeg_with({sof(0xC2, 320, 240)}), 320, 240},
        {"DHT is not a frame header", jpeg_with({kDht, sof(0xC1, 8, 8)}), 8, 8},
        {"fill bytes before a marker", jpeg_with({Bytes{0xFF, 0xFF}, sof(0xC0, 16, 16)}), 16, 16},
        {"largest accepted side", jpeg_with({sof(0xC0, kMaxPictureSide, 1)}), kMaxPictureSide, 1},
        {"empty", Bytes{}, 0, 0},
        {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, 0, 0},
        {"SOI only", Bytes{0xFF, 0xD8}, 0, 0},
        {"zero width", jpeg_with({sof(0xC0, 0, 480)}), 0, 0},
        {"zero height", jpeg_with({sof(0xC0, 640, 0)}), 0, 0},
        {"side too large", jpeg_with({sof(0xC0, kMaxPictureSide + 1, 480)}), 0, 0},
        {"segment runs past the end", jpeg_with({Bytes{0xFF, 0xE0, 0x40, 0x00, 1, 2}}), 0, 0},
        {"frame header cut short", jpeg_with({Bytes{0xFF, 0xC0, 0x00, 0x11, 8, 1}}), 0, 0},
        {"frame header too short for a size", jpeg_with({sof(0xC0, 640, 480, 5)}), 0, 0},
        {"segment length below 2", jpeg_with({Bytes{0xFF, 0xE0, 0x00, 0x01, 0, 0}}), 0, 0},
        {"scan before any frame header", jpeg_with({Bytes{0xFF, 0xDA, 0x00, 0x02, 0, 0}}), 0, 0},
        {"garbage instead of a marker", jpeg_with({Bytes{0x12, 0x34, 0x56, 0x78}}), 0, 0},
    };
    for (const Case &c : cases) {
        const auto size = jpeg_size(c.bytes);
        if (c.width == 0) {
            EXPECT_FALSE(size) << c.name;
        } else {
            ASSERT_TRUE(size) << c.name;
            EXPECT_EQ(size->width, c.width) << c.name;
            EXPECT_EQ(size->height, c.height) << c.name;
        }
    }
}

TEST(JpegSize, EveryPrefixOfARealPictureIsSafe) {
    const Bytes jpeg = testing::busy_jpeg(64, 48);
    // Cuts at every length below 700 bytes, or the whole file if shorter; each cut must give
    // nothing or the true size and never read past the span.
    for (std::size_t n = 0; n < 700 && n < jpeg.size(); ++n) {
        const auto size = jpeg_size(std::span(jpeg.data(), n));
        if (size) {
            EXPECT_EQ(size->width, 64);
            EXPECT_EQ(size->height, 48);
        }
    }
}

}  // namespace
}  // namespace camvoro::live
