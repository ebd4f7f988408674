// Camera marks of a map bound to the cameras of a device tree, blinking from the simulator's
// alarms: each camera's alarm reaches its own marks only, and a refused file, another map or a
// deleted camera ends the bindings as it should.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <filesystem>

#include "camsim.h"
#include "emap/map_dialogs.h"
#include "emap/map_file.h"
#include "emap/map_render.h"
#include "map_fixtures.h"
#include "page_support.h"
#include "shell/device_tree.h"
#include "tree_fixture.h"

namespace camvoro::emap {
namespace {

using testing::mark_item;

std::set<std::string> hosts(std::initializer_list<const char *> names) {
    return {names.begin(), names.end()};
}

class MapAlarmTest : public shell::testing::TreeDbTest {
  protected:
    void SetUp() override {
        TreeDbTest::SetUp();
        ASSERT_TRUE(camera_a.start(0));
        ASSERT_TRUE(camera_b.start(0));
        Exec("insert into [qy]([qy],[parentqy]) values('Hall','')");
        // Two host texts for the one loopback address, so that marks can tell them apart.
        Camera("A", "Hall", 1, "", "127.0.0.1", camera_a.port());
        Camera("B", "Hall", 1, "", "localhost", camera_b.port());
        tree = std::make_unique<shell::DeviceTree>(data(), services());
        tree->load();
        page = std::make_unique<testing::PageUnderTest>([this] {
            std::vector<MapCamera> cameras;
            for (const std::string &name : tree->camera_names()) {
                const auto channels = tree->camera_channels(name);
                if (!channels.empty()) {
                    cameras.push_back({channels.front()->identity().host, channels.front()});
                }
            }
            return cameras;
        });
        ASSERT_TRUE(page->build());
        tree->set_removing_listener(
            [this](live::LiveChannel *channel) { page->page.forget_channel(channel); });

        dir_ = std::filesystem::temp_directory_path() /
               ("map_alarm_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        const QImage icon = mark_icon();
        half_ = icon.width() / 2;
        MapFile map;
        map.jpeg = testing::solid_jpeg(200, 100);
        map.width = 200;
        map.height = 100;
        map.items.push_back(mark_item(10, 10, "127.0.0.1", half_, icon.height()));
        map.items.push_back(mark_item(60, 10, "LOCALHOST", half_, icon.height()));
        map.items.push_back(mark_item(110, 10, "10.9.9.9", half_, icon.height()));
        ASSERT_EQ(save_map(file("site.map"), map), MapStatus::ok);
        map.items.clear();
        ASSERT_EQ(save_map(file("empty.map"), map), MapStatus::ok);
    }
    void TearDown() override {
        if (tree) tree->set_removing_listener(nullptr);
        page.reset();
        tree.reset();
        std::filesystem::remove_all(dir_);
        TreeDbTest::TearDown();
    }
    std::string file(const char *name) const { return (dir_ / name).string(); }
    CDDrawMapDlg *view() { return page->view(); }
    live::LiveChannel *channel(const char *camera) { return tree->camera_channels(camera).at(0); }
    void connect(const char *camera) {
        channel(camera)->toggle_connect();
        ASSERT_TRUE(QTest::qWaitFor([&] { return channel(camera)->link_state() == 1; }, 10000));
    }
    bool alarms_become(const std::set<std::string> &expected) {
        return QTest::qWaitFor([&] { return view()->alarm_hosts() == expected; }, 10000);
    }
    // Whether the mark at x shows the alarm half now (its body is red rather than blue).
    bool shows_alarm(int x) {
        const QRgb c = view()->composed().pixel(x + 14, 10 + 8);
        return qRed(c) > 180 && qBlue(c) < 100;
    }

    camsim::Camera camera_a, camera_b;
    std::unique_ptr<shell::DeviceTree> tree;
    std::unique_ptr<testing::PageUnderTest> page;
    std::filesystem::path dir_;
    int half_ = 0;
};

TEST_F(MapAlarmTest, EachCameraBlinksItsOwnMark) {
    ASSERT_TRUE(page->page.open_file(QString::fromStdString(file("site.map"))));
    EXPECT_EQ(view()->bound_hosts(), hosts({"127.0.0.1", "localhost"}));  // not 10.9.9.9
    connect("A");
    connect("B");
    EXPECT_FALSE(view()->blinking());

    camera_a.send_alarm(2);
    ASSERT_TRUE(alarms_become(hosts({"127.0.0.1"})));
    EXPECT_TRUE(view()->blinking());
    EXPECT_TRUE(shows_alarm(10));
    EXPECT_FALSE(shows_alarm(60));
    view()->blink_tick();  // the other half on the next step, and back
    EXPECT_FALSE(shows_alarm(10));
    view()->blink_tick();
    EXPECT_TRUE(shows_alarm(10));

    camera_b.send_alarm(1);
    ASSERT_TRUE(alarms_become(hosts({"127.0.0.1", "localhost"})));
    EXPECT_TRUE(shows_alarm(60));
    EXPECT_FALSE(shows_alarm(110));

    // A's alarm ends: B keeps blinking.
    camera_a.send_alarm(0);
    ASSERT_TRUE(alarms_become(hosts({"localhost"})));
    EXPECT_TRUE(view()->blinking());
    for (int step = 0; step < 2; ++step) {
        EXPECT_FALSE(shows_alarm(10));
        view()->blink_tick();
    }
    EXPECT_EQ(view()->blink_phase(), shows_alarm(60));

    // A refused file leaves the map and its blinking as they were.
    testing::write_bytes(file("bad.map"), {'I', 'P', 'C', 'A', 'M', 'M', 'A', 'P', ' ', 'V',
                                           '1', '.', '1', 0,   0,   0,   0,   0,   0,   0});
    const auto items = view()->items();
    EXPECT_FALSE(page->page.open_file(QString::fromStdString(file("bad.map"))));
    EXPECT_EQ(page->messages.back(), QStringLiteral("Map file is damaged !"));
    EXPECT_EQ(view()->items(), items);
    EXPECT_EQ(view()->alarm_hosts(), hosts({"localhost"}));
    EXPECT_TRUE(view()->blinking());
    EXPECT_EQ(view()->bound_hosts(), hosts({"127.0.0.1", "localhost"}));

    // A disconnect ends B's alarm.
    channel("B")->toggle_connect();
    ASSERT_TRUE(alarms_become({}));
    EXPECT_FALSE(view()->blinking());
    EXPECT_FALSE(shows_alarm(60));
}

TEST_F(MapAlarmTest, UndoAndDeletedCamerasAndOtherMapsUnbind) {
    ASSERT_TRUE(page->page.open_file(QString::fromStdString(file("site.map"))));
    connect("A");
    connect("B");
    camera_b.send_alarm(1);
    ASSERT_TRUE(alarms_become(hosts({"localhost"})));

    // Marks are found by address after the list changes: B's mark taken back by undo no longer
    // binds, A's stays.
    page->press("edit");
    view()->undo();  // the unbound 10.9.9.9 mark
    view()->undo();  // B's mark
    EXPECT_EQ(view()->bound_hosts(), hosts({"127.0.0.1"}));
    EXPECT_TRUE(view()->alarm_hosts().empty());
    view()->redo();
    EXPECT_EQ(view()->bound_hosts(), hosts({"127.0.0.1", "localhost"}));
    camera_b.send_alarm(1);
    ASSERT_TRUE(alarms_become(hosts({"localhost"})));
    camera_b.send_alarm(1);  // a repeated report changes nothing
    QTest::qWait(0);
    EXPECT_EQ(view()->alarm_hosts(), hosts({"localhost"}));

    // B leaves the device list: its mark is no longer bound and stops blinking.
    tree->delete_camera("B");
    EXPECT_EQ(view()->bound_hosts(), hosts({"127.0.0.1"}));
    EXPECT_TRUE(view()->alarm_hosts().empty());
    EXPECT_FALSE(view()->blinking());

    // Another map: A's callback is gone, its alarm reaches nothing.
    ASSERT_TRUE(page->page.open_file(QString::fromStdString(file("empty.map"))));
    EXPECT_TRUE(view()->bound_hosts().empty());
    camera_a.send_alarm(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return channel("A")->alarm_kind() == 2; }, 10000));
    QTest::qWait(0);
    EXPECT_TRUE(view()->alarm_hosts().empty());
    EXPECT_FALSE(view()->blinking());

    // A mark placed and named in the editor is bound at once; the naming window lists the
    // cameras' host texts.
    ASSERT_TRUE(page->page.open_file(QString::fromStdString(file("empty.map"))));
    page->press("ipcamera");
    testing::click_at(view(), {20, 20});
    CMapAdddevice naming({"127.0.0.1"});
    ASSERT_TRUE(naming.build());
    auto *combo = naming.find<QComboBox>(QStringLiteral("m_comip"));
    ASSERT_EQ(combo->count(), 1);
    naming.find<QAbstractButton>(QStringLiteral("sure"))->click();
    EXPECT_EQ(naming.chosen(), "127.0.0.1");
    ASSERT_TRUE(view()->set_mark_host({25, 25}, naming.chosen()));
    EXPECT_EQ(view()->bound_hosts(), hosts({"127.0.0.1"}));
    camera_a.send_alarm(1);
    ASSERT_TRUE(alarms_become(hosts({"127.0.0.1"})));

    // A new map made from the page likewise starts unbound.
    ASSERT_TRUE(page->page.open_file(QString::fromStdString(file("site.map"))));
    EXPECT_EQ(view()->bound_hosts(), hosts({"127.0.0.1"}));
    ASSERT_TRUE(page->page.make_map(50, 50, {}));
    EXPECT_TRUE(view()->bound_hosts().empty());
}

}  // namespace
}  // namespace camvoro::emap
