// Arbitrary bytes as a map file: the reader refuses or accepts them without reading outside the
// buffer, and a map it accepts is written back and read again to the same map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "emap/map_file.h"
#include "emap/map_items.h"

using namespace camvoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    emap::MapFile map;
    if (emap::parse_map(std::span<const std::uint8_t>(data, size), map) != emap::MapStatus::ok) {
        return 0;
    }
    const auto bytes = emap::serialise_map(map);
    emap::MapFile again;
    if (emap::parse_map(bytes, again) != emap::MapStatus::ok || again.items != map.items ||
        again.jpeg != map.jpeg || emap::serialise_map(again) != bytes) {
        std::abort();
    }
    for (const emap::MapItem &item : map.items) {
        volatile int n = emap::drawn_text_length(item) + emap::drawn_line_style(item) +
                         emap::drawn_pen_width(item) +
                         static_cast<int>(emap::handle_at(item, item.x1, item.y2));
        (void)n;
    }
    volatile int picked = emap::pick_item(map.items, map.width / 2, map.height / 2);
    (void)picked;
    return 0;
}
