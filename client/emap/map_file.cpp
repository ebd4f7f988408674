/*
 * Converts between map files and MapFile in memory. Reading goes open_map → parse_map → read_item:
 * open_map reads the header, sizes the rest of the read from the header's count and picture
 * length, and parse_map checks every bound before it builds a MapFile. Writing goes save_map →
 * serialise_map, which lays out the same header and records, then writes them to a fresh temporary
 * file that is synced and renamed over the target. The get_ and put_ helpers make every integer
 * little-endian on any host.
 */
#include "emap/map_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "emap/file_sync.h"
#include "live/jpeg_size.h"

namespace camvoro::emap {

namespace {

// Little-endian: bytes 01 02 00 00 give 513. The caller keeps at + 4 within the span.
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::int32_t get_i32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(get_u32(b, at));
}

// Lowest byte first, so put_u32 and get_u32 round-trip: 513 is pushed as 01 02 00 00.
void put_u32(std::vector<std::uint8_t> &out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_i32(std::vector<std::uint8_t> &out, std::int32_t v) {
    put_u32(out, static_cast<std::uint32_t>(v));
}

// The header's first bytes as a zero-terminated text, compared without regard to case.
bool magic_matches(std::span<const std::uint8_t> header) {
    // The header must hold n + 1 bytes. toupper lets a magic written in lowercase match too.
    const std::size_t n = std::strlen(kMagic);
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(header[i]) != static_cast<unsigned char>(kMagic[i])) return false;
    }
    return header[n] == 0;
}

// Kinds whose text field holds a text.
bool has_text(std::int32_t kind) {
    return kind == kCameraMark || kind == kText;
}

// Reads one record; false when its text breaks the rules of its kind.
bool read_item(std::span<const std::uint8_t> b, MapItem &item) {
    // Record layout: eight 32-bit fields at offsets 0 to 28, then 256 UTF-16 units from offset 32,
    // so 32 + 512 = 544 bytes.
    item.kind = get_i32(b, 0);
    item.style = get_i32(b, 4);
    item.width = get_i32(b, 8);
    item.colour = get_u32(b, 12);
    item.x1 = get_i32(b, 16);
    item.y1 = get_i32(b, 20);
    item.x2 = get_i32(b, 24);
    item.y2 = get_i32(b, 28);
    // length ends as the index of the first zero unit, or -1 if no unit is zero; every unit is
    // still copied, so the record is kept whole.
    int length = -1;
    for (std::size_t i = 0; i < kTextUnits; ++i) {
        item.text[i] = static_cast<std::uint16_t>(b[32 + 2 * i] | b[33 + 2 * i] << 8);
        if (length < 0 && item.text[i] == 0) length = static_cast<int>(i);
    }
    if (!has_text(item.kind)) return true;
    if (length < 0 || length > kMaxTextLength) return false;  // no terminating zero
    // A text item's drawn count cannot exceed its text: with a text of 4 units, style 4 passes and
    // style 5 is damaged.
    if (item.kind == kText && (item.style < 0 || item.style > length)) return false;
    return true;
}

}  // namespace

const char *map_message(MapStatus status) {
    switch (status) {
        case MapStatus::ok:
            return "";
        case MapStatus::open_failed:
            return "Open faild";
        case MapStatus::not_map:
            return "It's not our map file !";
        case MapStatus::damaged:
            return "Map file is damaged !";
        case MapStatus::save_failed:
            return "Save failed !";
    }
    return "";
}

MapStatus parse_map(std::span<const std::uint8_t> bytes, MapFile &out) {
    // A file too short for the magic cannot be ours; one with the magic but no full header is.
    if (bytes.size() < 16 || !magic_matches(bytes.first(16))) return MapStatus::not_map;
    // Header: the magic in bytes 0-15, the picture length at 16, the item count at 20.
    if (bytes.size() < kHeaderSize) return MapStatus::damaged;
    const std::uint64_t image_length = get_u32(bytes, 16);
    const std::int32_t count = get_i32(bytes, 20);
    if (count < 0 || image_length == 0) return MapStatus::damaged;
    // The sum is 64-bit, so no count overflows it: count 2 and picture length 1000 need 24 + 2 *
    // 544 + 1000 = 2112 bytes.
    const std::uint64_t items_end = kHeaderSize + std::uint64_t(count) * kItemSize;
    if (items_end + image_length > bytes.size()) return MapStatus::damaged;

    // Built in a local, so that `out` stays as it was on every failure below.
    MapFile map;
    map.items.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < map.items.size(); ++i) {
        if (!read_item(bytes.subspan(kHeaderSize + i * kItemSize, kItemSize), map.items[i])) {
            return MapStatus::damaged;
        }
    }
    const auto jpeg =
        bytes.subspan(static_cast<std::size_t>(items_end), static_cast<std::size_t>(image_length));
    // The picture's size comes from its own JPEG header, not from the map file.
    const auto size = live::jpeg_size(jpeg);
    if (!size || size->width > kMaxMapSide || size->height > kMaxMapSide) {
        return MapStatus::damaged;
    }
    map.jpeg.assign(jpeg.begin(), jpeg.end());
    map.width = size->width;
    map.height = size->height;
    out = std::move(map);
    return MapStatus::ok;
}

std::vector<std::uint8_t> serialise_map(const MapFile &map) {
    std::vector<std::uint8_t> out;
    out.reserve(kHeaderSize + map.items.size() * kItemSize + map.jpeg.size());
    for (std::size_t i = 0; i < 16; ++i) {
        // The magic padded with zeros to 16 bytes; the zero after it is what magic_matches
        // requires.
        out.push_back(i < std::strlen(kMagic) ? static_cast<std::uint8_t>(kMagic[i]) : 0);
    }
    put_u32(out, static_cast<std::uint32_t>(map.jpeg.size()));
    put_i32(out, static_cast<std::int32_t>(map.items.size()));
    for (const MapItem &item : map.items) {
        put_i32(out, item.kind);
        put_i32(out, item.style);
        put_i32(out, item.width);
        put_u32(out, item.colour);
        put_i32(out, item.x1);
        put_i32(out, item.y1);
        put_i32(out, item.x2);
        put_i32(out, item.y2);
        // All 256 units are written, zeros after the terminator included, so each record stays 544
        // bytes and an item round-trips unchanged.
        for (std::uint16_t unit : item.text) {
            out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            out.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
    }
    out.insert(out.end(), map.jpeg.begin(), map.jpeg.end());
    return out;
}

MapStatus open_map(const std::string &path, MapFile &out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return MapStatus::open_failed;
    // The size is taken first, so that the header's counts can be checked against it before any
    // allocation.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0) return MapStatus::open_failed;
    file.seekg(0, std::ios::beg);

    // The header says how much of the file is needed; nothing beyond that is read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(
        std::min<std::streamoff>(size, static_cast<std::streamoff>(kHeaderSize))));
    if (!file.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()))) {
        return MapStatus::open_failed;
    }
    // A short file, or one without the magic, goes straight to parse_map, which reports it as
    // not_map or damaged.
    if (bytes.size() == kHeaderSize && magic_matches(bytes)) {
        const std::uint64_t image_length = get_u32(bytes, 16);
        const std::int32_t count = get_i32(bytes, 20);
        // Example: count 3 and picture length 5000 need 24 + 3 * 544 + 5000 = 6656 bytes; a
        // 6000-byte file is damaged, and the buffer never grows.
        const std::uint64_t needed =
            kHeaderSize + std::uint64_t(count < 0 ? 0 : count) * kItemSize + image_length;
        if (count < 0 || needed > std::uint64_t(size)) return MapStatus::damaged;
        bytes.resize(static_cast<std::size_t>(needed));
        if (!file.read(reinterpret_cast<char *>(bytes.data() + kHeaderSize),
                       std::streamsize(needed - kHeaderSize))) {
            return MapStatus::open_failed;
        }
    }
    return parse_map(bytes, out);
}

MapStatus save_map(const std::string &path, const MapFile &map) {
    const std::vector<std::uint8_t> bytes = serialise_map(map);
    namespace fs = std::filesystem;
    // A name of our own beside the target, so that the rename stays on one file system.
    std::random_device random;
    std::string temp;
    std::FILE *file = nullptr;
    // Mode "x" fails when the name already exists, so no existing file is overwritten; up to 16
    // random names are tried.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", random());
        temp = path + suffix;
        file = std::fopen(temp.c_str(), "wbx");
    }
    if (!file) return MapStatus::save_failed;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = ok && sync_file(file);  // the data is on the disk before it replaces the old file
    // fclose runs even after a failed write or sync, so the handle is always released.
    ok = std::fclose(file) == 0 && ok;
    std::error_code error;
    if (ok) fs::rename(temp, path, error);
    if (!ok || error) {
        fs::remove(temp, error);
        return MapStatus::save_failed;
    }
    return MapStatus::ok;
}

}  // namespace camvoro::emap
