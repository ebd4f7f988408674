/*
 * Builders shared by the e-map tests: one-colour JPEG pictures made with TurboJPEG, items with
 * chosen corners and styles, text and mark items sized the way the editor sizes them, raw file
 * reads and writes, and little-endian 32-bit access. damaged_files takes the bytes of a good
 * serialised map and returns broken copies, each paired with the status the reader must give. It
 * finds the camera mark and the text at item slots 3 and 4, which is the order five_kinds builds,
 * so the two are used together.
 */
#pragma once

// Map files for the e-map tests: pictures made with libjpeg-turbo and items of every kind.

#include <turbojpeg.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "emap/map_file.h"
#include "emap/map_items.h"

namespace camvoro::emap::testing {

// A picture of one colour (r, g, b), 4:4:4 at high quality so that pixels stay close.
inline std::vector<std::uint8_t> solid_jpeg(int width, int height, std::uint8_t r = 255,
                                            std::uint8_t g = 255, std::uint8_t b = 255) {
    // Width is cast before the multiplication so the byte count is computed in size_t.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // The row pitch is width * 3 for tightly packed RGB; 4:4:4 sampling at quality 95 keeps
    // decoded pixels near the requested colour.
    const int rc = tjCompress2(h, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size,
                               TJSAMP_444, 95, 0);
    std::vector<std::uint8_t> jpeg;
    // The output is copied only when compression reports 0, and it is freed and the handle
    // destroyed before any throw, so nothing leaks on failure.
    if (rc == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(h);
    // An empty result counts as failure, so callers never get a map without a picture.
    if (jpeg.empty()) throw std::runtime_error("tjCompress2 failed");
    return jpeg;
}

// The defaults give an opaque black, one-pixel, style-0 item; arguments are the two corners first,
// not the file's field order.
inline MapItem make_item(std::int32_t kind, int x1, int y1, int x2, int y2,
                         std::uint32_t colour = 0xFF000000u, int width = 1, int style = 0) {
    MapItem item;
    item.kind = kind;
    item.style = style;
    item.width = width;
    item.colour = colour;
    item.x1 = x1;
    item.y1 = y1;
    item.x2 = x2;
    item.y2 = y2;
    return item;
}

inline MapItem text_item(int x, int y, const std::u16string &text, std::uint32_t colour) {
    // The box is 8 pixels per character and 16 high; style is taken from the stored text after
    // set_item_text's 255-character cut.
    MapItem item = make_item(kText, x, y, x + 8 * static_cast<int>(text.size()), y + 16, colour);
    set_item_text(item, text);
    item.style = static_cast<int>(item_text(item).size());
    return item;
}

inline MapItem mark_item(int x, int y, const std::string &host, int icon_half_width = 32,
                         int icon_height = 32) {
    // The box is half the icon wide and a full icon high, and the defaults give a 32x32 box.
    MapItem item = make_item(kCameraMark, x, y, x + icon_half_width, y + icon_height);
    // Each byte of host becomes one UTF-16 unit, which holds only for ASCII names such as dotted
    // addresses.
    set_item_text(item, std::u16string(host.begin(), host.end()));
    return item;
}

inline std::vector<std::uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, because the two stream iterators compare
    // equal at once.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    // trunc makes shorter bytes fully replace a longer file of the same name, as when one bad.map
    // is rewritten for each case.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A small map with one item of each kind the editor makes, in the order damaged_files expects.
inline MapFile five_kinds() {
    MapFile map;
    map.jpeg = solid_jpeg(40, 30, 200, 100, 50);
    map.width = 40;
    map.height = 30;
    map.items.push_back(make_item(kLine, 1, 2, 30, 20, 0xFFFF0000u, 3, 2));
    map.items.push_back(make_item(kRectangle, 4, 5, 14, 15, 0xFF00FF00u, 5, 1));
    map.items.push_back(make_item(kEllipse, 6, 7, 26, 17, 0xFF0000FFu, 7, 5));
    map.items.push_back(mark_item(10, 11, "192.168.1.20"));
    map.items.push_back(text_item(3, 4, u"Hall", 0xFF123456u));
    return map;
}

inline std::uint32_t u32_at(const std::vector<std::uint8_t> &b, std::size_t at) {
    // Bytes are read as little-endian; the top byte is widened to 32 bits before the shift,
    // because a uint8 promotes to int and shifting 0x80 or more by 24 would overflow int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void put_u32_at(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v) {
    // Writes v as little-endian, low byte first, into b[at] to b[at + 3].
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One broken file: a label for test traces, its bytes and the status the reader must return.
struct DamagedCase {
    const char *name;
    std::vector<std::uint8_t> bytes;
    MapStatus status;
};

// Files made from the bytes of a good map whose first items are, in order, a line, a rectangle,
// an ellipse, a camera mark and a text, each broken in one way that the reader must refuse.
inline std::vector<DamagedCase> damaged_files(const std::vector<std::uint8_t> &good) {
    // The item count is read from the good file so that items_end marks where its picture begins.
    const std::uint32_t count = u32_at(good, 20);
    const std::size_t items_end = kHeaderSize + count * kItemSize;
    const std::size_t mark = kHeaderSize + 3 * kItemSize;
    const std::size_t text = kHeaderSize + 4 * kItemSize;
    using Change = std::function<void(std::vector<std::uint8_t> &)>;
    // Each entry changes one thing; the case names take a count of 0xFFFFFFFF as below 0, and
    // 0x7FFFFFFF asks for far more items than the file holds.
    const std::pair<const char *, Change> damaged[] = {
        {"shorter than its header", [](auto &b) { b.resize(20); }},
        {"item count below 0", [](auto &b) { put_u32_at(b, 20, 0xFFFFFFFFu); }},
        {"item count beyond the file", [](auto &b) { put_u32_at(b, 20, 0x7FFFFFFFu); }},
        {"one item more than the file holds", [count](auto &b) { put_u32_at(b, 20, count + 1); }},
        {"picture length 0", [](auto &b) { put_u32_at(b, 16, 0); }},
        {"picture past the end", [](auto &b) { put_u32_at(b, 16, u32_at(b, 16) + 1); }},
        {"picture length near 4 GiB", [](auto &b) { put_u32_at(b, 16, 0xFFFFFFF0u); }},
        {"file cut inside the picture", [](auto &b) { b.resize(b.size() - 10); }},
        {"picture wider than 8192",
         [items_end](auto &b) {
             // This searches past the items for the first FF C0 start-of-frame marker; bytes 7 and
             // 8 after it hold the frame width, high byte first, which is set to 9000. The bound i
             // + 9 < size keeps both writes inside the file.
             for (std::size_t i = items_end; i + 9 < b.size(); ++i) {
                 if (b[i] == 0xFF && b[i + 1] == 0xC0) {
                     b[i + 7] = 9000 >> 8;
                     b[i + 8] = 9000 & 0xFF;
                     return;
                 }
             }
         }},
        {"picture that is not a JPEG", [items_end](auto &b) { b[items_end] = 0; }},
        {"text without its zero",
         [text](auto &b) {
             // The low byte of every UTF-16 unit in the text area becomes 'x', so no unit is zero
             // and the text never ends.
             for (std::size_t i = 32; i < kItemSize; i += 2) b[text + i] = 'x';
         }},
        {"camera mark without its zero",
         [mark](auto &b) {
             // The same is done to the camera mark's text, with '1'.
             for (std::size_t i = 32; i < kItemSize; i += 2) b[mark + i] = '1';
         }},
        {"character count beyond the text",
         [text](auto &b) { put_u32_at(b, text + 4, u32_at(b, text + 4) + 1); }},
        {"character count below 0", [text](auto &b) { put_u32_at(b, text + 4, 0xFFFFFFFFu); }},
    };
    std::vector<DamagedCase> out;
    for (const auto &[name, change] : damaged) {
        // Each case starts from a fresh copy of the good bytes, so every file carries exactly one
        // fault.
        out.push_back({name, good, MapStatus::damaged});
        change(out.back().bytes);
    }
    // These break the magic instead, so the reader must report the file as not a map rather than
    // as a damaged one.
    const std::pair<const char *, Change> foreign[] = {
        {"empty file", [](auto &b) { b.clear(); }},
        {"wrong magic", [](auto &b) { b[3] = 'X'; }},
        {"magic not ended at byte 13", [](auto &b) { b[13] = 'A'; }},
    };
    for (const auto &[name, change] : foreign) {
        out.push_back({name, good, MapStatus::not_map});
        change(out.back().bytes);
    }
    return out;
}

}  // namespace camvoro::emap::testing
