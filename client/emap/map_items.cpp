/*
 * Functions on single MapItems, and the ItemList that holds a map's items. Hit tests widen
 * coordinates to long long and accept boxes drawn in either direction. handle_at tests the four
 * corners before the body, and drag_item then moves the coordinates that handle owns. ItemList
 * keeps two stacks: undo moves the last item onto redo, and redo moves it back. add and replace
 * empty the redo list, while put_back and change leave it.
 */
#include "emap/map_items.h"

#include <algorithm>
#include <utility>

namespace camvoro::emap {

std::u16string item_text(const MapItem &item) {
    std::u16string text;
    for (std::uint16_t unit : item.text) {
        // Stops at the first zero; a field with no zero yields all 256 units.
        if (unit == 0) break;
        text.push_back(static_cast<char16_t>(unit));
    }
    return text;
}

void set_item_text(MapItem &item, std::u16string_view text) {
    item.text.fill(0);
    // At most 255 units are copied, so the last unit stays zero as the terminator.
    const std::size_t n = std::min<std::size_t>(text.size(), kMaxTextLength);
    for (std::size_t i = 0; i < n; ++i) item.text[i] = static_cast<std::uint16_t>(text[i]);
}

void normalise(MapItem &item) {
    if (item.kind != kRectangle && item.kind != kEllipse) return;
    if (item.x1 > item.x2) std::swap(item.x1, item.x2);
    if (item.y1 > item.y2) std::swap(item.y1, item.y2);
}

bool item_contains(const MapItem &item, int x, int y) {
    // 64-bit, so that coordinates from a file near the int limits compare correctly.
    const long long left = std::min(item.x1, item.x2), right = std::max(item.x1, item.x2);
    const long long top = std::min(item.y1, item.y2), bottom = std::max(item.y1, item.y2);
    if (x >= left && x <= right && y >= top && y <= bottom) return true;
    if (item.kind == kLine) {
        // Example: the line (5,0)-(5,10) is hit at (5,40) here, though that point lies outside its
        // box.
        if (item.x1 == item.x2 && x == item.x1) return true;
        if (item.y1 == item.y2 && y == item.y1) return true;
    }
    return false;
}

int pick_item(const std::vector<MapItem> &items, int x, int y) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first hit wins, so overlapping items resolve to the oldest; take and put_back move
        // an edited item to the end.
        if (item_contains(items[i], x, y)) return static_cast<int>(i);
    }
    return -1;
}

namespace {

bool near_point(long long px, long long py, long long x, long long y) {
    return px >= x - kHandleMargin && px <= x + kHandleMargin && py >= y - kHandleMargin &&
           py <= y + kHandleMargin;
}

}  // namespace

Handle handle_at(const MapItem &item, int x, int y) {
    // Corners come first: for the box (10,10)-(100,50), the point (12,8) is top_left, while
    // (50,54) misses every corner but lies within 5 of the bottom edge, so it is body.
    if (near_point(x, y, item.x1, item.y1)) return Handle::top_left;
    if (near_point(x, y, item.x2, item.y1)) return Handle::top_right;
    if (near_point(x, y, item.x1, item.y2)) return Handle::bottom_left;
    if (near_point(x, y, item.x2, item.y2)) return Handle::bottom_right;
    const long long left = std::min(item.x1, item.x2), right = std::max(item.x1, item.x2);
    const long long top = std::min(item.y1, item.y2), bottom = std::max(item.y1, item.y2);
    if (x >= left - kHandleMargin && x <= right + kHandleMargin && y >= top - kHandleMargin &&
        y <= bottom + kHandleMargin) {
        return Handle::body;
    }
    return Handle::none;
}

void drag_item(MapItem &item, Handle handle, int dx, int dy) {
    const bool shape = item.kind == kLine || item.kind == kRectangle || item.kind == kEllipse;
    if (!shape && handle != Handle::none) handle = Handle::body;
    switch (handle) {
        case Handle::none:
            return;
        case Handle::top_left:
            item.x1 += dx;
            item.y1 += dy;
            return;
        case Handle::top_right:
            item.x2 += dx;
            item.y1 += dy;
            return;
        case Handle::bottom_left:
            item.x1 += dx;
            item.y2 += dy;
            return;
        case Handle::bottom_right:
            item.x2 += dx;
            item.y2 += dy;
            return;
        case Handle::body:
            item.x1 += dx;
            item.x2 += dx;
            item.y1 += dy;
            item.y2 += dy;
            return;
    }
}

int drawn_line_style(const MapItem &item) {
    return std::clamp(item.style, 0, 5);
}

int drawn_pen_width(const MapItem &item) {
    return std::clamp(item.width, 1, 64);
}

int drawn_text_length(const MapItem &item) {
    // Example: style 10 with the text "abc" draws 3 characters; a negative style draws none.
    return std::clamp(item.style, 0, static_cast<int>(item_text(item).size()));
}

void ItemList::add(const MapItem &item) {
    items_.push_back(item);
    // After a new item the undone items can no longer be redone, so the redo list is cleared.
    redo_.clear();
}

void ItemList::put_back(const MapItem &item) {
    // Unlike add, redo is kept, since putting back an item that was taken for editing is not a new
    // step.
    items_.push_back(item);
}

MapItem ItemList::take(std::size_t index) {
    // at() throws std::out_of_range for a bad index before anything is erased.
    MapItem item = items_.at(index);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    return item;
}

bool ItemList::undo() {
    if (items_.empty()) return false;
    redo_.push_back(items_.back());
    items_.pop_back();
    return true;
}

bool ItemList::redo() {
    if (redo_.empty()) return false;
    items_.push_back(redo_.back());
    redo_.pop_back();
    return true;
}

void ItemList::replace(std::vector<MapItem> items) {
    items_ = std::move(items);
    redo_.clear();
}

}  // namespace camvoro::emap
