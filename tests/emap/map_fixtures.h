#pragma once

// Map files for the e-map tests: pictures made with libjpeg-turbo and items of every kind.

#include <turbojpeg.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "emap/map_file.h"
#include "emap/map_items.h"

namespace camvoro::emap::testing {

// A picture of one colour (r, g, b), 4:4:4 at high quality so that pixels stay close.
inline std::vector<std::uint8_t> solid_jpeg(int width, int height, std::uint8_t r = 255,
                                            std::uint8_t g = 255, std::uint8_t b = 255) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    tjhandle h = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(h, rgb.data(), width, width * 3, height, TJPF_RGB, &out, &size,
                               TJSAMP_444, 95, 0);
    std::vector<std::uint8_t> jpeg;
    if (rc == 0) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(h);
    if (jpeg.empty()) throw std::runtime_error("tjCompress2 failed");
    return jpeg;
}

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
    MapItem item = make_item(kText, x, y, x + 8 * static_cast<int>(text.size()), y + 16, colour);
    set_item_text(item, text);
    item.style = static_cast<int>(item_text(item).size());
    return item;
}

inline MapItem mark_item(int x, int y, const std::string &host, int icon_half_width = 32,
                         int icon_height = 32) {
    MapItem item = make_item(kCameraMark, x, y, x + icon_half_width, y + icon_height);
    set_item_text(item, std::u16string(host.begin(), host.end()));
    return item;
}

inline std::vector<std::uint8_t> read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace camvoro::emap::testing
