/*
 * Tests the item helpers on plain vectors, with no view. pick_item finds the first item whose box
 * holds a point, and handle_at and drag_item turn a pointer position into a corner or body handle
 * and move the item by it. normalise orders a box's corners, the drawn_* functions limit values
 * only for drawing, and ItemList keeps the undo and redo lists. The cases sit on the edges of each
 * rule.
 */
#include "emap/map_items.h"

#include <gtest/gtest.h>

#include "map_fixtures.h"

namespace camvoro::emap {
namespace {

using testing::make_item;

TEST(MapItems, PickFindsTheOldestItemUnderThePoint) {
    // A line is hit through the box of its two ends; a line with the same x, or the same y, at
    // both ends matches any point on that x or y, whatever the other coordinate.
    const std::vector<MapItem> items = {
        make_item(kRectangle, 10, 10, 50, 50), make_item(kEllipse, 0, 0, 100, 100),
        make_item(kLine, 80, 90, 60, 70),   // drawn right-to-left and bottom-up
        make_item(kLine, 200, 0, 200, 40),  // vertical
        make_item(kLine, 0, 300, 40, 300),  // horizontal
    };
    struct Case {
        int x, y, expected;
    };
    // Boxes include their edges: (50, 50) still hits the rectangle, (51, 50) falls to the
    // ellipse's box 0..100, and (101, 100) hits nothing.
    const Case cases[] = {
        {10, 10, 0},    {50, 50, 0},    // both ends of the box are inside
        {51, 50, 1},    {100, 100, 1},  // outside the rectangle, inside the ellipse's box
        {101, 100, -1}, {150, 150, -1},
        {200, 20, 3},   {200, 999, 3},  // anywhere on a vertical line's x
        {999, 300, 4},                  // anywhere on a horizontal line's y
        {199, 20, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pick_item(items, c.x, c.y), c.expected) << c.x << "," << c.y;
    }
    // The line drawn from (80, 90) back to (60, 70) covers x 60..80, so (70, 80) hits it and (59,
    // 80) does not.
    const std::vector<MapItem> line_only = {make_item(kLine, 80, 90, 60, 70)};
    EXPECT_EQ(pick_item(line_only, 70, 80), 0);
    EXPECT_EQ(pick_item(line_only, 59, 80), -1);
}

TEST(MapItems, HandlesAndDrags) {
    const MapItem rect = make_item(kRectangle, 10, 20, 110, 220);
    struct Case {
        int x, y;
        Handle handle;
        MapItem after;  // after dragging that handle by (+3, -4)
    };
    // Handles are caught up to 5 pixels outside the box: (5, 15) is 5 left of and 5 above (10,
    // 20), so it takes top_left, (5, 100) takes the body and (4, 100), 6 pixels out, takes none. A
    // corner drag moves only that corner's x and y, so top_left by (+3, -4) gives x1 13 and y1 16.
    const Case cases[] = {
        {5, 15, Handle::top_left, make_item(kRectangle, 13, 16, 110, 220)},
        {115, 25, Handle::top_right, make_item(kRectangle, 10, 16, 113, 220)},
        {10, 220, Handle::bottom_left, make_item(kRectangle, 13, 20, 110, 216)},
        {105, 225, Handle::bottom_right, make_item(kRectangle, 10, 20, 113, 216)},
        {60, 100, Handle::body, make_item(kRectangle, 13, 16, 113, 216)},
        {5, 100, Handle::body, make_item(kRectangle, 13, 16, 113, 216)},
        {4, 100, Handle::none, rect},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.handle));
        EXPECT_EQ(handle_at(rect, c.x, c.y), c.handle);
        MapItem moved = rect;
        // Dragging Handle::none leaves the item as it was.
        drag_item(moved, c.handle, 3, -4);
        EXPECT_EQ(moved, c.after);
    }
    // Texts and marks move whole, whichever handle is taken.
    MapItem mark = make_item(kCameraMark, 10, 10, 42, 42);
    drag_item(mark, Handle::top_left, 5, 6);
    // Every coordinate shifts by (5, 6), although the top-left handle was given.
    EXPECT_EQ(mark, make_item(kCameraMark, 15, 16, 47, 48));
}

TEST(MapItems, NormaliseSwapsBoxesOnly) {
    MapItem rect = make_item(kRectangle, 50, 60, 10, 20);
    // The rectangle has both of its coordinate pairs swapped.
    normalise(rect);
    EXPECT_EQ(rect, make_item(kRectangle, 10, 20, 50, 60));
    MapItem ellipse = make_item(kEllipse, 5, 60, 10, 20);
    // Only the pair that is out of order is swapped: x 5..10 stays and y 60..20 becomes 20..60.
    normalise(ellipse);
    EXPECT_EQ(ellipse, make_item(kEllipse, 5, 20, 10, 60));
    MapItem line = make_item(kLine, 50, 60, 10, 20);
    // Lines are left as drawn.
    normalise(line);
    EXPECT_EQ(line, make_item(kLine, 50, 60, 10, 20));
}

TEST(MapItems, DrawingLimitsLeaveStoredValues) {
    MapItem item = make_item(kLine, 0, 0, 1, 1, 0xFF000000u, 100000, 9);
    // Style 9 is drawn as 5 and width 100000 as 64, while the item keeps its stored values.
    EXPECT_EQ(drawn_line_style(item), 5);
    EXPECT_EQ(drawn_pen_width(item), 64);
    item.style = -3;
    item.width = -7;
    // A negative style is drawn as 0 and a negative width as 1.
    EXPECT_EQ(drawn_line_style(item), 0);
    EXPECT_EQ(drawn_pen_width(item), 1);
    EXPECT_EQ(item.width, -7);
    MapItem text = testing::text_item(0, 0, u"abcdef", 0xFF000000u);
    text.style = 3;
    // The drawn length follows style, 3, although the text holds 6 characters.
    EXPECT_EQ(drawn_text_length(text), 3);
}

TEST(MapItems, UndoRedo) {
    ItemList list;
    EXPECT_FALSE(list.undo());  // nothing to undo
    EXPECT_FALSE(list.redo());
    const MapItem a = make_item(kLine, 1, 1, 2, 2), b = make_item(kLine, 3, 3, 4, 4),
                  c = make_item(kLine, 5, 5, 6, 6);
    list.add(a);
    list.add(b);
    // Undo moves the newest item onto the redo list.
    EXPECT_TRUE(list.undo());
    EXPECT_EQ(list.items(), std::vector<MapItem>{a});
    EXPECT_EQ(list.redo_items(), std::vector<MapItem>{b});
    EXPECT_TRUE(list.redo());
    EXPECT_EQ(list.items(), (std::vector<MapItem>{a, b}));
    EXPECT_TRUE(list.undo());
    // take removes item 0 from the list and returns it, leaving the redo list alone.
    const MapItem taken = list.take(0);
    EXPECT_EQ(taken, a);
    list.put_back(taken);  // putting a selected item back keeps what can be redone
    EXPECT_EQ(list.redo_items().size(), 1u);
    list.add(c);  // a new item clears it
    EXPECT_TRUE(list.redo_items().empty());
    EXPECT_FALSE(list.redo());
    // replace sets the whole list to the given items.
    list.replace({b});
    EXPECT_EQ(list.items(), std::vector<MapItem>{b});
}

}  // namespace
}  // namespace camvoro::emap
