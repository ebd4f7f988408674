// The ".map" file: a 24-byte header, the drawn items as 544-byte records in drawing order, and the
// map picture as one complete JPEG image. All integers are 32-bit little-endian.
//
// Reading never trusts the file: every count and length is checked against the file's size in 64
// bits before anything is read or allocated, and a map is handed over only when it was read
// completely. Writing goes to a temporary file beside the target, every write checked, which then
// replaces the target, so a failed save leaves the old file as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace camvoro::emap {

inline constexpr std::size_t kHeaderSize = 24;
inline constexpr std::size_t kItemSize = 544;
inline constexpr std::size_t kTextUnits = 256;  // UTF-16 units of the text field
inline constexpr int kMaxTextLength = 255;      // characters before the terminating zero
inline constexpr char kMagic[] = "IPCAMMAP V1.1";
inline constexpr int kMaxMapSide = 8192;

// Item kinds.
inline constexpr std::int32_t kLine = 10;
inline constexpr std::int32_t kRectangle = 11;
inline constexpr std::int32_t kEllipse = 13;
inline constexpr std::int32_t kCameraMark = 14;
inline constexpr std::int32_t kText = 15;

// One drawn item. Every field of the record is kept as read, so an item of a kind we do not know
// is written back unchanged.
struct MapItem {
    std::int32_t kind = 0;
    std::int32_t style = 0;              // line style 0-5; for text the number of characters drawn
    std::int32_t width = 1;              // pen width in pixels
    std::uint32_t colour = 0xFF000000u;  // ARGB
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::int32_t x2 = 0;
    std::int32_t y2 = 0;
    std::array<std::uint16_t, kTextUnits> text{};  // UTF-16, zero-terminated

    bool operator==(const MapItem &) const = default;
};

// A whole map: the items and the picture's JPEG bytes exactly as they are stored.
struct MapFile {
    std::vector<MapItem> items;
    std::vector<std::uint8_t> jpeg;
    int width = 0;  // the picture's size, from its JPEG header
    int height = 0;
};

enum class MapStatus {
    ok,
    open_failed,  // the file cannot be opened or read
    not_map,      // wrong or missing magic
    damaged,      // a count, length, picture size or text that the file cannot hold
    save_failed,  // the file could not be written completely
};

// The message the user is shown for a status ("" for ok).
const char *map_message(MapStatus status);

// Reads a map from the bytes of a file. `out` is replaced only when the result is ok. Bytes after
// the picture are ignored.
MapStatus parse_map(std::span<const std::uint8_t> bytes, MapFile &out);

// The bytes of the file for `map`: header, items in list order, the JPEG bytes unchanged.
std::vector<std::uint8_t> serialise_map(const MapFile &map);

// Reads the file at `path`; `out` is replaced only when the result is ok.
MapStatus open_map(const std::string &path, MapFile &out);

// Writes `map` to `path` through a temporary file in the same folder that then replaces `path`.
// On failure the temporary file is removed and `path` is untouched.
MapStatus save_map(const std::string &path, const MapFile &map);

}  // namespace camvoro::emap
