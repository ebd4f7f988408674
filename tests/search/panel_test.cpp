// The device search panel on a copy of the delivered database: cameras answering over loopback
// fill its list, and its buttons act on the device tree.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "device_manager.h"
#include "net/socket.h"
#include "search_responder.h"
#include "shell/add_device.h"
#include "support/strip_messages.h"
#include "tree_fixture.h"
#include "ui/dialogs.h"
#include "ui/text_list.h"

namespace camvoro::search {

namespace {

// Mask, versions and HTTP port 8080 are fixed; gateway and dns are left at their defaults.
camsim::SearchIdentity identity(const std::string &id, const std::string &name, const char *ip) {
    camsim::SearchIdentity c;
    c.device_id = id;
    c.name = name;
    // Dereferenced without a check, so only valid dotted addresses may be passed.
    c.ip = *parse_address(ip);
    c.mask = *parse_address("255.255.255.0");
    c.sysver = {1, 2, 3, 4};
    c.appver = {0, 0, 0, 0};
    c.http_port = 8080;
    return c;
}

// Each test starts with the device tree loaded and one area named Hall.
class PanelTest : public shell::testing::TreeDbTest {
  protected:
    void SetUp() override {
        TreeDbTest::SetUp();
        tree = std::make_unique<shell::DeviceTree>(data(), services());
        tree->load();
        tree->add_area("Hall", "");
    }
    // The panel is built on *tree, so it is destroyed first.
    void TearDown() override {
        panel.reset();
        tree.reset();
        TreeDbTest::TearDown();
    }

    // A panel that asks this responder by unicast, from a free port, for `ms` milliseconds.
    void make_panel(camsim::SearchResponder &r, int ms = 1000) {
        panel = std::make_unique<CDeviceManagerUI>(data(), *tree, dialogs, strip);
        // Port 0 lets the system pick a free local port for the search socket.
        SearchRunOptions o;
        o.port = 0;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(r.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Asks only the responder on loopback at its port, so the test sees only its own answers.
        o.unicast_to = to;
        o.duration = std::chrono::milliseconds(ms);
        panel->set_search_options(o);
    }
    // Waits up to 10 s for exactly one searchEnded after pressing the search button.
    bool search_and_wait() {
        int ended = 0;
        auto c = QObject::connect(panel.get(), &CDeviceManagerUI::searchEnded, [&] { ++ended; });
        panel->click("Sea_search");
        const bool ok = QTest::qWaitFor([&] { return ended == 1; }, 10000);
        // The slot captures the local counter, so it is disconnected before returning.
        QObject::disconnect(c);
        return ok;
    }
    // Display text of the nine columns of found-list row r.
    QStringList row(int r) {
        QStringList out;
        auto *m = panel->found_list()->model();
        for (int c = 0; c < 9; ++c) out << m->data(m->index(r, c), Qt::DisplayRole).toString();
        return out;
    }
    // Index of the first tree row whose trimmed text matches, or -1 if none does.
    int tree_row_of(const std::string &text) {
        auto *m = panel->tree_list()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->data(m->index(r, 0), Qt::DisplayRole).toString().trimmed() ==
                QString::fromStdString(text))
                return r;
        return -1;
    }

    ui::ScriptedDialogService dialogs;
    shell::testing::StripMessages strip;
    std::unique_ptr<shell::DeviceTree> tree;
    std::unique_ptr<CDeviceManagerUI> panel;
};

}  // namespace

TEST_F(PanelTest, AnswersFillTheListOncePerCamera) {
    camsim::SearchFaults twice;
    // Each answer is sent twice; duplicates must still give one row per camera.
    twice.copies = 2;
    camsim::SearchResponder r({identity("CAM000000001", "\xC7\xB0\xC3\xC5", "192.168.0.20"),
                               identity("CAM000000002", "", "192.168.0.21")},
                              twice);
    ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
    make_panel(r);
    ASSERT_TRUE(search_and_wait());
    // Two cameras give two rows although four answers arrived.
    ASSERT_EQ(panel->found_list()->row_count(), 2);
    EXPECT_EQ(row(0), (QStringList{"", "0", QString::fromUtf8("前门"), "192.168.0.20", "8080",
                                   "1.2.3.4", "0.0.0.0", "CAM000000001", "mjpeg"}));
    EXPECT_EQ(row(1)[1], "1");
    // An empty camera name is shown as "Anonymous".
    EXPECT_EQ(row(1)[2], "Anonymous");
    // A normal search leaves no messages in the strip.
    EXPECT_TRUE(strip.messages().empty());
}

// Answers of 64 and 66 payload bytes reach the panel but never appear in its list.
TEST_F(PanelTest, AnswersOfAnotherLengthNeverAppear) {
    for (size_t length : {64u, 66u}) {
        camsim::SearchFaults f;
        f.payload_length = length;
        camsim::SearchResponder r({identity("CAM000000001", "hall", "192.168.0.20")}, f);
        ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
        make_panel(r, 300);
        ASSERT_TRUE(search_and_wait());
        // The request did arrive, so the empty list comes from rejected answers, not a lost
        // request.
        EXPECT_EQ(r.search_requests(), 1);
        EXPECT_EQ(panel->found_list()->row_count(), 0) << length;
    }
}

TEST_F(PanelTest, ASecondPressStartsAFreshSearchAndClosingEndsIt) {
    camsim::SearchResponder r({identity("CAM000000001", "hall", "192.168.0.20")});
    ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
    // 60 s, so the first search is still running at the second press.
    make_panel(r, 60000);
    panel->click("Sea_search");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->found_list()->row_count() == 1; }, 5000));
    panel->click("Sea_search");  // the first search is stopped and joined; the list starts empty
    EXPECT_EQ(panel->found_list()->row_count(), 0);
    // The new search runs after the old one ended.
    EXPECT_TRUE(panel->searching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->found_list()->row_count() == 1; }, 5000));
    // One request for each press.
    EXPECT_EQ(r.search_requests(), 2);
    // Destroying the panel while searching must end the search.
    panel.reset();  // a search still runs: closing stops it and leaves no thread behind
}

TEST_F(PanelTest, AddCameraStartsFromTheSelectedRowOrFromDefaults) {
    camsim::SearchResponder r({identity("CAM000000001", "", "192.168.0.20")});
    ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
    make_panel(r);
    ASSERT_TRUE(search_and_wait());
    struct Seen {
        QString name, address, port;
    } seen;
    // Runs in place of the modal dialog: reads its fields, picks the Hall area and closes with OK.
    panel->set_dialog_runner([&](ui::Window &w) {
        auto &d = dynamic_cast<shell::CAddDevice &>(w);
        const auto desc = d.description();
        seen = {QString::fromStdString(desc.name), QString::fromStdString(desc.address),
                QString::number(desc.port)};
        EXPECT_EQ(desc.user, "admin");
        EXPECT_EQ(desc.channels, "1");
        w.find<QComboBox>("combo_area")
            ->setCurrentIndex(w.find<QComboBox>("combo_area")->findText("Hall"));
        return ui::kCloseOk;
    });
    panel->found_list()->select_row(0);
    panel->click("Sea_adddev");
    // The empty name from the answer becomes "Anonymous" in the dialog too.
    EXPECT_EQ(seen.name, "Anonymous");
    EXPECT_EQ(seen.address, "192.168.0.20");
    EXPECT_EQ(seen.port, "8080");
    EXPECT_EQ(tree->camera_names(), std::vector<std::string>{"Anonymous"});
    // After an add, the panel's own tree lists the new camera.
    EXPECT_GE(tree_row_of("Anonymous"), 0);  // the panel's tree shows it

    // -1 clears the selection, so the dialog falls back to its defaults.
    panel->found_list()->select_row(-1);
    panel->set_dialog_runner([&](ui::Window &w) {
        const auto desc = dynamic_cast<shell::CAddDevice &>(w).description();
        seen = {QString::fromStdString(desc.name), QString::fromStdString(desc.address),
                QString::number(desc.port)};
        return ui::kCloseCancel;
    });
    panel->click("Sea_adddev");
    EXPECT_EQ(seen.address, "192.168.1.1");
    EXPECT_EQ(seen.port, "80");
    // Still one camera after the cancel.
    EXPECT_EQ(tree->camera_names().size(), 1u);  // cancelled: nothing added
}

TEST_F(PanelTest, TreeButtonsActOnTheSelection) {
    camsim::SearchResponder r({});
    ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
    // Door is added under Hall before the panel is made, so the panel's tree already shows it.
    tree->add_camera({"Door", "10.0.0.1", "admin", "", "1", "Hall", 80, "m-Door"}, "Hall");
    make_panel(r);
    // Without a selection, the area button only puts this message in the strip.
    panel->click("Sea_chaarea");  // nothing selected
    EXPECT_EQ(strip.last(), "Place select area first !");

    panel->select_tree_line(tree_row_of("Door"));
    // The camera is removed with no dialog shown.
    panel->click("Sea_deldev");  // not shown live: deleted without asking
    EXPECT_TRUE(tree->camera_names().empty());
    EXPECT_TRUE(dialogs.shown().empty());

    panel->select_tree_line(tree_row_of("Hall"));
    // Deleting the selected area removes its line from the panel's tree.
    panel->click("Sea_delarea");
    EXPECT_EQ(tree_row_of("Hall"), -1);
}

TEST_F(PanelTest, ASearchPortHeldByAnotherProgramIsSaid) {
    // Binding with port 0 gives holder a free port, which then counts as taken.
    net::Socket holder(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder.fd(), reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    camsim::SearchResponder r({});
    ASSERT_TRUE(r.start(0, htonl(INADDR_LOOPBACK)));
    make_panel(r);
    SearchRunOptions o;
    // Points the search at the held port; the new options also replace the earlier unicast target.
    o.port = net::local_port(holder.fd());
    panel->set_search_options(o);
    ASSERT_TRUE(search_and_wait());
    // Failing to get the port still ends the search, and the strip reports the conflict.
    EXPECT_EQ(strip.last(), "The search port 10000 is taken by another program !");
}

}  // namespace camvoro::search
