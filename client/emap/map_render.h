// Drawing a map as the page shows it: the picture decoded from its JPEG bytes, the items in list
// order, camera marks in their normal or alarm half of the icon. Used by the map page and by
// camctl; needs a QGuiApplication for text.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emap/map_file.h"

class QPainter;

namespace camvoro::emap {

// The camera icon "map_dazov.png" of the skin: two equal halves side by side, left normal, right
// alarm. A drawn one of the same shape when the skin is not in the program.
QImage mark_icon();

// The map picture as a 32-bit image, or a null image when the JPEG bytes do not decode or decode
// to another size than their header says.
QImage decode_picture(const MapFile &map);

// The base picture of a new map: white at w x h with `background` (if not null) centred on it.
// Null when a side is outside 1 ... kMaxMapSide.
QImage make_base(int width, int height, const QImage &background);

// The JPEG bytes of a base picture, encoded once at the encoder's default quality.
std::vector<std::uint8_t> encode_picture(const QImage &picture);

// Whether a camera mark's text names this host (exact text, case-insensitive).
bool mark_names(const MapItem &item, const std::string &host);

// Draws one item. Style, width and colour read from a file are limited for drawing only; items
// of unknown kinds are not drawn.
void draw_item(QPainter &painter, const MapItem &item, const QImage &icon, bool alarm = false);
// Draws one half of the icon at a camera mark's corner.
void draw_mark(QPainter &painter, const MapItem &item, const QImage &icon, bool alarm);

// The base picture with every item drawn over it; `in_alarm` says which marks show the alarm half.
QImage render_map(const QImage &base, const std::vector<MapItem> &items, const QImage &icon,
                  const std::function<bool(const MapItem &)> &in_alarm = {});

}  // namespace camvoro::emap
