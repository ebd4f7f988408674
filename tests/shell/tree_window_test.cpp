/*
 * Drives the device tree window, CListDlg, as a user would. It clicks lines in the area and group
 * views, logs a camera in through a simulated camera, and runs the group manager page on the same
 * tree. The fixture seeds area Hall, sub-area Attic under it and group Gate. Each test inserts its
 * cameras and only then calls Open(), because the tree reads the rows when it loads. Window
 * indexes passed to the select-window callback collect in selected, and Until() pumps the Qt event
 * loop for state that arrives from other threads.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>

#include "camsim.h"
#include "shell/group_dlg.h"
#include "shell/group_manager.h"
#include "shell/ipcam_list.h"
#include "shell/list_dlg.h"
#include "tree_fixture.h"
#include "ui/text_list.h"

namespace camvoro::shell {
namespace {

using testing::TreeDbTest;

class TreeWindowTest : public TreeDbTest {
  protected:
    void SetUp() override {
        TreeDbTest::SetUp();
        Exec("insert into qy(qy, parentqy) values('Hall', '')");
        Exec("insert into qy(qy, parentqy) values('Attic', 'Hall')");
        Exec("insert into [group]([group],[num]) values('Gate',4)");
    }
    // Builds the window on the rows as they are now.
    void Open() {
        window = std::make_unique<CListDlg>(data(), services());
        ASSERT_TRUE(window->build());
        // The callback records, in order, each window index the window asks to select.
        window->set_select_window([this](int k) { selected.push_back(k); });
        window->tree().load();
    }
    // Returns the index of the first line in the view with this kind and text, or -1. Channel
    // lines carry the camera's address as their text, and a camera's further channel lines follow
    // its first.
    int LineOf(TreeView view, LineKind kind, const std::string &text) {
        const auto &lines = window->list(view)->lines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].kind == kind && lines[i].text == text) return static_cast<int>(i);
        return -1;
    }
    // Lets queued calls run until `done` holds; false after the time-out.
    template <class F>
    bool Until(F done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Events run in slices of up to 20 ms, so done() is checked again often; after 10 seconds
        // the wait gives up and returns false.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    void TearDown() override {
        // The window was built on the fixture's database and services, so it goes before the base
        // TearDown checks the boxes and drops the connection.
        window.reset();
        TreeDbTest::TearDown();
    }

    std::unique_ptr<CListDlg> window;
    std::vector<int> selected;
};

TEST_F(TreeWindowTest, ClicksOpenAndCloseLinesAndSelectTheChannelsWindow) {
    Camera("Door", "Hall", 1, "", "10.0.0.1");
    Camera("Loft", "Attic", 2, "Gate", "10.0.0.2");
    Open();
    CIPCamListUI *areas = window->list(TreeView::Area);
    ASSERT_EQ(areas->lines().size(), 7u);  // Hall, Door, ch, Attic, Loft, ch, ch

    // Door's only channel selects window 0.
    window->click_line(TreeView::Area, LineOf(TreeView::Area, LineKind::Channel, "10.0.0.1"));
    window->set_view(TreeView::Group);
    // The same second channel of Loft yields 1 when clicked in the group view, which holds no
    // Door, and 2 in the area view, where Door's channel comes first.
    const int group_channel = LineOf(TreeView::Group, LineKind::Channel, "10.0.0.2") + 1;
    window->click_line(TreeView::Group, group_channel);  // the second channel of Loft
    EXPECT_EQ(selected, (std::vector<int>{0, 1}));
    window->set_view(TreeView::Area);
    window->click_line(TreeView::Area, LineOf(TreeView::Area, LineKind::Channel, "10.0.0.2") + 1);
    EXPECT_EQ(selected, (std::vector<int>{0, 1, 2}));

    const int attic = LineOf(TreeView::Area, LineKind::Area, "Attic");
    // attic + 2 is Loft's first channel line, two levels below Hall.
    EXPECT_TRUE(areas->is_shown(attic + 2));
    window->click_line(TreeView::Area, 0);  // Hall closes: everything under it is hidden
    EXPECT_FALSE(areas->is_shown(1));
    EXPECT_FALSE(areas->is_shown(attic + 2));
    // A second click on Hall reopens it, and its nested lines show again.
    window->click_line(TreeView::Area, 0);
    EXPECT_TRUE(areas->is_shown(attic + 2));

    // Logged out: the click is dropped.
    window->set_click_guard([] { return false; });
    window->click_line(TreeView::Area, 0);
    window->click_line(TreeView::Area, 2);
    EXPECT_TRUE(areas->is_shown(1));
    EXPECT_EQ(selected.size(), 3u);

    // Operations made on the tree show at once.
    window->set_click_guard(nullptr);
    // The rename goes through the tree, and the view must show the new name without a reload.
    window->tree().rename_area("Attic", "Bob's attic");
    EXPECT_GE(LineOf(TreeView::Area, LineKind::Area, "Bob's attic"), 0);
}

TEST_F(TreeWindowTest, LoginStateReachesBothViewsThroughTheUiThread) {
    camsim::Camera camera;
    // Port 0 lets the simulated camera take a free port, which the camera row then uses.
    ASSERT_TRUE(camera.start(0));
    Camera("Sim", "Attic", 1, "Gate", "127.0.0.1", camera.port());
    Open();
    const int line = LineOf(TreeView::Area, LineKind::Channel, "127.0.0.1");
    ASSERT_GE(line, 0);
    const auto id = window->list(TreeView::Area)->lines()[static_cast<std::size_t>(line)].id;
    EXPECT_FALSE(window->tree().area_is_live("Hall"));

    // "logo" is the line's login button; pressing it a second time logs out.
    window->click_button(TreeView::Area, line, QStringLiteral("logo"));
    // Login completes off the UI thread, so both views are polled until they show state 1 for the
    // channel.
    ASSERT_TRUE(Until([&] {
        return window->list(TreeView::Area)->shown_state(id) == 1 &&
               window->list(TreeView::Group)->shown_state(id) == 1;
    }));
    EXPECT_TRUE(window->tree().area_is_live("Hall"));  // through the sub-area
    EXPECT_TRUE(window->tree().area_is_live("Attic"));

    window->click_button(TreeView::Area, line, QStringLiteral("logo"));
    // After logout the group view shows -1, and Hall is no longer live.
    ASSERT_TRUE(Until([&] { return window->list(TreeView::Group)->shown_state(id) == -1; }));
    EXPECT_FALSE(window->tree().area_is_live("Hall"));
}

TEST_F(TreeWindowTest, GroupManagerPageAddsGroupsAndPutsCamerasIn) {
    Camera("Door", "Hall", 1);
    Camera("Loft", "Attic", 1);
    Open();
    CGroupManagerUI page(data(), window->tree());
    QString name = QStringLiteral("Front");
    // The runner takes the place of showing the dialog. It fills the name, picks the first entry,
    // presses OK and returns the dialog's result for the page to act on.
    page.set_dialog_runner([&](ui::Window &dialog) {
        dialog.find<QLineEdit>("groupname")->setText(name);
        dialog.find<QComboBox>("combo_groupnum")->setCurrentIndex(0);  // "1 Cameras"
        dialog.find<QPushButton>("sure")->click();
        return dialog.widget()->result();
    });
    page.click(QStringLiteral("Gro_addgroup"));
    name = QStringLiteral("Gate");  // already there: the dialog refuses and nothing is added
    page.set_dialog_runner([&](ui::Window &dialog) {
        dialog.find<QLineEdit>("groupname")->setText(name);
        dialog.find<QPushButton>("sure")->click();
        EXPECT_EQ(dialog.find<QLabel>("group_errs")->text(), "The group is existing !");
        return ui::kCloseCancel;
    });
    page.click(QStringLiteral("Gro_addgroup"));
    // Only Front was added, after the seeded Gate.
    EXPECT_EQ(window->tree().group_names(), (std::vector<std::string>{"Gate", "Front"}));
    ASSERT_EQ(page.groups_list()->row_count(), 2);

    // Row 1 is Front.
    page.groups_list()->select_row(1);
    page.camera_choice()->setCurrentIndex(page.camera_choice()->findText("Door"));
    page.click(QStringLiteral("Gro_addDev"));
    page.camera_choice()->setCurrentIndex(page.camera_choice()->findText("Loft"));
    page.click(QStringLiteral("Gro_addDev"));  // a group of one window is full
    // Only Door went in, and the group view now has a camera line for it.
    EXPECT_EQ(window->tree().group_cameras("Front"), std::vector<std::string>{"Door"});
    EXPECT_EQ(page.cameras_list()->row_count(), 1);
    EXPECT_GE(LineOf(TreeView::Group, LineKind::Camera, "Door"), 0);

    page.cameras_list()->select_row(0);
    // Removing the selected camera and then the selected group leaves only Gate in the group
    // table.
    page.click(QStringLiteral("Gro_delDev"));
    EXPECT_TRUE(window->tree().group_cameras("Front").empty());
    page.click(QStringLiteral("Gro_delgroup"));
    EXPECT_EQ(Rows("select * from [group]", {"group"}), std::vector<std::string>{"Gate"});
}

}  // namespace
}  // namespace camvoro::shell
