/*
 * Checks the input rules of the area, camera and group dialogs by filling their fields and
 * pressing OK through PressOk. The error label's text is compared with the expected message, or
 * with "closed OK" when the dialog accepts. The fixture seeds a top-level area Hall, a sub-area
 * Bob's yard under it, two cameras in Hall and a group Front whose num is 4, so name clashes and
 * apostrophes can be tested. Each case builds a fresh dialog, because an accepted one has already
 * closed.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/add_area.h"
#include "shell/add_device.h"
#include "shell/group_dlg.h"
#include "tree_fixture.h"

namespace camvoro::shell {
namespace {

using testing::TreeDbTest;

// Presses OK; returns the error label's text, or "closed OK" when the dialog accepted.
QString PressOk(ui::Window &dialog, const char *error_label) {
    dialog.find<QPushButton>("sure")->click();
    // result() is kCloseOk only once the dialog has accepted; otherwise the named error label says
    // why it refused.
    if (dialog.widget()->result() == ui::kCloseOk) return QStringLiteral("closed OK");
    return dialog.find<QLabel>(error_label)->text();
}

class TreeDialogTest : public TreeDbTest {
  protected:
    void SetUp() override {
        TreeDbTest::SetUp();
        Exec("insert into qy(qy, parentqy) values('Hall', '')");
        // The doubled apostrophe is SQL escaping, so the stored area name is Bob's yard.
        Exec("insert into qy(qy, parentqy) values('Bob''s yard', 'Hall')");
        Camera("Door", "Hall", 1);
        Camera("Gate", "Hall", 1);
        // Front with num 4 is what the group cases collide with.
        Exec("insert into [group]([group],[num]) values('Front',4)");
    }
};

TEST_F(TreeDialogTest, AreaNameChecks) {
    struct Case {
        const char *name;
        const char *expected;
    };
    // 15 characters pass and 16 fail. A single blank counts as empty while two blanks are
    // accepted. The existence check matches a name holding an apostrophe but not another name that
    // shares its prefix.
    const Case cases[] = {
        {"abcdefghijklmno", "closed OK"},
        {"abcdefghijklmnop", "Area length can't more than 15 !"},
        {"", "Area can not be empty !"},
        {" ", "Area can not be empty !"},
        {"  ", "closed OK"},
        {"Hall", "Area is existing !"},
        {"Bob's yard", "Area is existing !"},
        {"Bob's shed", "closed OK"},
    };
    for (const Case &c : cases) {
        CAddArea dialog(data());
        ASSERT_TRUE(dialog.build());
        dialog.find<QLineEdit>("area_name")->setText(QString::fromUtf8(c.name));
        EXPECT_EQ(PressOk(dialog, "Area_errs"), QString::fromUtf8(c.expected)) << c.name;
    }
}

TEST_F(TreeDialogTest, AreaListOffersTopLevelFirstThenEveryArea) {
    CAddArea dialog(data());
    ASSERT_TRUE(dialog.build());
    auto *belongs = dialog.find<QComboBox>("area_belto");
    // There are three entries: the "Parent Area:" heading, which stands for top level and gives
    // parent_area "", then each area; index 2 is the sub-area.
    ASSERT_EQ(belongs->count(), 3);
    EXPECT_EQ(belongs->itemText(0), "Parent Area:");
    EXPECT_EQ(dialog.parent_area(), "");
    belongs->setCurrentIndex(2);
    EXPECT_EQ(dialog.parent_area(), "Bob's yard");
    // "cancle" is the cancel button's object name; it closes the dialog with kCloseCancel.
    dialog.find<QPushButton>("cancle")->click();
    EXPECT_EQ(dialog.widget()->result(), ui::kCloseCancel);
}

TEST_F(TreeDialogTest, CameraChecksWhenAdding) {
    struct Case {
        const char *name;
        const char *address;
        int area;  // combo index, -1 for none
        const char *expected;
    };
    // Names may have 18 characters, not 19. An address of one blank is reported as empty, but two
    // blanks as a format error. camerahost fails the format check while cam.local passes. Index -1
    // leaves no area chosen, and the apostrophe name placed in area index 1 is accepted.
    const Case cases[] = {
        {"abcdefghijklmnopqr", "10.0.0.9", 0, "closed OK"},
        {"abcdefghijklmnopqrs", "10.0.0.9", 0, "Camera length can't more than 18 !"},
        {"Cam", "", 0, "IP can not be empty !"},
        {"Cam", " ", 0, "IP can not be empty !"},
        {"Door", "10.0.0.9", 0, "Camera is existing !"},
        {"", "10.0.0.9", 0, "Camera can not be empty !"},
        {"Cam", "camerahost", 0, "The IP format is wrong!"},
        {"Cam", "  ", 0, "The IP format is wrong!"},
        {"Cam", "cam.local", 0, "closed OK"},
        {"Cam", "10.0.0.9", -1, "Area can not be empty !"},
        {"Bob's door", "10.0.0.9", 1, "closed OK"},
    };
    for (const Case &c : cases) {
        // A default description in Add mode starts every field empty.
        CAddDevice dialog(data(), CameraDescription{}, CAddDevice::Mode::Add);
        ASSERT_TRUE(dialog.build());
        dialog.find<QLineEdit>("devic_name")->setText(QString::fromUtf8(c.name));
        dialog.find<QLineEdit>("IP_name")->setText(QString::fromUtf8(c.address));
        dialog.find<QComboBox>("combo_area")->setCurrentIndex(c.area);
        EXPECT_EQ(PressOk(dialog, "err_prompt"), QString::fromUtf8(c.expected))
            << c.name << " / " << c.address;
    }
    // The positional fields set channels "2", area "Bob's yard" and port 81; description() must
    // hand them back, so values given at construction survive build().
    CAddDevice dialog(data(), {"x", "1.2.3.4", "admin", "pw", "2", "Bob's yard", 81, "m"},
                      CAddDevice::Mode::Add);
    ASSERT_TRUE(dialog.build());
    const CameraDescription d = dialog.description();
    EXPECT_EQ(d.area, "Bob's yard");
    EXPECT_EQ(d.port, 81);
    EXPECT_EQ(d.channels, "2");
}

TEST_F(TreeDialogTest, CameraChecksWhenChanging) {
    struct Case {
        const char *name;
        const char *address;
        const char *expected;
    };
    // In Change mode the camera may keep its own name but not take another camera's.
    const Case cases[] = {
        {"Door", "nodots", "closed OK"},  // address format and area are not checked
        {"Door", "", "IP can not be empty !"},
        {"abcdefghijklmnopqrs", "10.0.0.1", "Camera length can't more than 18 !"},
        {"Gate", "10.0.0.1", "Camera is existing !"},  // another camera's name
        {"", "10.0.0.1", "Camera can not be empty !"},
        {"Front door", "10.0.0.1", "closed OK"},
    };
    for (const Case &c : cases) {
        CAddDevice dialog(data(), {"Door", "10.0.0.1", "admin", "", "1", "Hall", 80, "m-Door"},
                          CAddDevice::Mode::Change);
        ASSERT_TRUE(dialog.build());
        dialog.find<QLineEdit>("devic_name")->setText(QString::fromUtf8(c.name));
        dialog.find<QLineEdit>("IP_name")->setText(QString::fromUtf8(c.address));
        EXPECT_EQ(PressOk(dialog, "err_prompt"), QString::fromUtf8(c.expected)) << c.name;
        // Area and channels come from the description and stay as given, whether the dialog
        // accepted or refused.
        EXPECT_EQ(dialog.description().area, "Hall");
        EXPECT_EQ(dialog.description().channels, "1");
    }
}

TEST_F(TreeDialogTest, GroupChecks) {
    struct Case {
        const char *old_name;
        const char *name;
        int entry;  // combo index, -1 for none
        const char *expected;
        int num;
    };
    // num follows the chosen combo entry even when the dialog refuses, and is 0 with no entry. A
    // name that exists is refused unless it is the group's own old name, so renaming Back to Front
    // fails.
    const Case cases[] = {
        {"", "", 1, "group name can not be empty !", 4},
        {"", "Front", 1, "The group is existing !", 4},
        {"", "Back", -1, "group number can not be empty !", 0},
        {"", "Back's", 6, "closed OK", 64},
        {"Front", "Front", 4, "closed OK", 25},  // a group keeps its own name
        {"Back", "Front", 0, "The group is existing !", 1},
    };
    for (const Case &c : cases) {
        // Every case starts from its old_name and a num of 4.
        Cgroup dialog(data(), QString::fromUtf8(c.old_name), 4);
        ASSERT_TRUE(dialog.build());
        dialog.find<QLineEdit>("groupname")->setText(QString::fromUtf8(c.name));
        dialog.find<QComboBox>("combo_groupnum")->setCurrentIndex(c.entry);
        EXPECT_EQ(PressOk(dialog, "group_errs"), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(dialog.num(), c.num);
    }
}

}  // namespace
}  // namespace camvoro::shell
