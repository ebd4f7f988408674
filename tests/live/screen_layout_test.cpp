/*
 * Tests ScreenLayout, which turns presses, releases and double clicks on the live area into a
 * selected window, channel swaps and an enlarged window. It keeps the area view and the group view
 * each with its own grid, pages through groups by hand or on a timer, and reports each change of
 * selected channel through a callback. It reads channels only through a ChannelDirectory and
 * drives a LiveRenderer, whose selection, cells and composition the tests inspect. The fixture
 * adds channels to the tree in creation order, and most tests then call switch_view so the layout
 * places them. The last tests check VideoWindow, which scales mouse events into area coordinates
 * and switches full screen.
 */
#include "live/screen_layout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "live/channel_audio.h"
#include "live/channel_directory.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "support/live_doubles.h"
#include "live/video_window.h"
#include "live/window_picture.h"
#include "pixel_checks.h"

namespace camvoro::live {
namespace {

using namespace std::chrono_literals;

// A 320 x 240 area, the size the hit-test table's cell sizes assume.
constexpr int kW = 320;
constexpr int kH = 240;

// ---- hit test ------------------------------------------------------------------------------

struct HitCase {
    // One table row: the grid size per side, the point, the selection before it as (column, row),
    // and the expected result.
    const char *what;
    int per_side;
    QPoint point;
    QPoint previous;
    QPoint want;
};

// Each axis is decided on its own. At N = 4, x = 78 is still column 0, x = 79 (the first grid-line
// pixel) is column 1, and x = -1 counts as column 0. x = 319, y = 239, x = 400 and y = -5 keep the
// previous column or row. At N = 3 the last full cell ends at x = 316, so x = 317 keeps the
// previous column.
TEST(HitTest, CellsAndLinesTable) {
    // 320 x 240: N = 4 gives cells of 80 x 60, N = 3 of 106 x 80, N = 8 of 40 x 30.
    const HitCase cases[] = {
        {"top left", 4, {0, 0}, {3, 3}, {0, 0}},
        {"one left of the area still counts as the first cell", 4, {-1, -1}, {3, 3}, {0, 0}},
        {"last pixels of the first cell", 4, {78, 58}, {3, 3}, {0, 0}},
        {"first grid line pixel opens the next cell", 4, {79, 59}, {0, 0}, {1, 1}},
        {"inside the last cell", 4, {318, 238}, {0, 0}, {3, 3}},
        {"right edge line keeps the previous column", 4, {319, 100}, {1, 0}, {1, 1}},
        {"bottom edge line keeps the previous row", 4, {200, 239}, {0, 2}, {2, 2}},
        {"bottom right corner keeps both", 4, {319, 239}, {2, 1}, {2, 1}},
        {"beyond the area keeps both", 4, {400, -5}, {1, 3}, {1, 3}},
        {"uneven width: last full cell", 3, {316, 238}, {0, 0}, {2, 2}},
        {"uneven width: the remainder keeps the column", 3, {317, 120}, {0, 0}, {0, 1}},
        {"uneven height: the remainder keeps the row", 3, {150, 239}, {2, 0}, {1, 0}},
        {"eight per side", 8, {39, 29}, {7, 7}, {1, 1}},
        {"one per side", 1, {160, 120}, {0, 0}, {0, 0}},
    };
    for (const HitCase &c : cases) {
        EXPECT_EQ(hit_test(c.point, kW, kH, c.per_side, c.previous), c.want) << c.what;
    }
}

// ---- fixture -------------------------------------------------------------------------------

bool near(QRgb pixel, QColor want, int tolerance = 24) {
    // Every colour check in this file allows 24 per channel.
    return testing::near_colour(pixel, want, tolerance);
}

::testing::AssertionResult region_is(const QImage &image, const QRect &r, QColor want) {
    return testing::region_near(image, r, want, 24);
}

// Cell (column, row) of a d x d grid, inset as pictures are drawn.
QRect cell(int d, int column, int row) {
    const int left = column * kW / d + 2;
    const int top = row * kH / d + 2;
    return QRect(left, top, column * kW / d + kW / d - 2 - left, row * kH / d + kH / d - 2 - top);
}

// A point well inside cell (column, row) of a d x d grid.
QPoint inside(int d, int column, int row) {
    return cell(d, column, row).center();
}

// The device tree as the layout sees it: channels of the area view in order, and groups.
class TreeFixture final : public ChannelDirectory {
  public:
    std::vector<LiveChannel *> area_channels() const override { return area; }
    std::vector<ChannelGroup> groups() const override { return group_list; }

    std::vector<LiveChannel *> area;
    std::vector<ChannelGroup> group_list;
};

// One callback call. The defaulted comparison lets a whole call history be checked with a single
// EXPECT_EQ.
struct SelectionCall {
    LiveChannel *selected;
    LiveChannel *previous;
    bool operator==(const SelectionCall &) const = default;
};

struct WithApp {
    WithApp() { testing::ensure_app(); }
};

class ScreenLayoutTest : public ::testing::Test, private WithApp {
  protected:
    // The fixture passes itself as the callback's user pointer, and on_selection casts it back to
    // append to selections.
    ScreenLayoutTest() { layout.set_selection_callback(&ScreenLayoutTest::on_selection, this); }

    // A channel of the area tree that never connects.
    LiveChannel &add_channel(int area_position, int group_position = 0) {
        // Names are "cam" plus the number of channels so far, so each is distinct. The channel
        // goes into tree.area in creation order, not by position. It stays owned by channels, and
        // because each is held by unique_ptr, the returned reference stays valid as the vector
        // grows.
        auto channel = std::make_unique<LiveChannel>(
            CameraIdentity{"cam" + std::to_string(channels.size()), "127.0.0.1", 1, "u", "p", ""},
            LiveServices{renderer, log, recorder, audio});
        channel->set_positions(area_position, group_position);
        tree.area.push_back(channel.get());
        channels.push_back(std::move(channel));
        return *channels.back();
    }

    // Draws a solid picture into the window's cell as the channel's frame path would.
    bool paint(int window_index, QColor colour) {
        WindowPicture picture;
        if (!renderer.decode_frame(picture, testing::solid_jpeg(160, 120, colour), window_index)) {
            return false;
        }
        return renderer.draw_frame(picture, window_index, {}, {});
    }

    static void on_selection(LiveChannel *selected, LiveChannel *previous, void *user) {
        static_cast<ScreenLayoutTest *>(user)->selections.push_back({selected, previous});
    }

    testing::LogLines log;
    testing::RecordingCallLog recorder{log};
    testing::AudioCallLog audio;
    // Members are built in declaration order, so renderer and tree exist before the layout that
    // uses them, and everything is destroyed in reverse.
    LiveRenderer renderer{kW, kH};
    TreeFixture tree;
    ScreenLayout layout{renderer, tree};
    std::vector<SelectionCall> selections;
    // Declared last: channels go before the renderer and the services they use.
    std::vector<std::unique_ptr<LiveChannel>> channels;
};

TEST_F(ScreenLayoutTest, StartsWithFourByFourAreaViewNotEnlarged) {
    EXPECT_EQ(layout.grid(), 4);
    EXPECT_EQ(layout.view(), ScreenLayout::kAreaView);
    EXPECT_FALSE(layout.enlarged());
    EXPECT_EQ(layout.auto_switch_period(), 0ms);
}

// The press alone moves the selection. x = kW - 1 is the right edge line, so the column stays 1
// while y picks row 3.
TEST_F(ScreenLayoutTest, PressInTheEdgeGapKeepsTheSelectedColumn) {
    layout.press(inside(4, 1, 1));
    layout.release(inside(4, 1, 1));
    EXPECT_EQ(renderer.selected(), QPoint(1, 1));
    layout.press({kW - 1, inside(4, 0, 3).y()});
    EXPECT_EQ(renderer.selected(), QPoint(1, 3));
}

// ---- split buttons -------------------------------------------------------------------------

TEST_F(ScreenLayoutTest, SplitToTheCurrentSizeChangesAndClearsNothing) {
    LiveChannel &channel = add_channel(0);
    layout.switch_view(ScreenLayout::kAreaView, false);
    ASSERT_TRUE(paint(channel.window_index(), Qt::red));
    renderer.set_page(1);
    const QImage before = renderer.composition();

    // Splitting to the size already shown leaves the composition and the page as they were. A real
    // change resets both, as the next test shows.
    layout.split(4);

    EXPECT_EQ(renderer.composition(), before);
    EXPECT_EQ(renderer.page(), 1);
    EXPECT_EQ(layout.grid(), 4);
}

// 0, 9 and -1 fall outside 1..8 and leave the grid at 4.
TEST_F(ScreenLayoutTest, SplitOutsideOneToEightIsIgnored) {
    for (int n : {0, 9, -1}) {
        layout.split(n);
        EXPECT_EQ(layout.grid(), 4) << n;
    }
}

TEST_F(ScreenLayoutTest, SplitKeepsIndexesSoChannelsMoveBetweenCells) {
    LiveChannel &first = add_channel(0);
    LiveChannel &sixth = add_channel(5);
    layout.switch_view(ScreenLayout::kAreaView, false);
    ASSERT_TRUE(paint(first.window_index(), Qt::green));
    renderer.set_page(1);

    // split(2) resets the page to 0 and blanks the area. A channel's window index is its area
    // position and is not renumbered, so position 5 has no cell on a 2 x 2 grid (indexes 0..3) and
    // cannot be painted.
    layout.split(2);
    EXPECT_EQ(renderer.page(), 0);
    EXPECT_EQ(layout.area_grid(), 2);
    EXPECT_EQ(sixth.window_index(), 5);
    EXPECT_TRUE(renderer.cell_rect(5).isEmpty()) << "position 5 lies below a 2 x 2 grid";
    EXPECT_FALSE(paint(5, Qt::blue));
    // The split cleared the old picture of the first channel.
    EXPECT_TRUE(region_is(renderer.composition(), cell(4, 0, 0), Qt::black));

    // On a 3 x 3 grid, index 5 is column 2 of row 1, so the same channel has a cell again.
    layout.split(3);
    EXPECT_EQ(sixth.window_index(), 5);
    EXPECT_EQ(renderer.cell_rect(5), cell(3, 2, 1)) << "last cell of the middle row";
    ASSERT_TRUE(paint(5, Qt::blue));
    const QImage image = renderer.composition();
    EXPECT_TRUE(region_is(image, cell(3, 2, 1), Qt::blue));
    EXPECT_TRUE(region_is(image, cell(3, 1, 1), Qt::black));
}

// ---- selection -----------------------------------------------------------------------------

TEST_F(ScreenLayoutTest, SelectionCallbackOnlyWhenTheChannelChanges) {
    LiveChannel &a = add_channel(0);
    LiveChannel &b = add_channel(1);
    layout.switch_view(ScreenLayout::kAreaView, false);
    // The view switch put `a` under the selected first window.
    ASSERT_EQ(selections, (std::vector<SelectionCall>{{&a, nullptr}}));
    selections.clear();
    layout.press(inside(4, 1, 0));
    layout.release(inside(4, 1, 0));
    layout.press(inside(4, 1, 0));  // same window again
    layout.release(inside(4, 1, 0));
    layout.select_window(0);        // a tree line
    layout.press(inside(4, 2, 0));  // empty window
    layout.release(inside(4, 2, 0));
    layout.press(inside(4, 3, 2));  // another empty window
    layout.release(inside(4, 3, 2));
    layout.select_window(1);

    // Call by call: clicking window 1 moves from a to b. Clicking it again reports nothing. The
    // tree line for window 0 goes back to a. Empty window 2 gives nullptr with a as previous.
    // Empty window 11 is nullptr again and reports nothing. Window 1 gives b with nullptr as
    // previous.
    const std::vector<SelectionCall> want = {{&b, &a}, {&a, &b}, {nullptr, &a}, {&b, nullptr}};
    EXPECT_EQ(selections, want);
    EXPECT_EQ(layout.selected_channel(), &b);
}

TEST_F(ScreenLayoutTest, TreeLineSelectsItsWindow) {
    add_channel(0);
    layout.switch_view(ScreenLayout::kAreaView, false);
    layout.select_window(6);
    // Window 6 on a 4 x 4 grid is column 2 of row 1. The red frame shows at y = kH / 4 = 60, that
    // slot's top.
    EXPECT_EQ(renderer.selected(), QPoint(2, 1));
    const QImage image = renderer.composition();
    EXPECT_TRUE(near(image.pixel(cell(4, 2, 1).center().x(), 1 * kH / 4), Qt::red));
}

TEST_F(ScreenLayoutTest, ChannelGoneFromTheTreeIsNotHandedOnAsPrevious) {
    LiveChannel &a = add_channel(0);
    LiveChannel &b = add_channel(1);
    layout.switch_view(ScreenLayout::kAreaView, false);
    layout.select_window(1);
    ASSERT_EQ(layout.selected_channel(), &b);
    // The tree deletes b's camera.
    tree.area.erase(std::find(tree.area.begin(), tree.area.end(), &b));
    // Destroying b after removing it from the tree leaves the layout with no channel under the
    // selected window.
    channels.erase(channels.begin() + 1);
    EXPECT_EQ(layout.selected_channel(), nullptr) << "the selected window is empty now";
    selections.clear();

    layout.select_window(0);

    // The only call names a and gives nullptr as previous, not the destroyed b.
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0], (SelectionCall{&a, nullptr}));
}

// ---- drag ----------------------------------------------------------------------------------

TEST_F(ScreenLayoutTest, DragSwapsTwoChannelsAndStoresAreaPositions) {
    LiveChannel &a = add_channel(0, 7);
    LiveChannel &b = add_channel(5, 8);
    layout.switch_view(ScreenLayout::kAreaView, false);
    layout.press(inside(4, 0, 0));
    EXPECT_TRUE(layout.dragging());
    // Calls caused by the press are dropped, so the release is checked on its own.
    selections.clear();

    layout.release(inside(4, 1, 1));

    EXPECT_FALSE(layout.dragging());
    // Dropping a onto b's window swaps the two indexes. In the area view only area positions are
    // stored, so group positions 7 and 8 stay. The selection follows a to (1, 1), and since the
    // selected channel is still a, no callback fires.
    EXPECT_EQ(a.window_index(), 5);
    EXPECT_EQ(b.window_index(), 0);
    EXPECT_EQ(a.area_position(), 5);
    EXPECT_EQ(b.area_position(), 0);
    EXPECT_EQ(a.group_position(), 7);
    EXPECT_EQ(b.group_position(), 8);
    EXPECT_EQ(renderer.selected(), QPoint(1, 1)) << "the selection follows the dragged channel";
    EXPECT_TRUE(selections.empty());
    // A later view switch puts them at their new places.
    layout.switch_view(ScreenLayout::kAreaView, false);
    // Switching view places channels from the stored positions, which now agree with the swap.
    EXPECT_EQ(a.window_index(), 5);
    EXPECT_EQ(b.window_index(), 0);
}

TEST_F(ScreenLayoutTest, DragOntoAnEmptyWindowLeavesTheOldCellBlack) {
    LiveChannel &a = add_channel(0, 0);
    layout.switch_view(ScreenLayout::kAreaView, false);
    ASSERT_TRUE(paint(a.window_index(), Qt::green));

    layout.press(inside(4, 0, 0));
    layout.release(inside(4, 3, 0));

    // With no channel at index 3, a simply moves there. Its old cell is blanked and channel_at
    // reflects the move.
    EXPECT_EQ(a.window_index(), 3);
    EXPECT_EQ(a.area_position(), 3);
    EXPECT_TRUE(region_is(renderer.composition(), cell(4, 0, 0), Qt::black));
    EXPECT_EQ(layout.channel_at(0), nullptr);
    EXPECT_EQ(layout.channel_at(3), &a);
}

TEST_F(ScreenLayoutTest, DragInTheGroupViewStoresGroupPositions) {
    LiveChannel &a = add_channel(0, 0);
    LiveChannel &b = add_channel(1, 1);
    // A group of 4 windows gives a 2 x 2 grid. The drop lands on index 3, which is empty because b
    // sits at group position 1.
    tree.group_list = {{"hall", 4, {&a, &b}}};
    layout.switch_view(ScreenLayout::kGroupView, false);

    layout.press(inside(2, 0, 0));
    layout.release(inside(2, 1, 1));

    // In the group view only the group position is stored. a's area position and b's group
    // position are untouched.
    EXPECT_EQ(a.window_index(), 3);
    EXPECT_EQ(a.group_position(), 3);
    EXPECT_EQ(a.area_position(), 0);
    EXPECT_EQ(b.group_position(), 1);
}

TEST_F(ScreenLayoutTest, ReleaseOnTheSameWindowOrOutsideMovesNothing) {
    LiveChannel &a = add_channel(0);
    layout.switch_view(ScreenLayout::kAreaView, false);
    // One drop on the window the drag started from, and three outside the area: left of it, below
    // it, and at x = kW, just past its right edge.
    const QPoint drops[] = {inside(4, 0, 0), {-10, 50}, {50, kH + 3}, {kW, 0}};
    for (const QPoint &drop : drops) {
        layout.press(inside(4, 0, 0));
        layout.release(drop);
        EXPECT_EQ(a.window_index(), 0) << drop.x() << "," << drop.y();
        EXPECT_EQ(a.area_position(), 0);
    }
    // A release without a press is no drag either.
    layout.release(inside(4, 2, 2));
    EXPECT_EQ(a.window_index(), 0);
}

// ---- enlarging -----------------------------------------------------------------------------

TEST_F(ScreenLayoutTest, DoubleClickEnlargesTheWindowAndRedrawsAtOnce) {
    LiveChannel &a = add_channel(5);
    layout.switch_view(ScreenLayout::kAreaView, false);

    // a sits at area position 5, which on the 4 x 4 grid is cell (1, 1).
    layout.double_click(inside(4, 1, 1));

    EXPECT_TRUE(layout.enlarged());
    EXPECT_EQ(renderer.selected(), QPoint(1, 1));
    EXPECT_EQ(layout.selected_channel(), &a);
    // Enlarged, window 5's cell is the whole area inset by 2 and every other cell is empty. The
    // composition is redrawn at once: a red frame along the top, and the old grid line at x = kW /
    // 4 - 1 = 79 is black.
    EXPECT_EQ(renderer.cell_rect(5), QRect(QPoint(2, 2), QPoint(kW - 3, kH - 3)));
    EXPECT_TRUE(renderer.cell_rect(0).isEmpty());
    const QImage image = renderer.composition();
    EXPECT_TRUE(near(image.pixel(kW / 2, 0), Qt::red)) << "frame around the whole area";
    EXPECT_TRUE(near(image.pixel(kW / 4 - 1, kH / 2), Qt::black)) << "old grid line cleared";
}

TEST_F(ScreenLayoutTest, DoubleClickWhileEnlargedReturnsToTheGridWhereverItLands) {
    add_channel(5);
    layout.switch_view(ScreenLayout::kAreaView, false);
    // A double click anywhere leaves the enlarged window, even at the area's corner or over
    // another window's old slot. The selection and window 5's normal 4 x 4 cell come back each
    // time.
    const QPoint clicks[] = {inside(4, 1, 1), inside(4, 0, 0), inside(4, 3, 3), {kW - 1, kH - 1}};
    for (const QPoint &click : clicks) {
        layout.double_click(inside(4, 1, 1));
        ASSERT_TRUE(layout.enlarged());
        // Presses and tree lines do nothing while enlarged.
        layout.press(inside(4, 2, 2));
        layout.select_window(0);
        EXPECT_FALSE(layout.dragging());
        EXPECT_EQ(renderer.selected(), QPoint(1, 1));

        layout.double_click(click);

        EXPECT_FALSE(layout.enlarged()) << click.x() << "," << click.y();
        EXPECT_EQ(renderer.selected(), QPoint(1, 1));
        EXPECT_EQ(renderer.cell_rect(5), cell(4, 1, 1));
    }
}

// ---- views and groups ----------------------------------------------------------------------

TEST_F(ScreenLayoutTest, GroupGridComesFromItsWindowCount) {
    struct Case {
        int num;
        int per_side;
    };
    // 0 and 100 cannot come from the group dialog; a damaged row still gives a usable grid.
    const Case cases[] = {{1, 1},  {4, 2},  {9, 3}, {16, 4}, {25, 5},
                          {36, 6}, {64, 8}, {0, 1}, {100, 8}};
    // The side stays between 1 and 8: a count of 0 gives 1 and 100 gives 8, the same range split
    // accepts.
    for (const Case &c : cases) {
        tree.group_list = {{"g", c.num, {}}};
        layout.switch_view(ScreenLayout::kGroupView, false);
        EXPECT_EQ(layout.grid(), c.per_side) << c.num;
        // Clicking the last cell of that grid selects it, which shows the renderer took the new
        // grid too.
        layout.press(inside(c.per_side, c.per_side - 1, c.per_side - 1));
        layout.release(inside(c.per_side, c.per_side - 1, c.per_side - 1));
        EXPECT_EQ(renderer.selected(), QPoint(c.per_side - 1, c.per_side - 1)) << c.num;
    }
}

TEST_F(ScreenLayoutTest, ViewSwitchPlacesChannelsAtTheirViewPositions) {
    LiveChannel &a = add_channel(0, 2);
    LiveChannel &b = add_channel(1, 0);
    LiveChannel &c = add_channel(2, 0);  // in no group
    tree.group_list = {{"yard", 9, {&a, &b}}};
    // Splitting the area view to 2 first shows later that each view keeps its own grid.
    layout.split(2);

    // The group of 9 gives 3 x 3. a and b go to their group positions 2 and 0, and c, in no group,
    // gets window index -1.
    layout.switch_view(ScreenLayout::kGroupView, false);
    EXPECT_EQ(layout.grid(), 3);
    EXPECT_EQ(a.window_index(), 2);
    EXPECT_EQ(b.window_index(), 0);
    EXPECT_EQ(c.window_index(), -1);
    EXPECT_TRUE(a.group_view());
    EXPECT_TRUE(b.group_view());
    EXPECT_EQ(layout.channel_at(2), &a);

    layout.switch_view(ScreenLayout::kAreaView, false);
    EXPECT_EQ(layout.grid(), 2) << "the area view keeps its own split";
    EXPECT_EQ(a.window_index(), 0);
    EXPECT_EQ(b.window_index(), 1);
    EXPECT_EQ(c.window_index(), 2);
    EXPECT_FALSE(a.group_view());
}

TEST_F(ScreenLayoutTest, ViewButtonSelectsTheFirstWindow) {
    LiveChannel &a = add_channel(3, 1);
    LiveChannel &b = add_channel(4, 0);
    tree.group_list = {{"yard", 4, {&a, &b}}};
    layout.switch_view(ScreenLayout::kAreaView, false);
    layout.select_window(3);
    ASSERT_EQ(layout.selected_channel(), &a);
    selections.clear();

    // true here resets the selection to window 0, where b sits at group position 0, and the
    // callback reports b.
    layout.switch_view(ScreenLayout::kGroupView, true);

    EXPECT_EQ(renderer.selected(), QPoint(0, 0));
    EXPECT_EQ(layout.selected_channel(), &b);
    ASSERT_FALSE(selections.empty());
    EXPECT_EQ(selections.back().selected, &b);
}

TEST_F(ScreenLayoutTest, PagingWrapsBothWaysInTheGroupViewOnly) {
    tree.group_list = {{"one", 1, {}}, {"four", 4, {}}, {"nine", 9, {}}};
    // In the area view both calls leave the group and the grid alone.
    layout.next_group();
    layout.prev_group();
    EXPECT_EQ(layout.current_group(), 0) << "area view";
    EXPECT_EQ(layout.grid(), 4);

    layout.switch_view(ScreenLayout::kGroupView, false);
    EXPECT_EQ(layout.grid(), 1);
    struct Step {
        bool next;
        int group;
        int per_side;
    };
    // The group view opens on group 0 with grid 1. Stepping back wraps to the last group, 2 (grid
    // 3), and stepping forward from 2 wraps to 0. Each step takes that group's own grid.
    const Step steps[] = {{false, 2, 3}, {true, 0, 1}, {true, 1, 2}, {true, 2, 3}, {true, 0, 1}};
    for (const Step &s : steps) {
        s.next ? layout.next_group() : layout.prev_group();
        EXPECT_EQ(layout.current_group(), s.group);
        EXPECT_EQ(layout.grid(), s.per_side);
    }
}

TEST_F(ScreenLayoutTest, PagingShowsTheNewGroupsChannels) {
    LiveChannel &a = add_channel(0, 0);
    LiveChannel &b = add_channel(1, 0);
    tree.group_list = {{"front", 4, {&a}}, {"back", 4, {&b}}};
    layout.switch_view(ScreenLayout::kGroupView, false);
    EXPECT_EQ(a.window_index(), 0);
    EXPECT_EQ(b.window_index(), -1);

    // Only the current group's channels keep a window: a drops to -1 and b takes index 0.
    layout.next_group();

    EXPECT_EQ(a.window_index(), -1);
    EXPECT_EQ(b.window_index(), 0);
    EXPECT_EQ(layout.channel_at(0), &b);
}

TEST_F(ScreenLayoutTest, PagingWithoutGroupsDoesNothing) {
    // With no groups, the group view keeps the 4 x 4 grid and group 0, and paging changes nothing.
    layout.switch_view(ScreenLayout::kGroupView, false);
    layout.next_group();
    layout.prev_group();
    EXPECT_EQ(layout.current_group(), 0);
    EXPECT_EQ(layout.grid(), 4);
}

// ---- automatic switching -------------------------------------------------------------------

TEST_F(ScreenLayoutTest, AutoSwitchPeriodFollowsTheChosenEntry) {
    tree.group_list = {{"a", 4, {}}, {"b", 9, {}}};
    layout.set_auto_switch(true, 1);
    // Switching on while in the area view gives no period.
    EXPECT_EQ(layout.auto_switch_period(), 0ms) << "not in the area view";

    layout.switch_view(ScreenLayout::kGroupView, false);
    struct Case {
        int entry;
        std::chrono::milliseconds period;
    };
    // -1 is a combo with nothing chosen.
    const Case cases[] = {{0, 3s}, {1, 6s}, {2, 9s}, {3, 12s}, {4, 15s}, {-1, 3s}};
    // The period is 3 s times (entry + 1): 3 s for entry 0 up to 15 s for entry 4. Entry -1 gets
    // the same 3 s as entry 0.
    for (const Case &c : cases) {
        layout.set_auto_switch(true, c.entry);
        EXPECT_TRUE(layout.auto_switch_on());
        EXPECT_EQ(layout.auto_switch_period(), c.period) << c.entry;
    }
    layout.set_auto_switch(false, 0);
    EXPECT_FALSE(layout.auto_switch_on());
    EXPECT_EQ(layout.auto_switch_period(), 0ms);
}

TEST_F(ScreenLayoutTest, AutoSwitchTicksGoToTheNextGroup) {
    // A second layout on the same renderer and tree, built with a 5 ms argument. Its ticks are
    // expected to pass through all three groups and wrap to 0 well within the 10 s deadline.
    ScreenLayout fast(renderer, tree, 5ms);
    tree.group_list = {{"a", 1, {}}, {"b", 4, {}}, {"c", 9, {}}};
    fast.switch_view(ScreenLayout::kGroupView, false);
    fast.set_auto_switch(true, 0);

    std::vector<int> seen = {fast.current_group()};
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // A group is recorded only when it differs from the last one seen, so seen holds the order of
    // switches.
    while (seen.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (fast.current_group() != seen.back()) seen.push_back(fast.current_group());
    }
    fast.set_auto_switch(false, 0);

    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
    const int stopped_at = fast.current_group();
    // Several periods pass without a switch.
    QEventLoop idle;
    // 30 ms covers several 5 ms periods, and the group must not move once switching is off.
    QTimer::singleShot(30ms, &idle, &QEventLoop::quit);
    idle.exec();
    EXPECT_EQ(fast.current_group(), stopped_at);
}

// ---- the video window ----------------------------------------------------------------------

class VideoWindowTest : public ScreenLayoutTest {
  protected:
    void mouse(QEvent::Type type, QPoint at) {
        // The release carries no held buttons because the left button has just been let go. Press
        // and double click keep it held.
        QMouseEvent event(type, QPointF(at), QPointF(window.mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }

    QWidget parent;
    VideoWindow window{renderer, layout, &parent};
};

TEST_F(VideoWindowTest, MousePointsAreScaledToTheArea) {
    EXPECT_EQ(window.objectName(), QStringLiteral("DAZovWnd"));
    LiveChannel &a = add_channel(0);
    layout.switch_view(ScreenLayout::kAreaView, false);
    // The window is twice the area's size, so the doubled cell centres must map back to the area's
    // own cells.
    parent.resize(2 * kW, 2 * kH);
    window.setGeometry(0, 0, 2 * kW, 2 * kH);

    // Window (1, 1) of the area is at twice the coordinates on this window.
    mouse(QEvent::MouseButtonPress, inside(4, 0, 0) * 2);
    // A press on a channel starts a drag and shows the cross cursor. The release on window 5 moves
    // a there and brings back the arrow.
    EXPECT_EQ(window.cursor().shape(), Qt::CrossCursor);
    mouse(QEvent::MouseButtonRelease, inside(4, 1, 1) * 2);
    EXPECT_EQ(a.window_index(), 5);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);

    mouse(QEvent::MouseButtonDblClick, inside(4, 1, 1) * 2);
    EXPECT_TRUE(layout.enlarged());
    EXPECT_EQ(layout.selected_channel(), &a);
}

TEST_F(VideoWindowTest, FullScreenAndEscapeRestore) {
    parent.resize(kW + 200, kH + 100);
    window.setGeometry(150, 40, kW / 2, kH / 2);
    std::vector<bool> changes;
    QObject::connect(&window, &VideoWindow::full_screen_changed,
                     [&changes](bool on) { changes.push_back(on); });

    // Full screen puts the window at (0, 0) with size kW x kH, although the parent is larger. A
    // second call keeps the geometry remembered by the first.
    window.full_screen();
    EXPECT_TRUE(window.is_full_screen());
    EXPECT_EQ(window.geometry(), QRect(0, 0, kW, kH));
    window.full_screen();  // again: the remembered place stays

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
    EXPECT_FALSE(window.is_full_screen());
    EXPECT_EQ(window.geometry(), QRect(150, 40, kW / 2, kH / 2));
    window.restore_screen();  // not full screen: nothing
    // There is one change signal per real switch: the second full_screen() and the
    // restore_screen() when not full screen emit nothing.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace camvoro::live
