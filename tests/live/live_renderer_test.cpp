/*
 * Checks LiveRenderer, which decodes a JPEG for a window index and draws it into that window's
 * cell of a composition split into a d x d grid, then hands the composition to a VideoWidget on
 * present(). Where a picture lands depends on grid, page, selection and one-window mode, and
 * marks, captions, clear_cell and draw_grid must each touch only their own pixels. Every picture
 * goes through decode_frame into a WindowPicture and then draw_frame for the same window index.
 * With smooth presentation on, drawing alone leads to a present on the event loop, which the tests
 * drive with run_events_until and watch through the drawn and presented sequence counters.
 */
#include "live/live_renderer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <thread>

#include "jpeg_fixtures.h"
#include "live/video_widget.h"
#include "pixel_checks.h"

namespace camvoro::live {
namespace {

// Surface size for every fixture test. Cells come from integer division, so at d = 3 the column
// edges sit at 0, 106 and 213.
constexpr int kW = 320;
constexpr int kH = 240;

// The default of 16 per channel absorbs JPEG rounding of solid colours. A tolerance of zero is
// passed where a mark must be drawn exactly.
bool near(QRgb pixel, QColor want, int tolerance = 16) {
    return testing::near_colour(pixel, want, tolerance);
}

::testing::AssertionResult region_is(const QImage &image, const QRect &r, QColor want) {
    return testing::region_near(image, r, want, 16);
}

// Every pixel outside `cell` is the same in both images; otherwise says which changed.
::testing::AssertionResult unchanged_outside(const QImage &before, const QImage &after,
                                             const QRect &cell) {
    // Counts every changed pixel outside the cell instead of stopping at the first, so the message
    // tells a one-pixel spill from a wholesale redraw.
    int changed = 0;
    QPoint first;
    for (int y = 0; y < before.height(); ++y) {
        const auto *b = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *a = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < before.width(); ++x) {
            // changed only grows for pixels that differ and lie outside the cell, and the
            // post-increment test is true just for the first of those, which is the one recorded.
            if (a[x] != b[x] && !cell.contains(x, y) && changed++ == 0) first = QPoint(x, y);
        }
    }
    if (changed == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << changed << " pixels outside cell (" << cell.x() << "," << cell.y() << " "
           << cell.width() << "x" << cell.height() << ") changed, first (" << first.x() << ","
           << first.y() << ") from " << std::hex << before.pixel(first) << " to "
           << after.pixel(first);
}

using namespace std::chrono_literals;

// Runs the event loop until `done` holds; false when it still does not after 10 s (a hang, not
// a speed limit).
template <class Done>
bool run_events_until(Done done) {
    // The timer fires every 5 ms so WaitForMoreEvents always wakes up, and the deadline is checked
    // even when nothing else is posted.
    QTimer wake;
    wake.start(5ms);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The application must exist before the renderer member is made.
struct WithApp {
    WithApp() { testing::ensure_app(); }
};

// WithApp is a base class, and bases are built before data members, so ensure_app has run by the
// time renderer is constructed.
class LiveRendererTest : public ::testing::Test, private WithApp {
  protected:
    // Decodes a solid picture for the window and draws it without caption.
    bool show(WindowPicture &picture, int window_index, QColor colour, RecordingMarks marks = {},
              const QString &caption = {}) {
        // Returns false when either step refuses; the tests read that as the window not being
        // drawn, e.g. for an index that is not on the current page.
        if (!renderer.decode_frame(picture, testing::solid_jpeg(640, 480, colour), window_index)) {
            return false;
        }
        return renderer.draw_frame(picture, window_index, marks, caption);
    }

    // Cell (column, row) of a d x d grid as the renderer insets it.
    static QRect cell(int d, int column, int row) {
        // Each cell is inset by 2 pixels on every side of its grid slot: for d = 2, column 1 gives
        // left 162 and width 320 - 2 - 162 = 156, covering x 162..317.
        const int left = column * kW / d + 2;
        const int top = row * kH / d + 2;
        // The right edge is the column's start plus kW / d, minus 2: at d = 3, column 2 gives 213
        // + 106 - 2 = 317, so the width is 317 - 215 = 102.
        return QRect(left, top, column * kW / d + kW / d - 2 - left,
                     row * kH / d + kH / d - 2 - top);
    }

    LiveRenderer renderer{kW, kH};
};

TEST_F(LiveRendererTest, PicturesLandInTheCellOfTheirWindowAndPage) {
    struct Case {
        int d;
        int page;
        int window_index;
        int column;  // -1: not drawn
        int row;
    };
    // The expected cells follow the window index minus page * d * d, taken row by row. At d = 2,
    // window 5 on page 1 is the second slot, column 1 of row 0, while window 2 belongs to page 0
    // and is not drawn on page 1. At d = 8, window 64 opens page 1 at (0, 0). Index 16 on page 0
    // of a 4 x 4 grid and index -1 draw nothing.
    const Case cases[] = {
        {2, 0, 0, 0, 0},  {2, 0, 3, 1, 1},  {2, 1, 5, 1, 0},   {2, 0, 5, -1, 0},
        {2, 1, 2, -1, 0}, {3, 0, 5, 2, 1},  {4, 0, 16, -1, 0}, {1, 0, 0, 0, 0},
        {8, 0, 63, 7, 7}, {8, 1, 64, 0, 0}, {4, 0, -1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "d=" << c.d << " page=" << c.page << " window=" << c.window_index);
        renderer.set_grid(c.d);
        renderer.set_page(c.page);
        // Clearing between cases keeps an earlier case's green from passing for this case's
        // picture.
        renderer.clear_area();
        WindowPicture picture;
        const bool drawn = show(picture, c.window_index, Qt::green);
        const QImage out = renderer.composition();
        EXPECT_EQ(drawn, c.column >= 0);
        // Every cell of the grid is checked, so a picture in the wrong cell fails as well as a
        // missing one.
        for (int row = 0; row < c.d; ++row) {
            for (int column = 0; column < c.d; ++column) {
                const bool mine = column == c.column && row == c.row;
                EXPECT_TRUE(region_is(out, cell(c.d, column, row), mine ? Qt::green : Qt::black))
                    << "cell " << column << "," << row;
            }
        }
    }
}

TEST_F(LiveRendererTest, ReducedDecodeFillsSmallCellsCompletely) {
    // At d = 8 a slot is 40 x 30 pixels, so the 640 x 480 picture is decoded at reduced size
    // (lowres above zero). It must still cover the whole inset cell of window 9, column 1 of row
    // 1.
    renderer.set_grid(8);
    WindowPicture picture;
    ASSERT_TRUE(show(picture, 9, Qt::blue));
    EXPECT_GT(picture.decoded_lowres(), 0);
    EXPECT_TRUE(region_is(renderer.composition(), cell(8, 1, 1), Qt::blue));
}

TEST_F(LiveRendererTest, OneWindowModeShowsOnlyTheSelectedWindowOverTheWholeArea) {
    renderer.set_grid(3);
    // With selection (1, 1) on a 3 x 3 grid the selected window index is 4. In one-window mode
    // only that window is drawn, over the whole area inset by 2, and window 0 is refused.
    renderer.set_selected(1, 1);
    renderer.set_one_window(true);
    WindowPicture selected;
    WindowPicture other;
    ASSERT_TRUE(show(selected, 4, Qt::red));
    EXPECT_FALSE(show(other, 0, Qt::blue));
    QImage out = renderer.composition();
    EXPECT_TRUE(region_is(out, QRect(2, 2, kW - 4, kH - 4), Qt::red));

    // After draw_grid the outer 2-pixel border, top rows and right columns included, is red. The
    // selection frame goes around the whole area, and the picture inside is left as it was.
    renderer.draw_grid();
    out = renderer.composition();
    EXPECT_TRUE(region_is(out, QRect(0, 0, kW, 2), Qt::red));
    EXPECT_TRUE(region_is(out, QRect(kW - 2, 0, 2, kH), Qt::red));
    EXPECT_TRUE(region_is(out, QRect(2, 2, kW - 4, kH - 4), Qt::red));
}

TEST_F(LiveRendererTest, MarksAreDrawnWithAndWithoutCaption) {
    renderer.set_grid(1);
    // The single cell is inset to (2, 2) with size 316 x 236, so right and bottom come to 318 and
    // 238. The marks are sampled at fixed offsets back from that corner.
    const QRect c = cell(1, 0, 0);
    const int right = c.left() + c.width();
    const int bottom = c.top() + c.height();
    const QPoint manual(right - 70, bottom - 30);
    const QPoint alarm(right - 45, bottom - 30);
    const QPoint plan(right - 20, bottom - 30);
    const QRect caption_area(c.left() + 10, c.top() + 10, 60, 12);
    const QString caption = make_caption(QStringLiteral("Door"), 0);

    for (bool caption_on : {true, false}) {
        SCOPED_TRACE(caption_on ? "caption on" : "caption off");
        renderer.set_caption_enabled(caption_on);
        WindowPicture picture;
        ASSERT_TRUE(
            show(picture, 0, Qt::gray, {.manual = true, .alarm = false, .plan = true}, caption));
        const QImage out = renderer.composition();
        // Manual and plan marks must match exactly. Alarm is off, so its spot shows the gray
        // picture.
        EXPECT_TRUE(near(out.pixel(manual), Qt::blue, 0));
        EXPECT_TRUE(near(out.pixel(alarm), Qt::gray));
        EXPECT_TRUE(near(out.pixel(plan), Qt::yellow, 0));
        // Qt::gray is more than 40 from both white and black on every channel, so the background
        // counts as neither. A caption shows as white and black pixels together in its area, and
        // both must be absent when captions are off.
        int white = 0;
        int black = 0;
        for (int y = caption_area.top(); y <= caption_area.bottom(); ++y) {
            for (int x = caption_area.left(); x <= caption_area.right(); ++x) {
                white += near(out.pixel(x, y), Qt::white, 40) ? 1 : 0;
                black += near(out.pixel(x, y), Qt::black, 40) ? 1 : 0;
            }
        }
        EXPECT_EQ(white > 0 && black > 0, caption_on) << white << " white, " << black << " black";
    }
}

TEST_F(LiveRendererTest, CaptionStaysInsideItsCell) {
    renderer.set_grid(4);
    WindowPicture picture;
    // Two hundred W characters run far past a 4 x 4 cell's width. The neighbouring cell (1, 0)
    // must stay black, so the caption is cut at its own cell.
    ASSERT_TRUE(show(picture, 0, Qt::gray, {}, QString(200, QChar('W'))));
    const QImage out = renderer.composition();
    EXPECT_TRUE(region_is(out, cell(4, 1, 0), Qt::black));
}

TEST_F(LiveRendererTest, ClearCellBlackensOnlyItsCell) {
    renderer.set_grid(2);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    WindowPicture pictures[4];
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(show(pictures[i], i, colours[i]));
    renderer.draw_grid();
    const QImage before = renderer.composition();

    // On a 2 x 2 grid, index 2 is column 0 of row 1. Every other pixel, grid lines and the other
    // three pictures included, must match the snapshot.
    renderer.clear_cell(2);
    const QImage after = renderer.composition();
    EXPECT_TRUE(region_is(after, cell(2, 0, 1), Qt::black));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (!cell(2, 0, 1).contains(x, y)) {
                ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(LiveRendererTest, GridLinesAndSelectionFrameFollowTheSelection) {
    // Drawing with (0, 0) selected and then again with (1, 1) checks that draw_grid repaints the
    // old frame as well as drawing the new one.
    renderer.set_grid(2);
    renderer.set_selected(0, 0);
    renderer.draw_grid();
    renderer.set_selected(1, 1);
    renderer.draw_grid();
    const QImage out = renderer.composition();
    // White lines on the outer edges and between the cells.
    EXPECT_TRUE(region_is(out, QRect(0, 0, kW, 2), Qt::white));
    // The line between the two columns is the 2 pixels at x 158..159, the end of the left slot.
    EXPECT_TRUE(region_is(out, QRect(kW / 2 - 2, 0, 2, kH / 2 - 2), Qt::white));
    // The new selection is framed in red ...
    EXPECT_TRUE(region_is(out, QRect(kW / 2 + 2, kH / 2, kW / 2 - 4, 2), Qt::red));
    // The new frame lies just inside slot (1, 1): rows 120..121 from x 162, and columns 160..161
    // from y 122.
    EXPECT_TRUE(region_is(out, QRect(kW / 2, kH / 2 + 2, 2, kH / 2 - 4), Qt::red));
    // ... and nothing of the old frame stays behind.
    EXPECT_TRUE(region_is(out, QRect(2, 2, kW / 2 - 4, 2), Qt::black));
    // Just inside the old cell's inset edge no red remains.
    EXPECT_TRUE(region_is(out, QRect(2, 2, 2, kH / 2 - 4), Qt::black));
}

TEST_F(LiveRendererTest, PresentHandsTheSurfaceToTheVideoWidget) {
    // With smooth presentation off, drawing alone must not reach the widget. The sampled square
    // stays black until present() is called.
    renderer.set_smooth(false);
    VideoWidget widget(renderer);
    widget.resize(kW, kH);
    renderer.set_grid(1);
    WindowPicture picture;
    ASSERT_TRUE(show(picture, 0, Qt::green));
    EXPECT_TRUE(region_is(widget.grab().toImage(), QRect(100, 100, 10, 10), Qt::black))
        << "shown before present";
    renderer.present();
    EXPECT_TRUE(region_is(widget.grab().toImage(), QRect(100, 100, 10, 10), Qt::green));
}

// Smooth presentation, with no clock running: every frame a window draws is on the widget by
// the next present, and one present follows each new picture.
TEST_F(LiveRendererTest, SmoothPresentationShowsEveryNewPictureWithoutTheClock) {
    // Smooth is asserted to be on by default. After each new picture, the presented sequence must
    // catch up with the drawn one through exactly one more present, with no call to present() from
    // the test.
    VideoWidget widget(renderer);
    widget.resize(kW, kH);
    renderer.set_grid(1);
    ASSERT_TRUE(renderer.smooth());
    WindowPicture picture;
    const QColor colours[] = {Qt::green, Qt::blue, Qt::red, Qt::yellow};
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t presents = renderer.presents();
        ASSERT_TRUE(show(picture, 0, colours[i]));
        ASSERT_TRUE(run_events_until([&] {
            return renderer.presented_sequence() == renderer.drawn_sequence();
        })) << "frame "
            << i << " never presented";
        EXPECT_EQ(renderer.presents(), presents + 1) << "frame " << i;
        EXPECT_TRUE(region_is(widget.grab().toImage(), QRect(100, 100, 10, 10), colours[i]))
            << "frame " << i;
    }
}

// Frames drawn while a present waits share that one present: presents never queue up behind
// a fast stream, and two presents are at least the floor apart.
TEST_F(LiveRendererTest, SmoothPresentationCoalescesFramesAndKeepsTheFloor) {
    // All twelve draws happen before the event loop runs, so they must share one present. The next
    // single draw brings a second present at least kPresentFloor after the first.
    VideoWidget widget(renderer);
    renderer.set_grid(2);
    WindowPicture pictures[4];
    const std::uint64_t before = renderer.presents();
    for (int round = 0; round < 3; ++round) {
        for (int w = 0; w < 4; ++w) ASSERT_TRUE(show(pictures[w], w, Qt::cyan));
    }
    ASSERT_TRUE(run_events_until(
        [&] { return renderer.presented_sequence() == renderer.drawn_sequence(); }));
    EXPECT_EQ(renderer.presents(), before + 1) << "12 frames drawn before the loop ran";
    const auto first = renderer.last_present();

    ASSERT_TRUE(show(pictures[0], 0, Qt::magenta));
    ASSERT_TRUE(run_events_until(
        [&] { return renderer.presented_sequence() == renderer.drawn_sequence(); }));
    EXPECT_EQ(renderer.presents(), before + 2);
    EXPECT_GE(renderer.last_present() - first, LiveRenderer::kPresentFloor);

    // Switched off, drawing presents nothing until someone calls present().
    renderer.set_smooth(false);
    // Pending events are processed right after switching smooth off, so a present queued before
    // the switch is not counted against the next draw.
    QCoreApplication::processEvents();
    const std::uint64_t off = renderer.presents();
    ASSERT_TRUE(show(pictures[1], 1, Qt::yellow));
    QCoreApplication::processEvents();
    EXPECT_EQ(renderer.presents(), off);
    // drawn_sequence has moved ahead while presented_sequence has not.
    EXPECT_LT(renderer.presented_sequence(), renderer.drawn_sequence());
}

TEST_F(LiveRendererTest, ManyWindowsDrawConcurrentlyWhilePresenting) {
    renderer.set_grid(4);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
    std::vector<std::vector<std::uint8_t>> frames;
    for (QColor c : colours) frames.push_back(testing::solid_jpeg(320, 240, c));
    constexpr int kWindows = 6;
    // Written from the worker threads and read after join, hence atomic.
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWindows; ++w) {
        // Six threads decode and draw into windows 0..5, each with its own WindowPicture.
        // Meanwhile the main thread calls present() twenty times, so drawing and presenting
        // overlap.
        threads.emplace_back([&, w] {
            WindowPicture picture;
            for (int i = 0; i < 30; ++i) {
                // Each window alternates between its colour and the next one; it ends on its own.
                const auto &jpeg = frames[(w + (i % 2 == 0 ? 1 : 0)) % kWindows];
                // Even i picks frames[(w + 1) % 6] and odd i picks frames[w]. At i = 29, last
                // takes frames[w] whatever jpeg is.
                const auto &last = i == 29 ? frames[w] : jpeg;
                if (!renderer.decode_frame(picture, last, w) ||
                    !renderer.draw_frame(picture, w, {.manual = true}, QStringLiteral("cam"))) {
                    ok = false;
                }
            }
        });
    }
    for (int i = 0; i < 20; ++i) renderer.present();
    for (auto &t : threads) t.join();
    EXPECT_TRUE(ok);
    renderer.set_caption_enabled(false);
    const QImage out = renderer.composition();
    for (int w = 0; w < kWindows; ++w) {
        // Window w sits at column w % 4, row w / 4 of the 4 x 4 grid. The 10 x 5 sample near the
        // cell's bottom-left corner keeps clear of the caption at the top left and the marks at
        // the bottom right.
        const QRect c = cell(4, w % 4, w / 4);
        EXPECT_TRUE(region_is(out, QRect(c.left() + 2, c.bottom() - 10, 10, 5), colours[w]))
            << "window " << w;
    }
}

// Cells whose width is no multiple of 8 or 16, on real screen sizes: drawing a picture (with
// caption and marks) changes no pixel outside the window's cell, neither the gap and grid lines to
// its right nor, for the last column, the first pixels of the next surface row. Windows in the last
// column and last row are the ones next to the surface's edges.
TEST(LiveRendererCells, DrawingStaysInsideOddSizedCells) {
    testing::ensure_app();
    struct Case {
        int width;
        int height;
        int d;
        bool one_window;
    };
    // The sizes give slots whose widths are no multiple of 8 or 16, e.g. 1366 / 7 = 195. 1366 x
    // 767 adds an odd height with one window per side, and 333 x 211 at d = 8 gives 41 x 26 slots.
    const Case cases[] = {
        {1280, 720, 2, false}, {1280, 720, 3, false}, {1280, 720, 7, false}, {1366, 768, 3, false},
        {1366, 768, 7, false}, {1366, 768, 5, true},  {1366, 767, 1, false}, {333, 211, 8, false},
    };
    // Two solid pictures of different sizes and a busy one are drawn in turn into the same
    // WindowPicture, so changes of source size and content are covered.
    const auto jpegs = {testing::solid_jpeg(640, 480, Qt::magenta), testing::busy_jpeg(640, 480),
                        testing::solid_jpeg(320, 240, Qt::cyan)};
    for (const Case &c : cases) {
        LiveRenderer renderer(c.width, c.height);
        renderer.set_grid(c.d);
        // The last window is selected, so in one-window mode it is the one shown.
        renderer.set_selected(c.d - 1, c.d - 1);
        renderer.set_one_window(c.one_window);
        const int last = c.d * c.d - 1;
        // Top-right, bottom-left, bottom-right and second-last windows lie along the surface's
        // right or bottom edge. At d = 1 all four are window 0.
        for (int window : {c.d - 1, last - c.d + 1, last, last - 1}) {
            SCOPED_TRACE(::testing::Message()
                         << c.width << "x" << c.height << " grid " << c.d
                         << (c.one_window ? " one window" : "") << " window " << window);
            // Clearing and redrawing the grid for each window gives every window the same starting
            // surface.
            renderer.clear_area();
            renderer.draw_grid();
            const QRect cell = renderer.cell_rect(window);
            if (cell.isEmpty()) continue;  // one-window mode shows only the selected one
            WindowPicture picture;
            for (const auto &jpeg : jpegs) {
                // The snapshot is taken before each picture, so only what this draw changes is
                // compared.
                const QImage before = renderer.composition();
                ASSERT_TRUE(renderer.decode_frame(picture, jpeg, window));
                // All three marks are on and a caption is set, so every overlay a cell can carry
                // is drawn.
                ASSERT_TRUE(renderer.draw_frame(picture, window, {true, true, true},
                                                make_caption(QStringLiteral("Yard"), 0)));
                EXPECT_TRUE(unchanged_outside(before, renderer.composition(), cell));
            }
        }
    }
}

TEST(MakeCaption, NameAndCaptureTimeWithoutLineEnd) {
    // TZ is set to UTC so the local-time formatting is fixed. 86400 + 3600 + 61 seconds is one
    // day, one hour, one minute and one second after the epoch: Friday 2 January 1970, 01:01:01.
    setenv("TZ", "UTC", 1);
    tzset();
    // The caption is the name, two dashes, then the time with the day padded by a space and no
    // newline at the end.
    EXPECT_EQ(make_caption(QStringLiteral("Gate 2"), 86400 + 3600 + 61),
              QStringLiteral("Gate 2--Fri Jan  2 01:01:01 1970"));
}

}  // namespace
}  // namespace camvoro::live
