/*
 * Checks the map file format end to end: serialise_map writes a header of kHeaderSize bytes, then
 * kItemSize bytes per item, then the JPEG, and parse_map, open_map and save_map read and write
 * that layout. The written bytes are checked field by field, and opening then saving must give
 * identical bytes, even with an item kind the editor does not make. Damaged or foreign files must
 * be refused with their own status while the map handed in is left untouched. A failed save must
 * leave the target as it was and no temporary file behind. Each test works in its own temporary
 * folder.
 */
#include "emap/map_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "emap/map_items.h"
#include "map_fixtures.h"

namespace camvoro::emap {
namespace {

using testing::make_item;
using testing::mark_item;
using testing::read_bytes;
using testing::solid_jpeg;
using testing::text_item;
using testing::write_bytes;

using testing::u32_at;

// Each test gets a folder named from the process id and the test's name; TearDown removes it with
// everything in it.
class MapFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("emap_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char *name) const { return (dir_ / name).string(); }

    // A map with one item of every kind the editor makes and one it does not know.
    static MapFile sample() {
        // A sixth item of kind 99 is added, with a negative corner, width 1000 and style 42, so
        // that fields outside what the editor makes are shown to be stored and read back
        // unchanged.
        MapFile map = testing::five_kinds();
        MapItem odd = make_item(99, -5, -6, 70000, 8, 0x80ABCDEFu, 1000, 42);
        odd.text[0] = 0x4142;
        odd.text[255] = 0xFFFF;  // no terminating zero: not a text kind, kept as it is
        map.items.push_back(odd);
        return map;
    }

    std::filesystem::path dir_;
};

TEST_F(MapFileTest, WrittenBytesFollowTheLayout) {
    const MapFile map = sample();
    const std::vector<std::uint8_t> b = serialise_map(map);
    // Six items here: the five kinds plus the unknown one.
    ASSERT_EQ(b.size(), kHeaderSize + 6 * kItemSize + map.jpeg.size());
    EXPECT_EQ(std::memcmp(b.data(), "IPCAMMAP V1.1\0\0\0", 16), 0);
    // The picture length sits at byte 16 and the item count at byte 20, each as a little-endian
    // 32-bit value.
    EXPECT_EQ(u32_at(b, 16), map.jpeg.size());
    EXPECT_EQ(u32_at(b, 20), 6u);

    struct Expected {
        std::uint32_t kind, style, width, colour, x1, y1, x2, y2;
    };
    // Each record starts with eight 32-bit fields in the order kind, style, width, colour, x1, y1,
    // x2, y2, which is not make_item's argument order: the line built with (..., 3, 2) is written
    // with style 2 and width 3. Negative coordinates appear as their two's-complement values.
    const Expected expected[] = {
        {10, 2, 3, 0xFFFF0000u, 1, 2, 30, 20},
        {11, 1, 5, 0xFF00FF00u, 4, 5, 14, 15},
        {13, 5, 7, 0xFF0000FFu, 6, 7, 26, 17},
        {14, 0, 1, 0xFF000000u, 10, 11, 42, 43},
        {15, 4, 1, 0xFF123456u, 3, 4, 35, 20},
        {99, 42, 1000, 0x80ABCDEFu, std::uint32_t(-5), std::uint32_t(-6), 70000, 8},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const std::size_t at = kHeaderSize + i * kItemSize;
        const Expected &e = expected[i];
        const std::uint32_t fields[] = {e.kind, e.style, e.width, e.colour, e.x1, e.y1, e.x2, e.y2};
        for (std::size_t f = 0; f < 8; ++f) EXPECT_EQ(u32_at(b, at + 4 * f), fields[f]) << f;
    }
    // Texts are UTF-16LE, zero-filled; shapes have zeros there.
    const std::size_t mark_text = kHeaderSize + 3 * kItemSize + 32;
    const char host[] = "192.168.1.20";
    for (std::size_t i = 0; i < sizeof host; ++i) {
        EXPECT_EQ(b[mark_text + 2 * i], static_cast<std::uint8_t>(host[i]));
        EXPECT_EQ(b[mark_text + 2 * i + 1], 0);
    }
    // Item 0 is a line, so its text area, from byte 32 to the end of the record, must be all
    // zeros.
    for (std::size_t i = 32; i < kItemSize; ++i) EXPECT_EQ(b[kHeaderSize + i], 0) << i;
    // The picture comes last, byte for byte.
    EXPECT_TRUE(
        std::equal(map.jpeg.begin(), map.jpeg.end(), b.end() - std::ptrdiff_t(map.jpeg.size())));
}

TEST_F(MapFileTest, MapWithoutItemsIsHeaderThenPicture) {
    MapFile map;
    map.jpeg = solid_jpeg(8, 8);
    const auto b = serialise_map(map);
    ASSERT_EQ(b.size(), kHeaderSize + map.jpeg.size());
    EXPECT_EQ(u32_at(b, 20), 0u);
    EXPECT_TRUE(std::equal(map.jpeg.begin(), map.jpeg.end(), b.begin() + kHeaderSize));
}

TEST_F(MapFileTest, TextIsCutAt255CharactersAndKeepsItsZero) {
    MapItem item = make_item(kText, 0, 0, 0, 0);
    set_item_text(item, std::u16string(300, u'x'));
    EXPECT_EQ(item_text(item).size(), 255u);
    EXPECT_EQ(item.text[255], 0);
    // Style is set to the kept length, 255, so the record is consistent and parse_map accepts it.
    item.style = 255;
    MapFile map;
    map.jpeg = solid_jpeg(8, 8);
    map.items.push_back(item);
    const auto b = serialise_map(map);
    // The last kept character is UTF-16 unit 254, at byte 32 + 508 of the record; unit 255 stays
    // zero.
    EXPECT_EQ(b[kHeaderSize + 32 + 2 * 254], 'x');
    EXPECT_EQ(b[kHeaderSize + 32 + 2 * 255], 0);
    MapFile back;
    ASSERT_EQ(parse_map(b, back), MapStatus::ok);
    EXPECT_EQ(back.items, map.items);
}

TEST_F(MapFileTest, OpenThenSaveGivesTheSameBytes) {
    const MapFile map = sample();
    ASSERT_EQ(save_map(path("a.map"), map), MapStatus::ok);
    const auto first = read_bytes(path("a.map"));
    MapFile opened;
    ASSERT_EQ(open_map(path("a.map"), opened), MapStatus::ok);
    EXPECT_EQ(opened.items, map.items);  // the unknown kind too
    EXPECT_EQ(opened.jpeg, map.jpeg);
    // The opened map also reports the picture's own size, 40x30 for sample's JPEG.
    EXPECT_EQ(opened.width, 40);
    EXPECT_EQ(opened.height, 30);
    ASSERT_EQ(save_map(path("b.map"), opened), MapStatus::ok);
    EXPECT_EQ(read_bytes(path("b.map")), first);
    // Nothing but the two maps is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 2);
}

TEST_F(MapFileTest, MagicIsMatchedWithoutCaseAndTrailingBytesAreIgnored) {
    auto b = serialise_map(sample());
    // Only the 13 letters of the magic are lowered; the zero bytes after them stay.
    std::memcpy(b.data(), "ipcammap v1.1", 13);
    b.insert(b.end(), {1, 2, 3, 4, 5});
    write_bytes(path("lower.map"), b);
    MapFile out;
    ASSERT_EQ(open_map(path("lower.map"), out), MapStatus::ok);
    EXPECT_EQ(out.items, sample().items);
    EXPECT_EQ(out.jpeg, sample().jpeg);
}

// Every damaged file is refused with its message, and the map handed in stays as it was.
TEST_F(MapFileTest, DamagedFilesAreRefusedAndTheCurrentMapIsKept) {
    // Cut to two items so that current differs from sample, and any partial read into it would
    // show up.
    MapFile current = sample();
    current.items.resize(2);
    const MapFile before = current;
    for (const testing::DamagedCase &c : testing::damaged_files(serialise_map(sample()))) {
        SCOPED_TRACE(c.name);
        // The in-memory parser and the file reader must both return the case's status.
        EXPECT_EQ(parse_map(c.bytes, current), c.status);
        write_bytes(path("bad.map"), c.bytes);
        EXPECT_EQ(open_map(path("bad.map"), current), c.status);
        EXPECT_EQ(current.items, before.items);
        EXPECT_EQ(current.jpeg, before.jpeg);
    }
    EXPECT_STREQ(map_message(MapStatus::damaged), "Map file is damaged !");
    EXPECT_STREQ(map_message(MapStatus::not_map), "It's not our map file !");
    // A file that is not there is open_failed, not damaged.
    EXPECT_EQ(open_map(path("missing.map"), current), MapStatus::open_failed);
    EXPECT_STREQ(map_message(MapStatus::open_failed), "Open faild");
}

TEST_F(MapFileTest, FailedSaveLeavesTheTargetAndNoTemporaryFile) {
    // The target's folder does not exist.
    EXPECT_EQ(save_map(path("nowhere/a.map"), sample()), MapStatus::save_failed);
    // The target is a folder that cannot be replaced by a file.
    std::filesystem::create_directories(dir_ / "taken.map" / "inside");
    // A folder with a child in it cannot be replaced by the file, so the save fails and the folder
    // survives.
    EXPECT_EQ(save_map(path("taken.map"), sample()), MapStatus::save_failed);
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken.map" / "inside"));
    // Only taken.map is left in the folder: neither failed save left a temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
    EXPECT_STREQ(map_message(MapStatus::save_failed), "Save failed !");
}

}  // namespace
}  // namespace camvoro::emap
