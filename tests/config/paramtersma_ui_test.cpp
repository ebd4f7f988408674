// The parameter manager window against simulated cameras, on a copy of the delivered database:
// choosing a camera of the device tree fills the pages, the buttons refresh and set through the
// core with their event-log lines and messages, and a page never shows an answer of a camera
// that is no longer assigned or of a window that is gone.
#include "paramtersma_ui.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "camsim.h"
#include "shell/device_tree.h"
#include "support/strip_messages.h"
#include "tree_fixture.h"
#include "ui/text_list.h"
#include "update_backup_ui.h"

namespace camvoro::config {
namespace {

// Ten seconds, the limit for every qWaitFor and signal wait in this file.
constexpr int kWaitMs = 10000;

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string.
std::string file_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ParamtersmaTest : public shell::testing::TreeDbTest {
  protected:
    // Both simulators are started before the cameras are added so their ports are known. The
    // window is built last, over the loaded tree, with the fixture's log_ and the strip that
    // collects messages.
    void SetUp() override {
        TreeDbTest::SetUp();
        ASSERT_TRUE(cam.start());
        ASSERT_TRUE(other.start());
        tree = std::make_unique<shell::DeviceTree>(data(), services());
        tree->load();
        tree->add_area("Hall", "");
        add_camera("Door", cam.port());
        add_camera("Yard", other.port());
        window = std::make_unique<CParamtersmaUI>(*tree, &log_, strip);
    }
    void TearDown() override {
        // The window is destroyed before the tree it was built on.
        window.reset();
        tree.reset();
        TreeDbTest::TearDown();
    }

    void add_camera(const std::string &name, uint16_t port) {
        shell::CameraDescription d;
        d.name = name;
        d.address = "127.0.0.1";
        d.port = port;
        d.user = "admin";
        d.area = "Hall";
        d.mac = "m-" + name;
        tree->add_camera(d, "Hall");
    }
    // The row of a camera in the tree's camera_names order, which the window's camera list shows
    // one row per name; -1 if the name is absent.
    int row_of(const std::string &name) const {
        const auto names = tree->camera_names();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return static_cast<int>(i);
        return -1;
    }
    // Chooses a camera of the list and waits until the pages that read the parameters show it.
    void choose(const std::string &name) {
        // The wait ends once the users list and the date-time zone both show values. Both come
        // from the parameter answer, so the eleven parameter pages have been filled by then.
        ASSERT_TRUE(window->choose_camera(row_of(name)));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return user_cell(0, 0) == "admin" && !window->shown("datetime", "tz").isEmpty();
            },
            kWaitMs));
    }
    // The display text of a cell of the users list.
    QString user_cell(int row, int column) const {
        auto *m = window->user_list()->model();
        return m->data(m->index(row, column)).toString();
    }
    // Chooses an account of the users list, edits it and presses "user_change".
    void change_user(int row, const QString &name, const QString &password, int privilege) {
        window->user_list()->select_row(row);
        window->findChild<QLineEdit *>("user_name")->setText(name);
        window->findChild<QLineEdit *>("user_pswd")->setText(password);
        window->findChild<QComboBox *>("user_power")->setCurrentIndex(privilege);
        window->click("user_change");
    }
    // Fails the test if the page's editor for this field is not a QLineEdit.
    void type(const std::string &page, const std::string &name, const QString &text) {
        auto *line = qobject_cast<QLineEdit *>(window->editor(page, name));
        ASSERT_NE(line, nullptr) << page << "." << name;
        line->setText(text);
    }
    size_t requests_to(const camsim::Camera &c, const std::string &path) const {
        size_t n = 0;
        // Counts only requests whose path matches exactly.
        for (const auto &r : c.http_requests()) n += r.path == path;
        return n;
    }

    camsim::Camera cam;
    camsim::Camera other;
    shell::testing::StripMessages strip;
    std::unique_ptr<shell::DeviceTree> tree;
    std::unique_ptr<CParamtersmaUI> window;
};

TEST_F(ParamtersmaTest, ChoosingACameraFillsThePagesFromItsAnswers) {
    EXPECT_EQ(window->camera_list()->row_count(), static_cast<int>(tree->camera_names().size()));
    // Before any choice the window holds camera number 0.
    EXPECT_EQ(window->camera(), 0u);
    ASSERT_TRUE(cam.set_http_param("alias", "front door"));
    choose("Door");
    EXPECT_EQ(window->shown("network", "ip"), "192.168.1.88");
    EXPECT_EQ(window->shown("network", "port"), QString::fromStdString(*cam.http_param("port")));
    EXPECT_EQ(user_cell(0, 0), "admin");
    // Passwords show as "******" in the list, and privilege 2 shows as "administrator"; eight
    // account rows are always listed.
    EXPECT_EQ(user_cell(0, 1), "******");
    EXPECT_EQ(user_cell(0, 2), "administrator");
    EXPECT_EQ(window->user_list()->row_count(), 8);
    window->user_list()->select_row(0);
    EXPECT_EQ(window->findChild<QLineEdit *>("user_name")->text(), "admin");
    EXPECT_EQ(window->findChild<QLineEdit *>("user_pswd")->echoMode(), QLineEdit::Password);
    // The miscellaneous page and the log come from their own CGIs.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->shown("misc", "ptz_speed").isEmpty(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests_to(cam, "/get_log.cgi") == 1; }, kWaitMs));
    EXPECT_EQ(requests_to(cam, "/get_params.cgi"), 1u);

    // The status is read when its refresh is pressed, with its event-log line.
    window->click("status_ref");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->shown("system", "alias") == "front door"; }, kWaitMs));
    // The status refresh writes one event-log line, and every line records the camera's address,
    // the user and type 13.
    EXPECT_EQ(log_.count(" System status refresh opration"), 1);
    for (const auto &l : log_.lines()) {
        EXPECT_EQ(l.address, "127.0.0.1");
        EXPECT_EQ(l.user, "admin");
        EXPECT_EQ(l.type, 13);
    }
    EXPECT_TRUE(strip.messages().empty()) << strip.last().toStdString();
}

// Without a chosen camera, each button puts its message on the strip before click returns. Nothing
// is logged and nothing is sent.
TEST_F(ParamtersmaTest, ButtonsRefuseWithoutACamera) {
    const std::pair<const char *, const char *> cases[] = {
        {"net_set", "Select device first !"},    {"user_set", "Select device first ! !"},
        {"wlan_set", "Select device first ! !"}, {"log_ref", "Select device first ! !"},
        {"sys_submit", "Select device first !"},
    };
    for (const auto &[button, message] : cases) {
        strip.clear();
        window->click(QString::fromLatin1(button));
        EXPECT_EQ(strip.last(), QString::fromLatin1(message)) << button;
    }
    EXPECT_TRUE(log_.lines().empty());
    EXPECT_TRUE(cam.http_requests().empty());
}

TEST_F(ParamtersmaTest, SetsGoOutWhenTheirChecksPassAndNotWhenTheyFail) {
    choose("Door");
    log_.clear();

    // Checks that fail: the page's message, nothing sent, nothing logged.
    struct Refused {
        const char *page;
        const char *name;
        QString text;
        const char *button;
        const char *message;
    };
    // The same limits as the core's checks, entered through the editors and refused by the
    // buttons.
    const Refused refused[] = {
        {"wireless", "ssid", QString(41, QLatin1Char('s')), "wlan_set", "format error"},
        {"datetime", "ntp_svr", QString(65, QLatin1Char('n')), "sys_submit", "format error"},
        {"system", "alias", QString(21, QLatin1Char('a')), "syschange", "format error"},
    };
    const size_t before = cam.http_requests().size();
    for (const Refused &r : refused) {
        strip.clear();
        type(r.page, r.name, r.text);
        window->click(QString::fromLatin1(r.button));
        EXPECT_EQ(strip.last(), QString::fromLatin1(r.message)) << r.button;
    }
    EXPECT_EQ(cam.http_requests().size(), before);
    EXPECT_TRUE(log_.lines().empty());

    // Sets that pass reach the camera, logged with their operation texts.
    strip.clear();
    type("network", "port", "8081");
    window->click("net_set");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam.http_param("port") == "8081"; }, kWaitMs));
    // "thirteen-byte" is 13 bytes, so the change button refuses it with "format error" and the row
    // stays empty.
    change_user(1, "thirteen-byte", "", 0);
    EXPECT_EQ(strip.last(), "format error");
    EXPECT_EQ(user_cell(1, 0), "");
    // Privilege index 1 shows as "operator". The change is logged at once as its own line,
    // separate from the user set pressed afterwards.
    change_user(1, "guard & co", "pa ss", 1);
    EXPECT_EQ(user_cell(1, 0), "guard & co");
    EXPECT_EQ(user_cell(1, 2), "operator");
    EXPECT_EQ(log_.count(" user change opration"), 1);
    window->click("user_set");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cam.http_param("user2_name") == "guard & co"; }, kWaitMs));
    EXPECT_EQ(cam.http_param("user2_pwd"), "pa ss");
    EXPECT_EQ(cam.http_param("user2_pri"), "1");
    EXPECT_EQ(cam.http_param("user1_name"), "admin");  // the other accounts go back as read
    // The time zone list: GMT+00:00 is what the camera reported; its first entry sends 39600.
    auto *zones = qobject_cast<QComboBox *>(window->editor("datetime", "tz"));
    ASSERT_NE(zones, nullptr);
    // 29 zones: index 12 is what the camera reported, and item 0 sends 39600. Positive offsets lie
    // west here, as in the core test, where -3600 is one hour east.
    EXPECT_EQ(zones->count(), 29);
    EXPECT_EQ(zones->currentIndex(), 12);
    EXPECT_EQ(zones->currentText(), "GMT+00:00");
    EXPECT_EQ(zones->itemText(0), "GMT-11:00");
    zones->setCurrentIndex(0);
    type("datetime", "ntp_svr", "time.nist.gov");
    window->click("sys_submit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return cam.http_param("tz") == "39600"; }, kWaitMs));
    EXPECT_EQ(cam.http_param("ntp_svr"), "time.nist.gov");
    EXPECT_EQ(log_.count(" System set opration"), 1);
    EXPECT_EQ(log_.count(" net set opration"), 1);
    EXPECT_EQ(log_.count(" user set opration"), 1);

    // A set the camera refuses: the network page shows the camera's answer as it stands.
    strip.clear();
    // "80x" passes the page's checks and is sent. The camera's error text is shown verbatim,
    // newline included, and the port keeps its earlier value.
    type("network", "port", "80x");
    window->click("net_set");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.last().isEmpty(); }, kWaitMs));
    EXPECT_EQ(strip.last(), "error: bad value for port\n");
    EXPECT_EQ(cam.http_param("port"), "8081");
}

TEST_F(ParamtersmaTest, SystemCommandsAndTheLogExport) {
    const std::string chosen = ::testing::TempDir() + "paramtersma_log";
    std::filesystem::remove(chosen + ".txt");
    // The chooser returns a path without an extension; the export adds ".txt".
    window->set_file_chooser([&](const QString &title) {
        EXPECT_EQ(title, "open file (.txt)");
        return QString::fromStdString(chosen);
    });
    window->click("log_exp");
    EXPECT_EQ(strip.last(), "Select device first ! !");
    window->click("sys_reboot");
    EXPECT_EQ(strip.last(), "Select device first !");
    EXPECT_TRUE(cam.http_requests().empty());

    choose("Door");
    strip.clear();
    window->click("sys_reboot");
    window->click("sys_default");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return requests_to(cam, "/reboot.cgi") == 1 &&
                   requests_to(cam, "/restore_factory.cgi") == 1;
        },
        kWaitMs));
    EXPECT_EQ(log_.count(" System reboot opration"), 1);
    EXPECT_EQ(log_.count(" System Recovery factory set opration"), 1);

    // The camera's log now tells of them; it is read again and exported.
    window->click("log_ref");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !window->log_view()->toPlainText().isEmpty(); }, kWaitMs));
    EXPECT_EQ(log_.count(" Log refresh opration"), 1);
    const QStringList rows = window->log_view()->toPlainText().split(QLatin1Char('\n'));
    window->click("log_exp");
    const QStringList lines =
        QString::fromStdString(file_text(chosen + ".txt")).split(QStringLiteral("\r\n"));
    // The exported file begins with the rows shown, joined by CRLF.
    EXPECT_EQ(lines.mid(0, rows.size()), rows);
    EXPECT_EQ(log_.count(" Log export opration"), 1);

    // Another camera (with an empty log) leaves nothing of this log to show or export.
    choose("Yard");
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests_to(other, "/get_log.cgi") == 1; }, kWaitMs));
    QCoreApplication::processEvents();
    // Choosing the other camera, whose log is empty, clears the view. The export then leaves the
    // earlier file reading empty and puts no message on the strip.
    EXPECT_TRUE(window->log_view()->toPlainText().isEmpty());
    window->click("log_exp");
    EXPECT_TRUE(file_text(chosen + ".txt").empty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip.messages().empty()) << strip.last().toStdString();
}

TEST_F(ParamtersmaTest, TheWirelessSearchListsAccessPointsAndTheTestsSayTheirResults) {
    window->click("wlan_seach");
    EXPECT_EQ(strip.last(), "Select device first ! !");
    EXPECT_TRUE(cam.http_requests().empty());

    // A foreign access point's SSID ends at its quote, and what it smuggles in after it changes
    // nothing.
    const std::string hostile = "x';var wifi_ssid='pwned";
    cam.set_access_points(
        {{"00:11:22:33:44:55", "Home", 0, 4}, {"66:77:88:99:aa:bb", hostile, 1, 0}});
    cam.set_test_results(-11, -6);
    choose("Door");
    const QString ssid = window->shown("wireless", "ssid");
    strip.clear();
    QSignalSpy updated(window.get(), &CParamtersmaUI::pageUpdated);
    window->click("wlan_seach");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->access_point_list()->row_count() == 2; }, kWaitMs));
    auto *list = window->access_point_list();
    const auto cell = [&](int r, int c) {
        return list->model()->data(list->model()->index(r, c)).toString();
    };
    EXPECT_EQ(cell(0, 0), "Home");
    EXPECT_EQ(cell(0, 2), "WPA2PSK(AES)");
    // The hostile SSID is listed only up to its quote, and the scan leaves the wireless page's
    // ssid as it was.
    EXPECT_EQ(cell(1, 0), "x");
    EXPECT_EQ(cell(1, 3), "ADHOC");
    EXPECT_EQ(window->shown("wireless", "ssid"), ssid);
    EXPECT_EQ(log_.count(" Wlan search opration"), 1);
    // Activating a row copies its SSID into the wireless page's ssid field.
    emit list->activated(list->model()->index(0, 0));
    EXPECT_EQ(window->shown("wireless", "ssid"), "Home");

    window->click("email_test");
    window->click("ftp_test");
    // The two tests run concurrently and their messages can arrive in either order, so they are
    // sorted before comparing. Each message is a list of three strings.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.messages().size() == 2; }, kWaitMs));
    auto messages = strip.messages();
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages[0], (QStringList{"device can not support", " TLS/STARTLS protocol", ""}));
    EXPECT_EQ(messages[1], (QStringList{"path error", "", ""}));
    EXPECT_EQ(log_.count(" Mail test opration"), 1);
    EXPECT_EQ(log_.count(" Ftp test opration"), 1);

    // A camera that cannot scan.
    strip.clear();
    // With wrong_status the scan fails with "Get wifi failed", and the access point list is
    // emptied.
    cam.set_http_fault(camsim::HttpFault::wrong_status);
    window->click("wlan_seach");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.last().isEmpty(); }, kWaitMs));
    EXPECT_EQ(strip.last(), "Get wifi failed");
    EXPECT_EQ(list->row_count(), 0);
}

TEST_F(ParamtersmaTest, ARefreshOfAnUnreachableCameraSaysSoAndKeepsTheValues) {
    choose("Door");
    const QString ip = window->shown("network", "ip");
    strip.clear();
    // With the simulator stopped, the refresh fails; the page keeps the ip it had read, and the
    // refresh is still logged.
    cam.stop();
    window->click("net_ref");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !strip.last().isEmpty(); }, kWaitMs));
    EXPECT_EQ(strip.last(), "refresh failed");
    EXPECT_EQ(window->shown("network", "ip"), ip);
    EXPECT_EQ(log_.count(" net refresh opration"), 1);
}

TEST_F(ParamtersmaTest, AnotherCameraNeverShowsTheAnswersOfThePreviousOne) {
    ASSERT_TRUE(other.set_http_param("ip", "10.1.2.3"));
    // The first camera never answers: its requests are still running when the second comes.
    cam.set_http_fault(camsim::HttpFault::stall);
    ASSERT_TRUE(window->choose_camera(row_of("Door")));
    // Each choice raises the window's camera number.
    const uint64_t first = window->camera();
    choose("Yard");
    EXPECT_GT(window->camera(), first);
    EXPECT_EQ(window->shown("network", "ip"), "10.1.2.3");
    // Whatever the stalled camera does now, it reaches no page.
    cam.set_http_fault(camsim::HttpFault::none);
    ASSERT_TRUE(cam.set_http_param("ip", "10.9.9.9"));
    // The refresh goes to Yard, the camera now assigned. Waiting for Yard's second get_params
    // request, then running qWait(0) for pending events, gives any late answer from Door the
    // chance to land before the check.
    window->click("net_ref");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return requests_to(other, "/get_params.cgi") == 2; }, kWaitMs));
    QTest::qWait(0);
    EXPECT_EQ(window->shown("network", "ip"), "10.1.2.3");
    EXPECT_TRUE(strip.messages().empty()) << strip.last().toStdString();
}

TEST_F(ParamtersmaTest, ClosingTheWindowWithRequestsRunningDeliversNothing) {
    cam.set_http_fault(camsim::HttpFault::stall);
    ASSERT_TRUE(window->choose_camera(row_of("Door")));
    window->click("status_ref");
    // Destroying the window with Door's requests still stalled must put nothing on the strip
    // afterwards.
    window.reset();  // abandons the stalled requests
    QTest::qWait(0);
    EXPECT_TRUE(strip.messages().empty());
}

// Backup, restore and uploads, with the files the test's chooser hands over.
class UpdateBackupTest : public ParamtersmaTest {
  protected:
    void SetUp() override {
        ParamtersmaTest::SetUp();
        page = window->update_page();
        ASSERT_NE(page, nullptr);
        // The chooser ignores its title and flag and returns whatever next_file holds at that
        // moment.
        page->set_file_chooser([this](const QString &, bool) { return next_file; });
    }
    // Presses a button that starts a request and waits until its result was handled.
    bool press_and_wait(const char *button) {
        // The spy is created before the click, so a finished signal emitted while the click is
        // handled is not missed.
        QSignalSpy done(page, &FCupdateandbkup::finished);
        page->click(QString::fromLatin1(button));
        return done.wait(kWaitMs);
    }

    FCupdateandbkup *page = nullptr;
    QString next_file;
    std::string folder = ::testing::TempDir();
};

TEST_F(UpdateBackupTest, BackupAndRestoreMakeARoundTrip) {
    page->click("submit_backup");
    EXPECT_EQ(strip.last(), "Select device first ! !");
    page->click("submit_restore");
    EXPECT_EQ(strip.last(), "Select device first !");
    EXPECT_TRUE(cam.http_requests().empty());

    choose("Door");
    strip.clear();
    const std::string chosen = folder + "paramtersma_backup";
    std::filesystem::remove(chosen + ".bin");
    next_file = QString::fromStdString(chosen);
    ASSERT_TRUE(press_and_wait("submit_backup"));
    EXPECT_EQ(strip.last(), "backup successfully !");
    // The chosen name has no extension; the backup adds ".bin" and shows the full path.
    EXPECT_EQ(page->path_label("backup_path"), QString::fromStdString(chosen + ".bin"));
    const std::string saved = file_text(chosen + ".bin");
    EXPECT_FALSE(saved.empty());
    EXPECT_FALSE(page->busy());

    // The camera changes, then the backup puts it back.
    ASSERT_TRUE(cam.set_http_param("alias", "changed"));
    next_file = QString::fromStdString(chosen + ".bin");
    // Choosing the restore file only sets its label; no request is made until submit_restore is
    // pressed.
    page->click("san_restore");
    EXPECT_EQ(page->path_label("restore_dev"), next_file);
    strip.clear();
    ASSERT_TRUE(press_and_wait("submit_restore"));
    // A successful restore ends with a three-part message, and the alias no longer holds the value
    // set after the backup.
    EXPECT_EQ(strip.messages().back(),
              (QStringList{"upgrade successfully,", "rebooting now !", QString()}));
    EXPECT_NE(cam.http_param("alias"), "changed");

    // A file that is no parameter backup: the camera's words.
    const std::string junk = folder + "paramtersma_junk.bin";
    std::ofstream(junk) << "junk";
    next_file = QString::fromStdString(junk);
    page->click("san_restore");
    ASSERT_TRUE(press_and_wait("submit_restore"));
    // The camera's refusal of a file that is no backup is shown verbatim, newline included.
    EXPECT_EQ(strip.last(), "error: not a parameter file\n");
}

TEST_F(UpdateBackupTest, AnUploadWithoutAFileSaysSoAndSendsNothing) {
    choose("Door");
    const size_t before = cam.http_requests().size();
    strip.clear();
    // Without chosen files, both upload buttons refuse before click returns. processEvents
    // confirms that no further message and no request follow.
    page->click("submit_dieve_ui");
    EXPECT_EQ(strip.last(), "update Web UI error !");
    page->click("submit_device");
    EXPECT_EQ(strip.last(), "update System error !");
    QCoreApplication::processEvents();
    EXPECT_EQ(strip.messages().size(), 2u);
    EXPECT_EQ(cam.http_requests().size(), before);
    EXPECT_FALSE(page->busy());
}

TEST_F(UpdateBackupTest, ABackupOfAnEarlierCameraIsNeitherWrittenNorReported) {
    choose("Door");
    cam.set_http_fault(camsim::HttpFault::stall);
    const std::string chosen = folder + "paramtersma_stalled.bin";
    std::filesystem::remove(chosen);
    next_file = QString::fromStdString(chosen);
    page->click("submit_backup");
    EXPECT_TRUE(page->busy());
    strip.clear();
    // Choosing another camera abandons the stalled backup: busy clears at once, no file is written
    // and no message appears.
    choose("Yard");  // abandons the stalled backup
    EXPECT_FALSE(page->busy());
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip.messages().empty()) << strip.last().toStdString();
    EXPECT_FALSE(std::filesystem::exists(chosen));
}

}  // namespace
}  // namespace camvoro::config
