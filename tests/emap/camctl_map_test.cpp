// camctl map info and render on map files written by the map writer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <string>

#include "emap/map_file.h"
#include "map_fixtures.h"

namespace camvoro::emap {
namespace {

using testing::make_item;
using testing::mark_item;
using testing::solid_jpeg;
using testing::text_item;

// Exit code of the run, or -1 when popen failed or the process did not exit normally (for example,
// killed by a signal).
struct ProgramRun {
    int status = -1;
    std::string output;  // stdout and stderr
};

ProgramRun camctl(const std::string &args) {
    ProgramRun run;
    // "2>&1" merges stderr into the captured text, so error messages can be compared with the
    // exact output.
    const std::string command = std::string(CAMCTL_PROGRAM) + " " + args + " 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    // WEXITSTATUS is meaningful only after a normal exit, hence the WIFEXITED check.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class CamctlMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory name combines the process id and the test name, so concurrent runs and
        // separate tests never share files.
        dir_ = std::filesystem::temp_directory_path() /
               ("camctl_map_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        MapFile map;
        map.jpeg = solid_jpeg(96, 64);
        map.width = 96;
        map.height = 64;
        map.items.push_back(make_item(kRectangle, 5, 5, 20, 15, 0xFFFF0000u, 1, 0));
        map.items.push_back(make_item(kLine, 2, 40, 60, 40, 0xFF00FF00u, 3, 0));
        map.items.push_back(mark_item(30, 10, "10.0.0.7", 24, 24));
        map.items.push_back(mark_item(60, 10, "cam-B", 24, 24));
        map.items.push_back(text_item(4, 48, u"Gate 1", 0xFF0000FFu));
        // An item of kind 77 carries arbitrary values, so the output shows how a kind the tool has
        // no name for is printed.
        map.items.push_back(make_item(77, 1, 2, 3, 4, 0x01020304u, 5, 6));
        ASSERT_EQ(save_map(path("site.map"), map), MapStatus::ok);
        // The size is kept because the "map" header line of the info output prints the JPEG byte
        // count.
        jpeg_bytes_ = map.jpeg.size();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char *name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
    std::size_t jpeg_bytes_ = 0;
};

TEST_F(CamctlMapTest, InfoPrintsHeaderAndItemsInFileOrder) {
    const ProgramRun run = camctl("map info " + path("site.map"));
    EXPECT_EQ(run.status, 0);
    // The header is width, height, item count and JPEG bytes. Each item line gives the kind, then
    // make_item's last two arguments in reverse order, the colour as eight hex digits, four
    // coordinates and any text. For a mark, the second corner is the first plus the size: (30,10)
    // with 24 by 24 gives 54 34. The text item spans (4,48) to (52,64).
    EXPECT_EQ(run.output, "map 96 64 6 " + std::to_string(jpeg_bytes_) +
                              "\n"
                              "item 11 0 1 ffff0000 5 5 20 15 \n"
                              "item 10 0 3 ff00ff00 2 40 60 40 \n"
                              "item 14 0 1 ff000000 30 10 54 34 10.0.0.7\n"
                              "item 14 0 1 ff000000 60 10 84 34 cam-B\n"
                              "item 15 6 1 ff0000ff 4 48 52 64 Gate 1\n"
                              "item 77 6 5 01020304 1 2 3 4 \n");
}

TEST_F(CamctlMapTest, RefusedFilesExitWithTheirMessage) {
    auto bytes = testing::read_bytes(path("site.map"));
    // Dropping the final byte makes the file damaged. other.map also changes the first byte and
    // reports "not our map file", so the signature is checked before the length.
    bytes.resize(bytes.size() - 1);
    testing::write_bytes(path("cut.map"), bytes);
    bytes[0] = 'X';
    testing::write_bytes(path("other.map"), bytes);
    struct Case {
        std::string args, output;
    };
    const Case cases[] = {
        {"map info " + path("cut.map"), "Map file is damaged !\n"},
        {"map info " + path("other.map"), "It's not our map file !\n"},
        {"map info " + path("missing.map"), "Open faild\n"},
        {"map render " + path("cut.map") + " --out " + path("x.png"), "Map file is damaged !\n"},
    };
    for (const Case &c : cases) {
        const ProgramRun run = camctl(c.args);
        EXPECT_EQ(run.status, 1) << c.args;
        EXPECT_EQ(run.output, c.output) << c.args;
    }
    // A refused render must write no output image.
    EXPECT_FALSE(std::filesystem::exists(path("x.png")));
    // A missing --out exits with 2, which keeps it apart from the exit code 1 of a refused file.
    EXPECT_EQ(camctl("map render " + path("site.map")).status, 2);  // no --out
}

// The marks named after --alarm show the alarm (red) half; the others and the shapes as drawn.
TEST_F(CamctlMapTest, RenderDrawsItemsAndAlarmHalves) {
    ASSERT_EQ(camctl("map render " + path("site.map") + " --out " + path("n.png")).status, 0);
    ASSERT_EQ(
        camctl("map render " + path("site.map") + " --out " + path("a.png") + " --alarm 10.0.0.7")
            .status,
        0);
    const QImage normal(QString::fromStdString(path("n.png")));
    const QImage alarm(QString::fromStdString(path("a.png")));
    ASSERT_EQ(normal.size(), QSize(96, 64));
    ASSERT_EQ(alarm.size(), QSize(96, 64));

    // The colour tests use loose thresholds rather than exact values, so pixels blended at edges
    // still count.
    auto is_red = [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; };
    auto is_blue = [](QRgb c) { return qBlue(c) > 120 && qRed(c) < 100; };
    auto is_white = [](QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; };
    // Rectangle outline at x = 5 and x = 20, white inside.
    EXPECT_TRUE(is_red(normal.pixel(5, 10)));
    EXPECT_TRUE(is_red(normal.pixel(20, 10)));
    EXPECT_TRUE(is_white(normal.pixel(12, 10)));
    // The 3-pixel line along y = 40.
    for (int y : {39, 40, 41}) EXPECT_GT(qGreen(normal.pixel(30, y)), 200) << y;
    EXPECT_TRUE(is_white(normal.pixel(30, 43)));
    // Camera body (inside the body, beside the lens) of both marks.
    EXPECT_TRUE(is_blue(normal.pixel(30 + 14, 10 + 8)));
    EXPECT_TRUE(is_blue(normal.pixel(60 + 14, 10 + 8)));
    // Only the mark whose host was named after --alarm shows red; the other mark stays blue.
    EXPECT_TRUE(is_red(alarm.pixel(30 + 14, 10 + 8)));
    EXPECT_TRUE(is_blue(alarm.pixel(60 + 14, 10 + 8)));
    // The text draws dark-blue pixels below its corner and nothing above it.
    int text_pixels = 0;
    // Scans the box (4,48) to (52,64) that the info output gives for the text item.
    for (int y = 48; y < 64; ++y) {
        for (int x = 4; x < 52; ++x) text_pixels += is_blue(normal.pixel(x, y)) ? 1 : 0;
    }
    EXPECT_GT(text_pixels, 10);
    // Host names are matched without regard to case.
    ASSERT_EQ(
        camctl("map render " + path("site.map") + " --out " + path("b.png") + " --alarm CAM-b")
            .status,
        0);
    const QImage b(QString::fromStdString(path("b.png")));
    // "CAM-b" selects the mark stored as "cam-B"; the other mark stays blue.
    EXPECT_TRUE(is_red(b.pixel(60 + 14, 10 + 8)));
    EXPECT_TRUE(is_blue(b.pixel(30 + 14, 10 + 8)));
}

}  // namespace
}  // namespace camvoro::emap
