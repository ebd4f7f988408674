/*
 * Tests the live window decoding: choose_lowres picks a reduced JPEG decode level for a window's
 * target size and the level already in use, and WindowPicture decodes frames into buffers sized
 * for each picture and reports the level it used. The table test fixes the level choices,
 * including a margin that stops a level from flapping. The picture tests feed changing sizes and
 * damaged frames, and require every good frame that follows to decode.
 */
#include "live/window_picture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "jpeg_fixtures.h"

namespace camvoro::live {
namespace {

// The expected values treat level n as the 640x480 picture halved n times and take the largest
// level up to 3 that still covers the target, so 320x240 gives 1 and 321x240 gives 0. A current of
// -1 means no level is in use. Otherwise a move to a smaller level needs the target to fall below
// it by a margin, so 300x220 stays at 0 but gets 1 from -1, while a move to a larger level happens
// at once.
TEST(ChooseLowres, Table) {
    const JpegSize vga{640, 480};
    struct Case {
        const char *name;
        QSize target;
        int current;
        int expected;
    };
    const Case cases[] = {
        {"cell of an 8x8 grid on 1920x1080", {236, 131}, -1, 1},
        {"8x8 grid after full size", {236, 131}, 0, 1},
        {"cell of a 4x4 grid on 1920x1080", {476, 266}, -1, 0},
        {"one window on 1920x1080 after a small cell", {1916, 1076}, 1, 0},
        {"exactly half", {320, 240}, -1, 1},
        {"one pixel over half", {321, 240}, -1, 0},
        {"one pixel over half while at half", {321, 240}, 1, 0},
        {"empty target", {0, 0}, 2, 0},
        {"tiny cell", {10, 10}, -1, 3},
        {"stays large within the margin", {300, 220}, 0, 0},
        {"same target without a level in use", {300, 220}, -1, 1},
        {"stays at a quarter within the margin", {75, 55}, 2, 2},
        {"goes down beyond the margin", {70, 50}, 2, 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(choose_lowres(vga, c.target, c.current), c.expected) << c.name;
    }
}

TEST(WindowPicture, SizeChangeRebuildsDecoderAndBuffers) {
    testing::ensure_app();
    struct Step {
        int width;
        int height;
        QColor colour;
    };
    // Larger after smaller: buffers made for the old size would overflow.
    const Step steps[] = {{320, 240, Qt::red},
                          {640, 480, Qt::blue},
                          {320, 240, Qt::green},
                          {320, 480, Qt::red},
                          {640, 480, Qt::white}};
    for (QSize target : {QSize(600, 400), QSize(120, 90)}) {  // full-size and reduced decode
        WindowPicture picture;
        for (const Step &s : steps) {
            ASSERT_TRUE(picture.decode(testing::solid_jpeg(s.width, s.height, s.colour), target));
            EXPECT_EQ(picture.width(), s.width);
            EXPECT_EQ(picture.height(), s.height);
            // With these pictures only the 120x90 target is narrow enough for a reduced level; at
            // 600x400 even 320x240 decodes at full size.
            EXPECT_EQ(picture.decoded_lowres() > 0, target.width() < 200);
        }
        picture.reset();
        EXPECT_EQ(picture.width(), 0);
        EXPECT_FALSE(picture.has_picture());
    }
}

TEST(WindowPicture, BrokenFramesAreDroppedAndTheNextGoodOneDecodes) {
    testing::ensure_app();
    const auto good = testing::busy_jpeg(640, 480);
    std::vector<std::vector<std::uint8_t>> broken;
    for (std::size_t n : {std::size_t{0}, std::size_t{2}, std::size_t{100}, std::size_t{600}}) {
        broken.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    }
    // Header claims another size than the scan holds.
    auto lying = good;
    // Starts past the two-byte start marker and stops while the bytes after an FF C0
    // start-of-frame marker still lie inside the buffer.
    for (std::size_t i = 2; i + 9 < lying.size(); ++i) {
        if (lying[i] == 0xFF && lying[i + 1] == 0xC0) {
            lying[i + 5] = 0x10;  // height 4096 + 480 low byte
            break;
        }
    }
    broken.push_back(lying);
    // Entropy data overwritten with noise.
    auto noisy = good;
    std::mt19937 rng(7);
    // The fixed seed makes the noise the same on each run, and the last two bytes are left
    // untouched.
    for (std::size_t i = noisy.size() / 2; i < noisy.size() - 2; ++i) {
        noisy[i] = static_cast<std::uint8_t>(rng());
    }
    broken.push_back(noisy);

    for (QSize target : {QSize(600, 400), QSize(150, 100)}) {
        WindowPicture picture;
        for (std::size_t i = 0; i < broken.size(); ++i) {
            picture.decode(broken[i], target);  // may or may not give a picture; must not crash
            // The good frame right after each broken one must decode at full width, so no broken
            // frame may leave the picture unable to decode.
            ASSERT_TRUE(picture.decode(good, target)) << "after broken frame " << i;
            EXPECT_EQ(picture.width(), 640);
        }
    }
}

}  // namespace
}  // namespace camvoro::live
