// What the editor does with items, without drawing them: text fields, normalised boxes, which
// item a point hits, the handles of a selected item and what dragging one does, and the item and
// redo lists with undo and redo.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "emap/map_file.h"

namespace camvoro::emap {

// The text up to its terminating zero.
std::u16string item_text(const MapItem &item);
// Sets the text, cut at kMaxTextLength characters; the rest of the field is zeros.
void set_item_text(MapItem &item, std::u16string_view text);

// Rectangles and ellipses are kept with x1 <= x2 and y1 <= y2.
void normalise(MapItem &item);

// Whether the point hits the item: inside its box (both ends included, whichever way a line was
// drawn), or anywhere on the coordinate of a vertical or horizontal line.
bool item_contains(const MapItem &item, int x, int y);
// The first (oldest) item of the list that the point hits, or -1.
int pick_item(const std::vector<MapItem> &items, int x, int y);

// Handles of a selected item, each grown by kHandleMargin on every side.
enum class Handle {
    none = 0,
    top_left = 1,
    top_right = 2,
    bottom_left = 3,
    bottom_right = 4,
    body = 5
};
inline constexpr int kHandleMargin = 5;
Handle handle_at(const MapItem &item, int x, int y);
// Moves what the handle holds by (dx, dy): a corner of a line, rectangle or ellipse moves that
// corner's coordinates; the body, or any handle of another kind, moves the whole item.
void drag_item(MapItem &item, Handle handle, int dx, int dy);

// Values read from a file are limited for drawing only; the item keeps its stored values.
int drawn_line_style(const MapItem &item);  // 0-5
int drawn_pen_width(const MapItem &item);   // 1-64
// The number of characters a text item draws: its count, limited to its text.
int drawn_text_length(const MapItem &item);

// The item list in drawing order and the items taken back by undo.
class ItemList {
  public:
    const std::vector<MapItem> &items() const { return items_; }
    const std::vector<MapItem> &redo_items() const { return redo_; }

    // A new item: appended, and nothing is left to redo.
    void add(const MapItem &item);
    // A selected item put back at the end of the list; redo stays.
    void put_back(const MapItem &item);
    // Takes item `index` out of the list (to be edited) and returns it.
    MapItem take(std::size_t index);
    // Changes item `index` in place (naming a camera mark).
    void change(std::size_t index, const MapItem &item) { items_.at(index) = item; }
    // Moves the last item to the redo list; false when the list is empty.
    bool undo();
    // Moves the last undone item back; false when nothing is left to redo.
    bool redo();
    // A new or opened map.
    void replace(std::vector<MapItem> items);

  private:
    std::vector<MapItem> items_;
    std::vector<MapItem> redo_;
};

}  // namespace camvoro::emap
