/*
 * Checks the control helpers against real Qt widgets: reading and writing the text of each widget
 * kind, selecting options and combo items with and without signals, turning brace markup into
 * HTML, parsing skin image attributes, and the TextList model that takes its cell texts from a
 * callback. Every test first makes sure the one offscreen QApplication exists, because widgets
 * cannot be built without it.
 */
#include "ui/controls.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include "ui/skin.h"
#include "ui/text_list.h"
#include "ui_app.h"

namespace camvoro::ui {
namespace {

class ControlsTest : public ::testing::Test {
  protected:
    // ensure_app creates the application only on the first call, so each test can call it again at
    // no cost.
    void SetUp() override { testing::ensure_app(); }
};

TEST_F(ControlsTest, TextOfEveryKindOfControl) {
    QLabel label;
    QPushButton button;
    QLineEdit edit;
    QPlainTextEdit plain;
    QGroupBox group;
    QComboBox combo;
    // This combo stays out of the loop because set_text on a non-editable combo selects the item
    // with that text instead of storing free text, so "9s" picks index 2.
    combo.addItems({"3s", "6s", "9s"});
    QComboBox editable;
    editable.setEditable(true);
    for (QWidget *c :
         std::initializer_list<QWidget *>{&label, &button, &edit, &plain, &group, &editable}) {
        set_text(c, QStringLiteral("Area can not be empty !"));
        EXPECT_EQ(text(c), "Area can not be empty !") << c->metaObject()->className();
    }
    set_text(&combo, QStringLiteral("9s"));
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(text(&combo), "9s");
}

TEST_F(ControlsTest, OptionsAndCombosWithAndWithoutNotification) {
    QRadioButton option;
    QSignalSpy toggled(&option, &QAbstractButton::toggled);
    // The third argument decides whether a signal goes out; with false the change must not emit
    // toggled, and with true it emits exactly once.
    set_selected(&option, true, false);
    EXPECT_TRUE(is_selected(&option));
    EXPECT_EQ(toggled.count(), 0);
    set_selected(&option, false, true);
    EXPECT_FALSE(is_selected(&option));
    EXPECT_EQ(toggled.count(), 1);

    QComboBox combo;
    combo.addItems({"a", "b", "c"});
    QSignalSpy changed(&combo, &QComboBox::currentIndexChanged);
    select_item(&combo, 2, false);
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_EQ(changed.count(), 0);
    select_item(&combo, 1, true);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ControlsTest, MarkupTable) {
    // Brace tags become HTML tags and literal <, > and & are escaped. An unknown tag such as {x}
    // is left as it is. A {c} whose colour is a name like red is also left as text, while its {/c}
    // still becomes </span>.
    const std::pair<const char *, const char *> cases[] = {
        {"plain", "plain"},
        {"{b}bold{/b} and {i}it{/i}", "<b>bold</b> and <i>it</i>"},
        {"{c #FF0000}red{/c}{n}{u}u{/u}", "<span style=\"color:#FF0000\">red</span><br/><u>u</u>"},
        {"<script> & {x}", "&lt;script&gt; &amp; {x}"},
        {"{c red}not a colour{/c}", "{c red}not a colour</span>"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(markup_to_html(in), out) << in;
}

TEST_F(ControlsTest, ImageAttributes) {
    struct Case {
        const char *text;
        const char *file;
        QRect source;
    };
    // Source is read as left,top,right,bottom: '86,0,129,41' gives width 129-86=43 and height 41.
    // A right edge before the left ('10,10,5,5') or a part that is not a number leaves an empty
    // QRect. A bare name without file= is taken as the file.
    const Case cases[] = {
        {"file='default.png' source='86,0,129,41'", "default.png", QRect(86, 0, 43, 41)},
        {"file='a.bmp'", "a.bmp", QRect()},
        {"a.bmp", "a.bmp", QRect()},
        {"file='a.bmp' source='10,10,5,5'", "a.bmp", QRect()},
        {"file='a.bmp' source='1,2,x,4'", "a.bmp", QRect()},
    };
    for (const Case &c : cases) {
        const ImageAttribute a = parse_image_attribute(c.text);
        EXPECT_EQ(a.file, c.file) << c.text;
        EXPECT_EQ(a.source, c.source) << c.text;
    }

    QLabel label;
    // The source cuts a 2x2 piece out of the 4x2 tiles.bmp; the label shows only the cut, while
    // skin_image still returns the whole image.
    ASSERT_TRUE(set_image(&label, "file='tiles.bmp' source='2,0,4,2'"));
    const QImage shown = label.pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(2, 2));
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(Qt::blue));
    EXPECT_EQ(skin_image("tiles.bmp").size(), QSize(4, 2));
    EXPECT_FALSE(set_image(&label, "file='missing.png'"));
}

TEST_F(ControlsTest, TextListAsksTheCallbackForShownTexts) {
    TextList list;
    list.set_columns({"Time", "Event"});
    QStringList events{"login", "capture operation", "stop alarm!"};
    // The list keeps no texts of its own and asks this callback for each cell, so it sees events
    // by reference.
    list.set_text_callback([&](int row, int column) {
        return column == 0 ? QString::number(row) : events.value(row);
    });
    list.set_row_count(static_cast<int>(events.size()));
    QAbstractItemModel *m = list.model();
    EXPECT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->columnCount(), 2);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Event");
    EXPECT_EQ(m->index(2, 1).data().toString(), "stop alarm!");
    // The model shows the new text only after refresh().
    events[2] = "changed";
    list.refresh();
    EXPECT_EQ(m->index(2, 1).data().toString(), "changed");

    EXPECT_EQ(list.current_row(), -1);
    list.select_row(1);
    EXPECT_EQ(list.current_row(), 1);
    // Dropping to zero rows also clears the selection, so current_row goes back to -1.
    list.set_row_count(0);
    EXPECT_EQ(list.current_row(), -1);
}

}  // namespace
}  // namespace camvoro::ui
