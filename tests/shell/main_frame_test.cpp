// The whole client on a copy of the delivered database: start-up with the login, the tabs and
// panels by level, the clock line, and live pictures from simulated cameras.
#include "shell/main_frame.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <memory>

#include "camsim.h"
#include "emap/map_file.h"
#include "emap/map_items.h"
#include "emap/map_page.h"
#include "emap/map_render.h"
#include "live/channel_audio.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "live/screen_layout.h"
#include "protocol/packet.h"
#include "shell/app_style.h"
#include "shell/device_tree.h"
#include "shell/error_dlg.h"
#include "shell/ipcam_list.h"
#include "shell/list_dlg.h"
#include "shell/login_state.h"
#include "shell/permissions.h"
#include "shell/single_instance.h"
#include "shell/tree_editor.h"
#include "shell/wait_dlg.h"
#include "shell/write_log.h"
#include "shell_fixture.h"
#include "store/cpdata.h"
#include "store/settings_file.h"
#include "store/sql_text.h"
#include "store/statements.h"
#include "support/live_doubles.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/text_list.h"
#include "ui/window.h"

extern char **environ;

namespace camvoro::shell {
namespace {

using namespace std::chrono_literals;

using testing::DatabaseCopy;
using testing::EnsureApp;

class MainFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApp();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(copy_.folder());
        // Accounts of the three levels besides the delivered administrator.
        store::CPData setup;
        ASSERT_TRUE(setup.Connect());
        for (auto [name, level] : {std::pair{"oper", 2}, std::pair{"guest", 3}})
            ASSERT_TRUE(setup.Execute(store::sql_format(
                store::sql::kUserInsert, store::sql_quote(name).c_str(), "pw", level)));
    }
    void TearDown() override {
        frame_.reset();
        data_.reset();
        std::filesystem::current_path(previous_);
    }

    // Starts the client logged in with that account; false when the login was refused.
    bool start(const std::string &user, const std::string &password, bool live = false) {
        data_ = std::make_unique<store::CPData>();
        StartOptions options;
        options.login = std::make_pair(user, password);
        options.live_all = live;
        frame_ = std::make_unique<MainFrame>(*data_, settings_, dialogs_, options);
        return frame_->start();
    }

    static std::unique_ptr<camsim::Camera> start_camera(uint32_t colour, bool corner_mark = false) {
        camsim::Options o;
        o.width = 320;
        o.height = 240;
        o.fps = 10;
        o.solid_colour = true;
        o.colour = colour;
        o.corner_mark = corner_mark;
        auto camera = std::make_unique<camsim::Camera>(o);
        EXPECT_TRUE(camera->start(0));
        return camera;
    }

    // Puts the cameras into an area "Demo" of the database through the tree's own operations.
    static void add_cameras(const std::vector<std::unique_ptr<camsim::Camera>> &cameras) {
        store::CPData setup;
        ASSERT_TRUE(setup.Connect());
        live::LiveRenderer renderer(640, 480);
        live::testing::LogLines log;
        live::testing::RecordingCallLog recorder(log);
        live::testing::AudioCallLog audio;
        DeviceTree tree(setup, {renderer, log, recorder, audio});
        tree.load();
        tree.add_area("Demo", "");
        for (size_t i = 0; i < cameras.size(); ++i) {
            CameraDescription d;
            d.name = "Camera " + std::to_string(i + 1);
            d.address = "127.0.0.1";
            d.port = cameras[i]->port();
            d.user = "admin";
            d.area = "Demo";
            d.mac = "mac" + std::to_string(i);
            tree.add_camera(d, "Demo");
        }
    }

    // Waits until every channel of the area view has drawn a few pictures.
    bool pictures_drawn(std::uint64_t frames = 2) {
        return QTest::qWaitFor(
            [&] {
                for (live::LiveChannel *c : frame_->tree()->tree().area_channels())
                    if (c->frames_drawn() < frames) return false;
                return true;
            },
            20000);
    }

    DatabaseCopy copy_{"camvoro-main"};
    std::filesystem::path previous_;
    ui::ScriptedDialogService dialogs_;
    store::CSettingsFile settings_;
    std::unique_ptr<store::CPData> data_;
    std::unique_ptr<MainFrame> frame_;
};

TEST_F(MainFrameTest, TabsAndPanelsFollowTheLevel) {
    struct Case {
        const char *user;
        const char *password;
        bool all_tabs;
        bool image_panel;
    };
    const Case cases[] = {
        {"admin", "", true, true},
        {"oper", "pw", false, true},
        {"guest", "pw", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        ASSERT_TRUE(start(c.user, c.password));
        EXPECT_EQ(current_login().user(), c.user);
        for (int tab = 1; tab <= 4; ++tab) {
            frame_->choose_tab(tab);
            EXPECT_EQ(frame_->current_tab(), c.all_tabs ? tab : 0) << tab;
            auto *pages = frame_->find<QStackedWidget>(QStringLiteral("mainTabs"));
            ASSERT_NE(pages, nullptr);
            EXPECT_EQ(pages->currentIndex(), frame_->current_tab());
            if (!c.all_tabs) {
                EXPECT_EQ(frame_->strip().line(0), QString::fromLatin1(kPermissionRefused));
            }
        }
        frame_->choose_tab(0);
        frame_->toggle_panel(QStringLiteral("ytCtrlBtn"));  // for every level
        EXPECT_TRUE(frame_->find(QStringLiteral("ytCtrlCon"))->isVisibleTo(frame_->widget()));
        frame_->toggle_panel(QStringLiteral("syCtrlBtn"));
        EXPECT_EQ(frame_->find(QStringLiteral("syCtrlCon"))->isVisibleTo(frame_->widget()),
                  c.image_panel);
        if (c.image_panel) {
            // The image and preset panels share their place.
            frame_->toggle_panel(QStringLiteral("yzdCtrlBtn"));
            EXPECT_TRUE(frame_->find(QStringLiteral("yzdCtrlCon"))->isVisibleTo(frame_->widget()));
            EXPECT_FALSE(frame_->find(QStringLiteral("syCtrlCon"))->isVisibleTo(frame_->widget()));
            // The buttons show which panel is open.
            EXPECT_TRUE(frame_->find<QAbstractButton>(QStringLiteral("yzdCtrlBtn"))->isChecked());
            EXPECT_FALSE(frame_->find<QAbstractButton>(QStringLiteral("syCtrlBtn"))->isChecked());
        }
        frame_.reset();
    }
}

// The Map tab holds the map page; its marks are bound to the tree's cameras by address, and a
// camera deleted from the tree lets go of its mark.
TEST_F(MainFrameTest, MapTabBindsMarksToTheTreeCameras) {
    {
        store::CPData setup;
        ASSERT_TRUE(setup.Connect());
        live::LiveRenderer renderer(640, 480);
        live::testing::LogLines log;
        live::testing::RecordingCallLog recorder(log);
        live::testing::AudioCallLog audio;
        DeviceTree tree(setup, {renderer, log, recorder, audio});
        tree.load();
        tree.add_area("Demo", "");
        CameraDescription d;
        d.name = "Gate";
        d.address = "10.0.0.5";
        d.user = "admin";
        d.area = "Demo";
        d.mac = "mac-gate";
        tree.add_camera(d, "Demo");
    }
    ASSERT_TRUE(start("admin", ""));
    frame_->choose_tab(2);
    emap::CMyMapVerticalLayoutUI *page = frame_->map_page();
    ASSERT_NE(page, nullptr);
    QWidget *host = frame_->find(QStringLiteral("page_mapHost"));
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->isAncestorOf(page->view()));

    QImage white(64, 48, QImage::Format_RGB32);
    white.fill(Qt::white);
    emap::MapFile map;
    map.jpeg = emap::encode_picture(white);
    map.width = 64;
    map.height = 48;
    emap::MapItem mark;
    mark.kind = emap::kCameraMark;
    emap::set_item_text(mark, u"10.0.0.5");
    map.items.push_back(mark);
    const std::string file = (copy_.folder() / "site.map").string();
    ASSERT_EQ(emap::save_map(file, map), emap::MapStatus::ok);
    ASSERT_TRUE(page->open_file(QString::fromStdString(file)));
    EXPECT_EQ(page->view()->bound_hosts(), std::set<std::string>{"10.0.0.5"});

    // A damaged file is told in the strip and changes nothing.
    std::filesystem::resize_file(file, 30);
    EXPECT_FALSE(page->open_file(QString::fromStdString(file)));
    EXPECT_EQ(frame_->strip().line(0), QStringLiteral("Map file is damaged !"));
    EXPECT_EQ(page->view()->bound_hosts(), std::set<std::string>{"10.0.0.5"});

    DeviceTree &tree = frame_->tree()->tree();
    tree.delete_camera("Gate");
    EXPECT_TRUE(page->view()->bound_hosts().empty());
    EXPECT_EQ(page->view()->items().size(), 1u);  // the mark keeps its text

    // A camera added while the map is open finds its mark.
    CameraDescription gate;
    gate.name = "Gate";
    gate.address = "10.0.0.5";
    gate.user = "admin";
    gate.area = "Demo";
    gate.mac = "mac-gate";
    tree.add_camera(gate, "Demo");
    EXPECT_EQ(page->view()->bound_hosts(), std::set<std::string>{"10.0.0.5"});
}

TEST_F(MainFrameTest, RefusedLoginEndsTheStart) {
    EXPECT_FALSE(start("admin", "wrong"));
    EXPECT_FALSE(start("nobody", ""));
}

TEST_F(MainFrameTest, ClockLineNamesUserDateTimeAndWeekday) {
    ASSERT_TRUE(start("oper", "pw"));
    const QRegularExpression line(
        QStringLiteral("^oper    \\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d:\\d\\d  "
                       "(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)$"));
    EXPECT_TRUE(line.match(frame_->clock_text()).hasMatch()) << frame_->clock_text().toStdString();
}

TEST_F(MainFrameTest, LogOutIsAskedAndKeepsTheLiveView) {
    ASSERT_TRUE(start("admin", ""));
    frame_->choose_tab(4);
    frame_->log_out(false);  // answered "Cancel"
    EXPECT_FALSE(current_login().logged_out());
    EXPECT_EQ(frame_->current_tab(), 4);
    frame_->log_out(true);
    EXPECT_TRUE(current_login().logged_out());
    EXPECT_EQ(frame_->current_tab(), 0);
    current_login().set_logged_out(false);
}

TEST_F(MainFrameTest, LiveStartShowsEveryCameraInItsWindow) {
    // Two cameras of flat colours, put in the database through the tree's own operations.
    const uint32_t colours[] = {0x00ff00, 0x0000ff};
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    for (uint32_t colour : colours) cameras.push_back(start_camera(colour));
    add_cameras(cameras);
    ASSERT_TRUE(start("admin", "", true));
    auto channels = frame_->tree()->tree().area_channels();
    ASSERT_EQ(channels.size(), 2u);
    ASSERT_TRUE(pictures_drawn());
    // Each picture is in the cell of its window: window 0 green, window 1 blue.
    const QImage surface = frame_->renderer().composition();
    for (int i = 0; i < 2; ++i) {
        const QRect cell = frame_->renderer().cell_rect(channels[i]->window_index());
        const QColor c = surface.pixelColor(cell.center());
        const QColor want = QColor::fromRgb(colours[i]);
        EXPECT_NEAR(c.red(), want.red(), 24) << i;
        EXPECT_NEAR(c.green(), want.green(), 24) << i;
        EXPECT_NEAR(c.blue(), want.blue(), 24) << i;
    }
    // The status lines reached the live list (their events may come a moment after the pictures).
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame_->log().live_count() >= 4u; }, 5000))
        << frame_->log().live_count();
    frame_.reset();  // closes every channel before the cameras go
}

TEST_F(MainFrameTest, SnapshotFoldersAreMadeAtStartAndAFailedSnapshotIsShownInTheStrip) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    cameras.push_back(start_camera(0x00ff00));
    add_cameras(cameras);
    // The delivered settings keep pictures in "./picture" and the log archive in "./log".
    ASSERT_TRUE(start("admin", "", true));
    EXPECT_TRUE(std::filesystem::is_directory("picture"));
    EXPECT_TRUE(std::filesystem::is_directory("log"));
    ASSERT_TRUE(pictures_drawn());
    live::LiveChannel *channel = frame_->tree()->tree().area_channels().at(0);

    channel->capture();
    ASSERT_TRUE(QTest::qWaitFor([] { return !std::filesystem::is_empty("picture"); }, 10000));

    // A picture folder that cannot be made: the strip says so.
    std::ofstream("blocker") << "x";
    channel->set_picture_folder("blocker/picture");
    channel->capture();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame_->strip().line(0) == QStringLiteral("Snapshot failed !"); }, 10000));
    EXPECT_EQ(frame_->strip().line(1), QStringLiteral("Camera 1"));
    EXPECT_EQ(frame_->strip().line(2), QStringLiteral("blocker/picture"));
    frame_.reset();
}

TEST_F(MainFrameTest, TreeButtonsShowTheVideoOfEveryWayOfStartingIt) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    cameras.push_back(start_camera(0x00ff00));
    cameras.push_back(start_camera(0x0000ff));
    add_cameras(cameras);
    ASSERT_TRUE(start("admin", "", true));  // the unattended start switches video on
    ASSERT_TRUE(pictures_drawn());
    CListDlg *window = frame_->tree();
    CIPCamListUI *list = window->list(TreeView::Area);
    auto live_shown = [&](std::uint32_t id) { return list->button_shows_on(id, "live"); };
    std::vector<std::uint32_t> ids;
    for (live::LiveChannel *c : window->tree().area_channels())
        ids.push_back(window->tree().channel_id(c));
    ASSERT_EQ(ids.size(), 2u);
    for (std::uint32_t id : ids) EXPECT_TRUE(QTest::qWaitFor([&] { return live_shown(id); }, 5000));

    // The first press on a line stops that picture, and its button says so.
    int line = -1;
    for (int i = 0; i < static_cast<int>(list->lines().size()); ++i)
        if (list->lines()[static_cast<std::size_t>(i)].id == ids[0]) line = i;
    ASSERT_GE(line, 0);
    window->click_button(TreeView::Area, line, QStringLiteral("live"));
    live::LiveChannel *first = window->tree().channel(ids[0]);
    EXPECT_EQ(first->video_state(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !live_shown(ids[0]); }, 5000));
    EXPECT_TRUE(live_shown(ids[1]));

    // Switched on again from outside the tree: the button follows.
    first->toggle_video();
    EXPECT_TRUE(QTest::qWaitFor([&] { return live_shown(ids[0]); }, 5000));
    frame_.reset();
}

TEST_F(MainFrameTest, StartingLogsNoOperationThatDidNotHappen) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    cameras.push_back(start_camera(0x00ff00));
    add_cameras(cameras);
    ASSERT_TRUE(start("admin", ""));
    QTest::qWait(50);  // whatever the start posted has run
    store::CPData check;
    ASSERT_TRUE(check.Connect());
    EXPECT_EQ(testing::QueryRows(check, "select * from [log]", {"ip", "event"}),
              std::vector<std::string>{});
    // Selecting the window of a camera that is not connected asks it nothing either.
    frame_->layout()->select_window(0);
    EXPECT_EQ(testing::QueryRows(check, "select * from [log]", {"ip", "event"}),
              std::vector<std::string>{});

    // Once the camera is logged in, the panel reads its image settings: that is logged.
    live::LiveChannel *channel = frame_->tree()->tree().area_channels().at(0);
    channel->toggle_connect("qy");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !testing::QueryRows(check, "select * from [log] where [event] = ' Get image'",
                                       {"ip"})
                        .empty();
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return cameras[0]->command_count(protocol::MOIP_IMAGE_PARAMS_REQ) >= 1; }, 10000));
    frame_.reset();
}

TEST_F(MainFrameTest, TheWaitingWindowIsOnTheDisplayForEveryStartUpTextInAFontThatHasIt) {
    ASSERT_TRUE(start("admin", ""));
    const QStringList want = {
        QStringLiteral("+初始化界面元素..."),
        QStringLiteral("+初始化DDraw窗口..."),
        QStringLiteral("+初始化DDraw..."),
        QStringLiteral("+检查数据库的完整性..."),
        // A fresh folder has no settings file yet.
        QStringLiteral("+读取配置文件失败"),
        QStringLiteral("+清除数据库的临时记录..."),
        QStringLiteral("+获取数据库数据..."),
    };
    EXPECT_EQ(frame_->start_texts(), want);

    CWaitDlg wait;
    const auto *label = wait.find<WaitText>(QStringLiteral("waittext"));
    ASSERT_NE(label, nullptr);
    const QFontMetrics metrics(label->font());
    for (const QString &text : want)
        for (char32_t c : text.toUcs4())
            EXPECT_TRUE(metrics.inFontUcs4(c))
                << text.toStdString() << " " << std::hex << static_cast<unsigned>(c);
}

TEST_F(MainFrameTest, FlipAndMirrorReachTheCameraAndTurnThePictureOnTheScreen) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    cameras.push_back(start_camera(0x000000, true));  // black with a white top-left quarter
    add_cameras(cameras);
    ASSERT_TRUE(start("admin", "", true));
    ASSERT_TRUE(pictures_drawn());
    live::LiveChannel *channel = frame_->tree()->tree().area_channels().at(0);
    frame_->layout()->select_window(channel->window_index());
    // Which quarter of the camera's cell is white: bit 0 the lower half, bit 1 the right half.
    auto white_quarter = [&] {
        const QImage surface = frame_->renderer().composition();
        const QRect cell = frame_->renderer().cell_rect(channel->window_index());
        int found = -1;
        for (int q = 0; q < 4; ++q) {
            const QPoint p(cell.left() + cell.width() * ((q & 2) ? 3 : 1) / 4,
                           cell.top() + cell.height() * ((q & 1) ? 3 : 1) / 4);
            if (surface.pixelColor(p).lightness() > 200) found = found == -1 ? q : -2;
        }
        return found;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return white_quarter() == 0; }, 5000));
    auto *reverse = frame_->find<QAbstractButton>(QStringLiteral("adjust_reverse"));
    auto *mirror = frame_->find<QAbstractButton>(QStringLiteral("adjust_mirror"));
    ASSERT_NE(reverse, nullptr);
    ASSERT_NE(mirror, nullptr);
    struct Step {
        QAbstractButton *button;
        uint8_t bits;  // what the camera holds afterwards
        int quarter;
    };
    for (const Step &step : {Step{reverse, 1, 1}, Step{mirror, 3, 3}, Step{reverse, 2, 2}}) {
        SCOPED_TRACE(static_cast<int>(step.bits));
        step.button->click();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return cameras[0]->image_state().flip == step.bits; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return white_quarter() == step.quarter; }, 5000))
            << white_quarter();
    }
    frame_.reset();
}

TEST_F(MainFrameTest, TheTreeStandsBesideTheLiveViewAndTheSettings) {
    ASSERT_TRUE(start("admin", ""));
    QWidget *root = frame_->widget();
    QWidget *tree = frame_->tree()->widget();
    ASSERT_NE(tree, nullptr);
    frame_->tree()->set_view(TreeView::Group);
    struct Case {
        int tab;
        bool tree_shown;
    };
    for (const Case &c : {Case{0, true}, Case{3, true}, Case{4, false}, Case{1, false},
                          Case{2, false}, Case{3, true}, Case{0, true}}) {
        SCOPED_TRACE(c.tab);
        frame_->choose_tab(c.tab);
        EXPECT_EQ(tree->isVisibleTo(root), c.tree_shown);
        // The management pages work on the area view.
        if (c.tab == 3) {
            EXPECT_EQ(frame_->tree()->tree().active_view(), TreeView::Area);
        }
    }
}

TEST_F(MainFrameTest, TreeLinesShowTheirButtonsAndTheTreeKeepsTheWidthTheUserGaveIt) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    cameras.push_back(start_camera(0x00ff00));
    add_cameras(cameras);
    ASSERT_TRUE(start("admin", ""));
    frame_->widget()->showNormal();  // the test display is smaller than a real one
    frame_->widget()->setGeometry(0, 0, 1920, 1080);
    QTest::qWait(20);
    CIPCamListUI *list = frame_->tree()->list(TreeView::Area);
    const int first_width = frame_->tree_width();
    EXPECT_GE(first_width, 300);
    // Every line fits at that width: nothing scrolls sideways, the talk button and the expand
    // markers are inside the list.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (int i = 0; i < static_cast<int>(list->lines().size()); ++i) {
        QWidget *line = list->item(i);
        for (const char *name : {"expander", "talk", "live"}) {
            auto *w = line->findChild<QWidget *>(QString::fromLatin1(name));
            if (!w || !w->isVisibleTo(line)) continue;
            const QRect r(w->mapTo(list->viewport(), QPoint(0, 0)), w->size());
            EXPECT_GE(r.left(), 0) << name;
            EXPECT_LE(r.right(), list->viewport()->width()) << name << " of line " << i;
        }
    }

    // The user widens the tree; the next start keeps that width.
    auto *splitter = frame_->find<QSplitter>(QStringLiteral("main_splitter"));
    ASSERT_NE(splitter, nullptr);
    const int total = splitter->sizes()[0] + splitter->sizes()[1];
    splitter->setSizes({first_width + 60, total - first_width - 60});
    emit splitter->splitterMoved(first_width + 60, 1);
    const int widened = frame_->tree_width();
    frame_.reset();
    settings_.load();
    ASSERT_TRUE(start("admin", ""));
    frame_->widget()->showNormal();  // the test display is smaller than a real one
    frame_->widget()->setGeometry(0, 0, 1920, 1080);
    QTest::qWait(20);
    EXPECT_EQ(frame_->tree_width(), widened);
}

TEST_F(MainFrameTest, TheWindowAndItsRightPanelFitCommonScreens) {
    qApp->setStyleSheet(app_style_sheet());
    ASSERT_TRUE(start("admin", ""));
    QWidget *root = frame_->widget();
    QWidget *panel = frame_->find(QStringLiteral("rightPanel"));
    QWidget *video = frame_->find(QStringLiteral("videoHost"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(video, nullptr);
    for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)}) {
        SCOPED_TRACE(size.width());
        root->showNormal();
        root->setGeometry(QRect(QPoint(0, 0), size));
        QTest::qWait(20);
        EXPECT_LE(root->width(), size.width());
        EXPECT_LE(root->height(), size.height());
        const int grid_width = video->width();
        // Pan/tilt and image open: the grid keeps its width, every control is inside the panel.
        frame_->toggle_panel(QStringLiteral("ytCtrlBtn"));
        frame_->toggle_panel(QStringLiteral("syCtrlBtn"));
        QTest::qWait(20);
        EXPECT_EQ(video->width(), grid_width);
        const QRect inside = panel->rect();
        for (QWidget *w : panel->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(root) || w->objectName().isEmpty()) continue;
            const QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
            EXPECT_TRUE(inside.contains(r)) << w->objectName().toStdString();
        }
        frame_->toggle_panel(QStringLiteral("ytCtrlBtn"));
        frame_->toggle_panel(QStringLiteral("syCtrlBtn"));
    }
    qApp->setStyleSheet(QString());
}

TEST_F(MainFrameTest, EventListsShowWholeTimesAndEventsAndTheEventTakesTheRest) {
    ASSERT_TRUE(start("admin", ""));
    QWidget *root = frame_->widget();
    root->showNormal();
    root->setGeometry(0, 0, 1920, 1080);
    frame_->log().write("127.0.0.1", " login successfully !", "", "admin", 11);
    frame_->log().write("127.0.0.1", "reach maxnum connection !", "", "admin", 11);
    frame_->choose_tab(4);
    auto *results = frame_->find<ui::TextList>(QStringLiteral("log_list"));
    ASSERT_NE(results, nullptr);
    frame_->find<QAbstractButton>(QStringLiteral("log_seach"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return results->row_count() == 2; }, 5000));
    QTest::qWait(20);
    // The log window: time column 2, event column 4; the live list: time 4, event 5.
    struct Case {
        ui::TextList *list;
        int tab;
        int time;
        int event;
    };
    for (const Case &c : {Case{results, 4, 2, 4},
                          Case{frame_->find<ui::TextList>(QStringLiteral("loglist")), 0, 4, 5}}) {
        ASSERT_NE(c.list, nullptr);
        SCOPED_TRACE(c.list->objectName().toStdString());
        frame_->choose_tab(c.tab);
        QTest::qWait(20);
        const QFontMetrics metrics(c.list->font());
        for (int row = 0; row < c.list->row_count(); ++row) {
            for (int column : {c.time, c.event}) {
                const QString text = c.list->model()->index(row, column).data().toString();
                EXPECT_GE(c.list->columnWidth(column), metrics.horizontalAdvance(text))
                    << text.toStdString();
            }
        }
        int others = 0;
        for (int column = 0; column < c.list->model()->columnCount(); ++column)
            if (column != c.event) others += c.list->columnWidth(column);
        EXPECT_GE(c.list->columnWidth(c.event) + others, c.list->viewport()->width() - 2);
    }
}

TEST_F(MainFrameTest, CheckBoxesAreReadableAndTheStripHidesNoControl) {
    qApp->setStyleSheet(app_style_sheet());
    ASSERT_TRUE(start("admin", ""));
    QWidget *root = frame_->widget();

    // An unticked box stands out from the panel it is on.
    auto *flip = frame_->find<QAbstractButton>(QStringLiteral("adjust_reverse"));
    ASSERT_NE(flip, nullptr);
    frame_->toggle_panel(QStringLiteral("syCtrlBtn"));
    QTest::qWait(20);
    const QImage box = flip->grab().toImage();
    const int background = QColor(0x2a, 0x2f, 0x36).lightness();
    int brightest = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < std::min(box.width(), 24); ++x)  // the indicator, left of the text
            brightest = std::max(brightest, box.pixelColor(x, y).lightness());
    EXPECT_GE(brightest - background, 60);

    // The strip: one line shows no empty boxes under it, clicks pass through it, and on the
    // live and log tabs it covers none of their controls.
    CErrorDlg &strip = frame_->strip();
    EXPECT_TRUE(strip.widget()->windowFlags() & Qt::WindowTransparentForInput);
    for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)}) {
        root->showNormal();
        root->setGeometry(QRect(QPoint(0, 0), size));
        for (int tab : {0, 4}) {
            SCOPED_TRACE(std::to_string(size.width()) + " tab " + std::to_string(tab));
            frame_->choose_tab(tab);
            strip.notify_strip(QStringLiteral("Permissions is not enough !"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.ready_to_close(); }, 1000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return strip.strip_height() > 80; }, 3000));
            EXPECT_FALSE(strip.find(QStringLiteral("errtext2"))->isVisibleTo(strip.widget()));
            EXPECT_FALSE(strip.find(QStringLiteral("errtext3"))->isVisibleTo(strip.widget()));
            const QRect covered = strip.widget()->geometry();
            for (QWidget *w : root->findChildren<QWidget *>()) {
                const bool control = qobject_cast<QAbstractButton *>(w) ||
                                     qobject_cast<QComboBox *>(w) || qobject_cast<QLineEdit *>(w);
                if (!control || !w->isVisible()) continue;
                const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
                EXPECT_FALSE(covered.intersects(r)) << w->objectName().toStdString();
            }
        }
    }
    qApp->setStyleSheet(QString());
}

TEST_F(MainFrameTest, TheTreeMenuEditsTheInventoryWithTheDevicesPageDialogsAndRules) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    cameras.push_back(start_camera(0x00ff00));
    add_cameras(cameras);  // area "Demo" holding "Camera 1"
    ASSERT_TRUE(start("admin", ""));
    CListDlg *window = frame_->tree();
    CIPCamListUI *list = window->list(TreeView::Area);
    auto line_of = [&](LineKind kind, const std::string &name) {
        for (int i = 0; i < static_cast<int>(list->lines().size()); ++i)
            if (list->lines()[static_cast<std::size_t>(i)].kind == kind &&
                list->lines()[static_cast<std::size_t>(i)].name == name)
                return i;
        return -1;
    };
    const int area = line_of(LineKind::Area, "Demo");
    const int camera = line_of(LineKind::Camera, "Camera 1");
    ASSERT_GE(area, 0);
    ASSERT_GE(camera, 0);
    EXPECT_EQ(window->context_actions(TreeView::Area, area),
              (QStringList{"Add Area", "Add Camera", "Edit Area", "Delete Area"}));
    EXPECT_EQ(window->context_actions(TreeView::Area, camera),
              (QStringList{"Edit Camera", "Delete Camera"}));
    EXPECT_EQ(window->context_actions(TreeView::Area, camera + 1),  // its channel line
              (QStringList{"Edit Camera", "Delete Camera"}));
    EXPECT_EQ(window->context_actions(TreeView::Area, -1), QStringList{"Add Area"});
    EXPECT_TRUE(window->context_actions(TreeView::Group, 0).isEmpty());

    // A right click names the line under the pointer, or none below the lines.
    QSignalSpy requested(list, &CIPCamListUI::context_requested);
    for (int line : {area, camera + 1, -1}) {
        QWidget *item = list->item(line);
        const QPoint at =
            item ? item->mapToGlobal(QPoint(item->width() / 2, item->height() / 2))
                 : list->viewport()->mapToGlobal(QPoint(5, list->viewport()->height() - 5));
        // The menu that opens is closed again without a choice.
        QTimer::singleShot(50, [] {
            if (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        });
        QContextMenuEvent click(QContextMenuEvent::Mouse, list->viewport()->mapFromGlobal(at), at);
        QApplication::sendEvent(list->viewport(), &click);
        ASSERT_FALSE(requested.isEmpty());
        EXPECT_EQ(requested.takeLast().at(0).toInt(), line);
    }

    // The dialogs are answered as a user would: fields filled, then "sure".
    QString error;
    std::function<void(ui::Window &)> fill;
    frame_->editor()->set_dialog_runner([&](ui::Window &w) {
        fill(w);
        w.find<QAbstractButton>(QStringLiteral("sure"))->click();
        for (const char *label : {"err_prompt", "Area_errs"})
            if (auto *l = w.find<QLabel>(QString::fromLatin1(label))) error = l->text();
        return w.widget()->result() == ui::kCloseOk ? ui::kCloseOk : ui::kCloseCancel;
    });
    auto set = [](ui::Window &w, const char *name, const QString &text) {
        ui::set_text(w.find(QString::fromLatin1(name)), text);
    };

    // Add a camera to the area under the pointer: the area is chosen already.
    fill = [&](ui::Window &w) {
        set(w, "devic_name", QStringLiteral("Door"));
        set(w, "IP_name", QStringLiteral("10.0.0.5"));
    };
    window->run_context_action(TreeView::Area, area, QStringLiteral("Add Camera"));
    ASSERT_EQ(frame_->tree()->tree().camera_names(),
              (std::vector<std::string>{"Camera 1", "Door"}));
    EXPECT_GE(line_of(LineKind::Camera, "Door"), 0);

    // The same rules: an empty area name is refused with the dialog's message, nothing is added.
    fill = [&](ui::Window &w) { set(w, "area_name", QString()); };
    window->run_context_action(TreeView::Area, -1, QStringLiteral("Add Area"));
    EXPECT_EQ(error, QStringLiteral("Area can not be empty !"));
    store::CPData check;
    ASSERT_TRUE(check.Connect());
    EXPECT_EQ(testing::QueryRows(check, "select * from [qy]", {"qy"}),
              std::vector<std::string>{"Demo"});

    // Change and delete through a channel line act on its camera.
    fill = [&](ui::Window &w) { set(w, "IP_name", QStringLiteral("10.0.0.9")); };
    window->run_context_action(TreeView::Area, line_of(LineKind::Camera, "Door") + 1,
                               QStringLiteral("Edit Camera"));
    EXPECT_EQ(testing::QueryRows(check, "select * from [device] where [devicename] = 'Door'",
                                 {"deviceip"}),
              std::vector<std::string>{"10.0.0.9"});
    window->run_context_action(TreeView::Area, line_of(LineKind::Camera, "Door"),
                               QStringLiteral("Delete Camera"));
    EXPECT_EQ(frame_->tree()->tree().camera_names(), std::vector<std::string>{"Camera 1"});
    frame_.reset();

    // Anyone but an administrator is refused, as on the Settings tab.
    ASSERT_TRUE(start("oper", "pw"));
    bool asked = false;
    frame_->editor()->set_dialog_runner([&](ui::Window &) {
        asked = true;
        return ui::kCloseCancel;
    });
    frame_->tree()->run_context_action(TreeView::Area, -1, QStringLiteral("Add Area"));
    EXPECT_FALSE(asked);
    EXPECT_EQ(frame_->strip().line(0), QString::fromLatin1(kPermissionRefused));
}

// Waits up to timeout_ms for the child to end; its exit status, or -1 when it did not exit
// normally in time (it is then killed).
int wait_for_exit(pid_t pid, int timeout_ms) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout_ms);
        ::close(pidfd);
        if (ready != 1) ::kill(pid, SIGKILL);
    }
    int raw = 0;
    if (::waitpid(pid, &raw, 0) != pid) return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST_F(MainFrameTest, QuitSignalsEndTheProgramThroughItsClosePath) {
    if (std::getenv("PULSE_SERVER") == nullptr) {
        // Without a sound server the program stops at a message box before its window is up.
        const char *message = "no PulseAudio server: start one with '. scripts/pulse-start'";
        const char *ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << message;
        GTEST_SKIP() << message;
    }
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::vector<std::unique_ptr<camsim::Camera>> cameras;
        cameras.push_back(start_camera(0x00ff00));
        camsim::Camera &cam = *cameras[0];
        const std::filesystem::path folder = std::filesystem::current_path();
        std::filesystem::remove(folder / store::kDatabaseFile);
        std::filesystem::copy_file(CAMVORO_DELIVERED_DB, folder / store::kDatabaseFile);
        add_cameras(cameras);

        // The program in the database's folder, offscreen, with a temporary folder of its own
        // (its single-instance socket lives there).
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "TMPDIR=" + folder.string(),
                                        "HOME=" + folder.string()};
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0 &&
                entry.rfind("HOME=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char *> envp;
        for (auto &e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = CAMVORO_PROGRAM, login = "--login",
                    account = "admin:", live = "--live";
        char *argv[] = {program.data(), login.data(), account.data(), live.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);

        // Up and showing the camera's pictures.
        const bool live_up = camsim::Camera::wait_until(
            [&] { return cam.command_count(protocol::MOIP_VIDEO_START_REQ) > 0; }, 30s);
        EXPECT_TRUE(live_up);
        ::kill(pid, sig);
        EXPECT_EQ(wait_for_exit(pid, 20000), 0);
        if (!live_up) continue;
        // The close path ran: the stream was stopped at the camera, the links closed, and the
        // database closed (its write-ahead log is gone with the last connection).
        EXPECT_EQ(cam.command_count(protocol::MOIP_VIDEO_STOP), 1);
        EXPECT_TRUE(camsim::Camera::wait_until([&] { return cam.command_connections() == 0; }, 5s));
        EXPECT_FALSE(
            std::filesystem::exists(folder / (std::string(store::kDatabaseFile) + "-wal")));
    }
}

TEST(SingleInstance, SecondStartAsksTheFirstToShowItself) {
    EnsureApp();
    const QString name = QStringLiteral("camvoro-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    QSignalSpy shown(&first, &SingleInstance::show_requested);
    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(shown.wait(5000) || shown.count() > 0);
}

}  // namespace
}  // namespace camvoro::shell
