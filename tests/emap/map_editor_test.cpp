// The map page's editor under Qt offscreen: each tool commits what the user drew, selection and
// handles move items, undo and redo, the panel's values, the new-map window, open and save.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <filesystem>

#include "emap/map_dialogs.h"
#include "emap/map_items.h"
#include "emap/map_render.h"
#include "map_fixtures.h"
#include "page_support.h"
#include "shell_fixture.h"

namespace camvoro::emap {
namespace {

using testing::click_at;
using testing::drag;
using testing::key;
using testing::make_item;
using testing::type_text;

// Every test starts on a freshly built page with a 200x150 map and edit mode switched on; each
// SetUp step is asserted, so a failed build stops the test before any drawing.
class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell::testing::EnsureApp();
        ASSERT_TRUE(p.build());
        ASSERT_TRUE(p.page.make_map(200, 150, {}));
        // The "edit" button toggles edit mode, so the assertion checks that this press turned it
        // on rather than off.
        p.press("edit");
        ASSERT_TRUE(view()->edit_mode());
    }
    CDDrawMapDlg *view() { return p.view(); }
    const std::vector<MapItem> &items() { return view()->items(); }

    testing::PageUnderTest p;
};

// The three style buttons set the template that each later item copies: size5 gives width 5,
// linetype3 gives stored style 2 and the colour button gives opaque 0xFFFF0000, as every expected
// item shows.
TEST_F(EditorTest, ShapesAreCommittedNormalisedAndSmallBoxesDropped) {
    p.press("size5");
    p.press("linetype3");
    p.press("color_ff0000");
    p.press("line");
    EXPECT_EQ(view()->command(), CDDrawMapDlg::Command::pen);
    drag(view(), {10, 10}, {50, 40});
    p.press("rectangle");
    drag(view(), {60, 50}, {20, 30});  // dragged up and left
    p.press("ellipse");
    // The ellipse is dragged from bottom-right to top-left as well, and it is stored as (110, 100,
    // 150, 140).
    drag(view(), {150, 140}, {110, 100});
    p.press("rectangle");
    drag(view(), {100, 10}, {102, 40});  // 2 wide: dropped
    drag(view(), {100, 10}, {140, 13});  // 3 high: dropped
    p.press("line");
    drag(view(), {5, 5}, {5, 6});  // a line is kept however short

    // Only four items remain: the 2-wide and 3-high rectangles never reach the list, and the items
    // keep the order they were drawn in.
    const std::vector<MapItem> expected = {
        make_item(kLine, 10, 10, 50, 40, 0xFFFF0000u, 5, 2),
        make_item(kRectangle, 20, 30, 60, 50, 0xFFFF0000u, 5, 2),
        make_item(kEllipse, 110, 100, 150, 140, 0xFFFF0000u, 5, 2),
        make_item(kLine, 5, 5, 5, 6, 0xFFFF0000u, 5, 2),
    };
    EXPECT_EQ(items(), expected);
    // Drawn into the composed map: the rectangle's left edge is red, its inside white.
    p.press("linetype1");
    // With a one-pixel pen, the rectangle from x 20 to x 60 is red only at x 20, so x 40 on row
    // 125 is inside it and shows the white background.
    p.press("size1");
    p.press("rectangle");
    drag(view(), {20, 110}, {60, 140});
    const QImage &m = view()->composed();
    // Masking with 0xFFFFFF drops the alpha byte, so only the red, green and blue of the composed
    // pixel are compared.
    EXPECT_EQ(m.pixel(20, 125) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(m.pixel(40, 125) & 0xFFFFFFu, 0xFFFFFFu);
}

TEST_F(EditorTest, TextEntryKeepsPrintableAsciiUpTo255Characters) {
    p.press("color_0000ff");
    p.press("text");
    // A click with the text tool opens an entry at the click point instead of adding an item at
    // once.
    click_at(view(), {30, 100});
    ASSERT_TRUE(view()->text_entry());
    type_text(view(), QStringLiteral("Hi\u00e9!"));  // é is not taken
    key(view(), Qt::Key_Return);
    ASSERT_EQ(items().size(), 1u);
    // The text box is 8 pixels per kept character and 16 high: three characters give x2 = 30 + 24
    // = 54 and y2 = 116, and style holds the character count, 3.
    MapItem expected = make_item(kText, 30, 100, 30 + 3 * 8, 116, 0xFF0000FFu);
    set_item_text(expected, u"Hi!");
    expected.style = 3;
    EXPECT_EQ(items()[0], expected);

    // A new entry starts empty; the unfinished one before it is kept.
    click_at(view(), {10, 10});
    type_text(view(), QStringLiteral("ab"));
    click_at(view(), {10, 40});
    type_text(view(), QStringLiteral("c"));
    key(view(), Qt::Key_Enter);
    ASSERT_EQ(items().size(), 3u);
    EXPECT_EQ(item_text(items()[1]), u"ab");
    EXPECT_EQ(item_text(items()[2]), u"c");
    // Style follows each text's own length, so it is 1 for "c".
    EXPECT_EQ(items()[2].style, 1);

    click_at(view(), {0, 0});
    // The 300 characters are cut to 255, so style becomes 255 and the box from x 0 ends at 8 * 255
    // = 2040.
    type_text(view(), QString(300, QLatin1Char('x')));
    key(view(), Qt::Key_Return);
    EXPECT_EQ(items().back().style, 255);
    EXPECT_EQ(item_text(items().back()).size(), 255u);
    EXPECT_EQ(items().back().x2, 8 * 255);

    click_at(view(), {50, 50});  // Enter with nothing typed adds nothing
    key(view(), Qt::Key_Return);
    // The count stays at four: "Hi!", "ab", "c" and the 255-character text.
    EXPECT_EQ(items().size(), 4u);
}

TEST_F(EditorTest, CameraMarkIsPlacedAtThePointerAndNamed) {
    p.press("ipcamera");
    click_at(view(), {40, 30});
    ASSERT_EQ(items().size(), 1u);
    const QImage icon = mark_icon();
    // A mark's box starts at the click and is half the icon wide and a full icon high, so the
    // expected box comes from the icon's size and not from fixed numbers.
    EXPECT_EQ(items()[0],
              make_item(kCameraMark, 40, 30, 40 + icon.width() / 2, 30 + icon.height()));
    // (45, 35) lies inside the mark's box, which is how set_mark_host finds the mark to name.
    EXPECT_TRUE(view()->set_mark_host({45, 35}, "10.0.0.9"));
    EXPECT_EQ(item_text(items()[0]), u"10.0.0.9");
}

TEST_F(EditorTest, SelectionHandlesAndUndoRedo) {
    p.press("rectangle");
    drag(view(), {20, 20}, {80, 80});
    p.press("ellipse");
    drag(view(), {10, 10}, {100, 100});
    // Copies are taken here because selecting moves items out of the list and back into it.
    const MapItem rect = items()[0], ellipse = items()[1];

    p.press("select");
    click_at(view(), {50, 50});  // inside both: the oldest is picked
    ASSERT_TRUE(view()->has_selection());
    // The picked item leaves the list and becomes the template being edited, so only the ellipse
    // is left in items().
    EXPECT_EQ(view()->template_item(), rect);
    EXPECT_EQ(items(), std::vector<MapItem>{ellipse});
    EXPECT_EQ(view()->cursor().shape(), Qt::ArrowCursor);
    // (82, 78) is within reach of the rectangle's bottom-right corner at (80, 80), so hovering
    // there shows the diagonal resize cursor instead of the arrow.
    testing::mouse(view(), QEvent::MouseMove, {82, 78});
    EXPECT_EQ(view()->cursor().shape(), Qt::SizeFDiagCursor);
    drag(view(), {80, 80}, {90, 95});  // bottom-right corner
    // Return puts the item back at the end of the list, which is why the rectangle, now reaching
    // (90, 95), comes after the ellipse.
    key(view(), Qt::Key_Return);
    EXPECT_FALSE(view()->has_selection());
    EXPECT_EQ(items(), (std::vector<MapItem>{ellipse, make_item(kRectangle, 20, 20, 90, 95)}));

    // The ellipse is the oldest now; its body moves whole.
    click_at(view(), {50, 50});
    EXPECT_EQ(view()->template_item(), ellipse);
    // Dragging the body by (+5, -5) moves all four coordinates: (10, 10, 100, 100) becomes (15, 5,
    // 105, 95).
    drag(view(), {50, 50}, {55, 45});
    key(view(), Qt::Key_Return);
    const MapItem moved = make_item(kEllipse, 15, 5, 105, 95);
    EXPECT_EQ(items().back(), moved);

    // A corner dragged past the opposite one is normalised when the item goes back.
    click_at(view(), {30, 30});
    // (30, 30) lies inside both items and the rectangle is now at index 0, so it is the one taken.
    EXPECT_EQ(view()->template_item().kind, kRectangle);
    // Dragging the top-left corner from (20, 20) to (120, 120) leaves x1 and y1 at 120, past x2 =
    // 90 and y2 = 95; putting the item back swaps them to (90, 95, 120, 120).
    drag(view(), {20, 20}, {120, 120});
    p.press("edit");  // leaving edit mode puts the item back
    EXPECT_FALSE(view()->edit_mode());
    EXPECT_EQ(items().back(), make_item(kRectangle, 90, 95, 120, 120));
    // The button's text shows the mode: "Edit" while it is off and "Stopedit" while it is on.
    EXPECT_EQ(p.page.find<QAbstractButton>(QStringLiteral("edit"))->text(), QStringLiteral("Edit"));
    click_at(view(), {100, 100});  // outside edit mode nothing happens
    EXPECT_FALSE(view()->has_selection());
    // Undo is ignored outside edit mode, so both items stay.
    key(view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items().size(), 2u);

    p.press("edit");
    EXPECT_EQ(p.page.find<QAbstractButton>(QStringLiteral("edit"))->text(),
              QStringLiteral("Stopedit"));
    // Each undo removes the newest item: first the rectangle, then the moved ellipse.
    key(view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(items(), std::vector<MapItem>{moved});
    key(view(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(items().empty());
    key(view(), Qt::Key_Z, Qt::ControlModifier);  // nothing left: nothing happens
    // Both undone items wait on the redo list, and the third undo changed nothing.
    EXPECT_EQ(view()->redo_items().size(), 2u);
    key(view(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(items(), std::vector<MapItem>{moved});
    p.press("line");
    // Drawing clears the redo list, so the next Ctrl+Y leaves just the moved ellipse and the new
    // line.
    drag(view(), {1, 1}, {9, 9});  // a new item: nothing left to redo
    key(view(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(items().size(), 2u);
    EXPECT_TRUE(view()->redo_items().empty());

    // Delete drops the selected item.
    p.press("select");
    // (5, 5) lies in the box of the line from (1, 1) to (9, 9) and outside the ellipse's (15, 5,
    // 105, 95), so the line is the item selected and then deleted.
    click_at(view(), {5, 5});
    ASSERT_TRUE(view()->has_selection());
    key(view(), Qt::Key_Delete);
    EXPECT_EQ(items(), std::vector<MapItem>{moved});
}

TEST_F(EditorTest, SlidersAndSwatchesGiveOpaqueColours) {
    p.page.find<QSlider>(QStringLiteral("h_controlor"))->setValue(10);
    p.page.find<QSlider>(QStringLiteral("s_controlor"))->setValue(20);
    p.page.find<QSlider>(QStringLiteral("l_controlor"))->setValue(30);
    // The slider values 10, 20 and 30 appear as the bytes 0x0A, 0x14 and 0x1E of the colour, with
    // 0xFF on top.
    EXPECT_EQ(view()->template_item().colour, 0xFF0A141Eu);
    p.page.find<QSlider>(QStringLiteral("alpha_controlor"))->setValue(7);
    // The alpha slider at 7 leaves the top byte at 0xFF, so the template colour stays opaque.
    EXPECT_EQ(view()->template_item().colour, 0xFF0A141Eu);
    p.press("color_ff7d00");
    EXPECT_EQ(view()->template_item().colour, 0xFFFF7D00u);
    // The swatch also repaints the frontColor preview, whose style sheet carries the colour as
    // lowercase hex.
    EXPECT_TRUE(p.page.find(QStringLiteral("frontColor"))
                    ->styleSheet()
                    .contains(QStringLiteral("#ff7d00")));
}

// Each test also gets its own temporary folder, named after the process id and the test, so
// concurrent runs do not share files; TearDown removes it with everything in it.
class MapFilesTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        dir_ = std::filesystem::temp_directory_path() /
               ("map_page_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Builds a path inside that folder as a QString for the page's file methods.
    QString path(const char *name) const { return QString::fromStdString((dir_ / name).string()); }
    std::filesystem::path dir_;
};

TEST_F(MapFilesTest, SaveAppendsTheExtensionAndOpenGivesTheSameMap) {
    p.press("rectangle");
    drag(view(), {20, 20}, {80, 80});
    p.press("select");
    click_at(view(), {50, 50});  // a selected item is put back before saving
    // queue_path gives the next file dialog this answer, here without the extension.
    p.dialogs.queue_path(path("plan"));
    p.press("savefile");
    ASSERT_TRUE(std::filesystem::exists(dir_ / "plan.map"));
    EXPECT_FALSE(view()->has_selection());
    // These bytes are the reference that the later save must match exactly.
    const auto first = testing::read_bytes((dir_ / "plan.map").string());

    p.press("line");
    drag(view(), {1, 1}, {9, 9});
    p.dialogs.queue_path(path("plan.map"));
    p.press("openfile");
    // Opening replaces the whole list: the line drawn after saving is gone and only the saved
    // rectangle is left.
    EXPECT_EQ(items(), std::vector<MapItem>{make_item(kRectangle, 20, 20, 80, 80)});
    EXPECT_TRUE(view()->redo_items().empty());
    EXPECT_EQ(view()->command(), CDDrawMapDlg::Command::none);
    // save_file is called directly, without a dialog, so the two dialogs recorded belong to the
    // two button presses above.
    ASSERT_TRUE(p.page.save_file(path("again.map")));
    EXPECT_EQ(testing::read_bytes((dir_ / "again.map").string()), first);  // no new encoding
    const auto shown = p.dialogs.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, QStringLiteral("open file (.map)"));
    EXPECT_EQ(shown[0].text, QStringLiteral("file map(*.map)"));
}

TEST_F(MapFilesTest, RefusedFilesKeepTheCurrentMap) {
    p.press("rectangle");
    drag(view(), {20, 20}, {80, 80});
    // Items and picture are kept here to compare against after every refused open.
    const auto before = items();
    const QImage picture = view()->composed();
    QStringList expected;
    for (const testing::DamagedCase &c :
         testing::damaged_files(serialise_map(testing::five_kinds()))) {
        testing::write_bytes((dir_ / "bad.map").string(), c.bytes);
        EXPECT_FALSE(p.page.open_file(path("bad.map"))) << c.name;
        expected << QString::fromLatin1(map_message(c.status));
    }
    // A header that reads and a picture that does not decode.
    MapFile undecodable;
    // The picture is a valid JPEG cut to half its bytes; save_map still writes it, so the refusal
    // comes from decoding on open.
    undecodable.jpeg = testing::solid_jpeg(16, 16);
    undecodable.jpeg.resize(undecodable.jpeg.size() / 2);
    ASSERT_EQ(save_map((dir_ / "half.map").string(), undecodable), MapStatus::ok);
    EXPECT_FALSE(p.page.open_file(path("half.map")));
    EXPECT_FALSE(p.page.open_file(path("missing.map")));
    expected << QStringLiteral("Map file is damaged !") << QStringLiteral("Open faild");
    // The messages gathered across all refused opens, in order, end with the undecodable picture's
    // and the missing file's.
    EXPECT_EQ(p.messages, expected);
    EXPECT_EQ(items(), before);
    EXPECT_EQ(view()->composed(), picture);
    EXPECT_TRUE(view()->edit_mode());
}

TEST_F(MapFilesTest, NewMapWindowChecksTheSizeAndCentresThePicture) {
    QImage red(100, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path("bg.bmp"), "BMP"));

    // The dialog shares the page's dialog helper, so the path queued below answers its picture
    // button.
    COpenpicdlg dialog(p.dialogs);
    ASSERT_TRUE(dialog.create());
    // A width that is not a number shows an error text and keeps the dialog open, with result 0.
    dialog.find<QLineEdit>(QStringLiteral("map_width"))->setText(QStringLiteral("abc"));
    dialog.find<QAbstractButton>(QStringLiteral("map_sure"))->click();
    EXPECT_FALSE(dialog.find<QLabel>(QStringLiteral("map_errs"))->text().isEmpty());
    EXPECT_EQ(dialog.widget()->result(), 0);  // still open
    dialog.find<QLineEdit>(QStringLiteral("map_width"))->setText(QStringLiteral("300"));
    dialog.find<QLineEdit>(QStringLiteral("map_height"))->setText(QStringLiteral("200"));
    p.dialogs.queue_path(path("bg.bmp"));
    dialog.find<QAbstractButton>(QStringLiteral("openpicpath"))->click();
    dialog.find<QAbstractButton>(QStringLiteral("map_sure"))->click();
    EXPECT_EQ(dialog.widget()->result(), ui::kCloseOk);
    // The page builds the map from the dialog's width, height and picture.
    ASSERT_TRUE(p.page.make_map(dialog.map_width(), dialog.map_height(), dialog.background()));
    const QImage &m = view()->composed();
    ASSERT_EQ(m.size(), QSize(300, 200));
    EXPECT_EQ(m.pixel(100, 75) & 0xFFFFFFu, 0xFF0000u);  // the picture's corner at (100, 75)
    // The 100x50 picture is centred on the 300x200 map, at (300 - 100) / 2 = 100 and (200 - 50) /
    // 2 = 75, so red spans x 100..199 and y 75..124 and the pixels just outside are white.
    EXPECT_EQ(m.pixel(199, 124) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(m.pixel(99, 75) & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(m.pixel(200, 125) & 0xFFFFFFu, 0xFFFFFFu);
    // A width of 0 and a width of 8193 are both refused, and the 300x200 map stays in place.
    EXPECT_FALSE(p.page.make_map(0, 10, {}));
    EXPECT_FALSE(p.page.make_map(8193, 10, {}));
    EXPECT_EQ(view()->composed().size(), QSize(300, 200));
}

}  // namespace
}  // namespace camvoro::emap
