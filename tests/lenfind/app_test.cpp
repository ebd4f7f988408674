// The Lenfind window over loopback: the simulator's cameras in the table, the network window's
// checks and request, uploads from the upgrade window, the ARP flush and the translations.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QTranslator>
#include <cstdlib>
#include <filesystem>

#include "app_controller.h"
#include "camera_model.h"
#include "camsim.h"
#include "search_responder.h"
#include "sheet_windows.h"
#include "texts.h"

namespace lenfind {

namespace search = camvoro::search;
namespace camsim = camvoro::camsim;

namespace {

// Creates the single QApplication for the whole test binary on first use and never deletes it
// here. argc and argv are static because QApplication keeps referring to them while it lives.
// setenv's last argument 0 keeps any QT_QPA_PLATFORM already set in the environment.
void ensure_app() {
    static int argc = 1;
    static char name[] = "lenfind_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
}

camsim::SearchIdentity identity(const std::string &id, const std::string &name, const char *ip,
                                uint16_t port) {
    camsim::SearchIdentity c;
    c.device_id = id;
    c.name = name;
    c.ip = *search::parse_address(ip);
    c.mask = *search::parse_address("255.255.255.0");
    c.gateway = *search::parse_address("192.168.0.1");
    c.dns = *search::parse_address("192.168.0.1");
    c.sysver = {1, 2, 3, 4};
    c.appver = {5, 6, 7, 8};
    c.http_port = port;
    c.password = "pw";
    return c;
}

// A controller that asks the responder by unicast and believes it sits on 192.168.0.5/24
// (the simulated cameras' subnet), or on 127.0.0.5/24 for uploads to a simulated camera.
struct Fixture {
    explicit Fixture(std::vector<camsim::SearchIdentity> cameras, const char *here = "192.168.0.5")
        : responder(std::move(cameras)) {
        // The responder must be started before the environment is filled in, because unicast_to
        // needs its port. Port 0 makes the system choose a free port, so tests do not clash over a
        // fixed one.
        ensure_app();
        EXPECT_TRUE(responder.start(0, htonl(INADDR_LOOPBACK)));
        Environment env;
        // Port 0 lets the controller's own search socket take any free port as well.
        env.port = 0;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(responder.port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        env.unicast_to = to;
        // The lambda keeps only the pointer `here`; callers pass string literals, which live for
        // the whole program. The single interface decides which cameras count as being on the
        // computer's subnet.
        env.interfaces = [here] {
            search::Interface i;
            i.name = "eth0";
            i.address = *search::parse_address(here);
            i.mask = *search::parse_address("255.255.255.0");
            return std::vector<search::Interface>{i};
        };
        // The callbacks capture this, so everything the controller reports lands in this Fixture's
        // fields, where the tests read it.
        env.alert = [this](const QString &m) { alerts << m; };
        env.open_url = [this](const QUrl &u) {
            opened << u.toString();
            return true;
        };
        env.run_command = [this](const QString &p, const QStringList &a) {
            commands << (QStringList{p} + a).join(' ');
            // Returning command_status lets a test make the injected command fail without running
            // anything.
            return command_status;
        };
        env.open_file = [this](QWidget *) { return file; };
        env.run_modal = [this](QDialog &d) {
            // With no drive set, a modal returns 0 without being shown or touched.
            if (!drive) return 0;
            // The result is reset first, so a drive that never accepts leaves 0. Otherwise the
            // return value is whatever result the dialog ends with after drive has acted on it.
            d.setResult(0);
            drive(d);
            return d.result();
        };
        env.upload_timeout_ms = 5000;
        // The controller is created only after every hook is set, since it receives the
        // environment here. applicationDidFinishLaunching then starts the search.
        controller = std::make_unique<AppController>(env);
        controller->applicationDidFinishLaunching();
    }

    int rows() { return controller->cameraList().model()->rowCount(); }
    QString cell(int row, int column) {
        auto *m = controller->cameraList().model();
        return m->data(m->index(row, column), Qt::DisplayRole).toString();
    }
    bool wait_rows(int n) {
        // Camera answers arrive asynchronously. qWaitFor keeps processing events and re-checks the
        // row count until it matches or 5 s pass.
        return QTest::qWaitFor([&] { return rows() == n; }, 5000);
    }

    camsim::SearchResponder responder;
    std::unique_ptr<AppController> controller;
    QStringList alerts, opened, commands;
    int command_status = 0;
    QString file;
    std::function<void(QDialog &)> drive;
};

}  // namespace

TEST(LenfindWindow, ListsTheCamerasThatAnswer) {
    Fixture f({identity("CAM000000001", "hall", "192.168.0.20", 8080),
               identity("CAM000000002", "", "192.168.0.21", 80),
               identity("CAM000000003", "<b>yard</b>", "10.9.9.9", 80)});
    ASSERT_TRUE(f.wait_rows(3));
    EXPECT_EQ(f.cell(0, 0), "hall");
    EXPECT_EQ(f.cell(0, 1), "http://192.168.0.20:8080");
    EXPECT_EQ(f.cell(1, 0), "Anonymous");
    EXPECT_EQ(f.cell(1, 1), "http://192.168.0.21");
    EXPECT_EQ(f.cell(2, 0), "<b>yard</b>");  // shown as it came, as plain text
    EXPECT_EQ(f.cell(2, 1), "Subnet doesn't match, dbclick to change !");
    EXPECT_TRUE(f.alerts.isEmpty());

    // Row 0 is on the computer's subnet, so a double click opens its URL through the injected
    // open_url.
    f.controller->doubleClickCamera(0);
    EXPECT_EQ(f.opened, QStringList{"http://192.168.0.20:8080"});

    // The menu for the off-subnet row is read for its enabled, non-separator actions in menu
    // order.
    auto menu = f.controller->cameraList().menuForRow(2);
    EXPECT_EQ(menu->title(), "Contextual Menu");
    QStringList enabled;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && a->isEnabled()) enabled << a->text();
    EXPECT_EQ(enabled, (QStringList{"Basic Properties", "Network Configuration",
                                    "Refresh Camera List", "Flush Arp Buffer", "About Lenfind"}));
}

TEST(LenfindWindow, NetworkWindowChecksThenSendsAndDropsTheCamera) {
    Fixture f({identity("CAM000000001", "hall", "10.9.9.9", 80)});
    ASSERT_TRUE(f.wait_rows(1));
    struct Step {
        const char *port, *ip, *mask, *gateway, *dns;
        QString alert;
    };
    const Step steps[] = {
        {"10000", "10.0.0.5", "255.255.255.252", "10.0.0.6", "10.0.0.1",
         "The Http Port setting is illegal !"},
        {"65616", "10.0.0.5", "255.255.255.252", "10.0.0.6", "10.0.0.1",
         "The Http Port setting is illegal !"},
        {"80", "10.0.0.4", "255.255.255.252", "10.0.0.6", "10.0.0.1",
         "The Subnet Mask setting is illegal !"},
        {"80", "10.0.0.5", "255.255.255.252", "10.0.0.9", "10.0.0.1",
         "The Gateway setting is illegal !"},
    };
    int attempts = 0;
    f.drive = [&](QDialog &d) {
        auto &n = dynamic_cast<NetworkDialog &>(d);
        EXPECT_EQ(n.currCameraIP->text(), "10.9.9.9");  // filled from the camera
        EXPECT_EQ(n.currCameraUser->text(), "admin");
        for (const auto &s : steps) {
            n.currCameraPort->setText(s.port);
            n.currCameraIP->setText(s.ip);
            n.currCameraMask->setText(s.mask);
            n.currCameraGateway->setText(s.gateway);
            n.currCameraDNS->setText(s.dns);
            n.basicOK();
            ++attempts;
            // value() returns an empty string when no alert exists, so a missing alert shows up as
            // a mismatch rather than an out-of-range access.
            EXPECT_EQ(f.alerts.value(f.alerts.size() - 1), s.alert);
            EXPECT_EQ(d.result(), 0);  // still open
        }
        n.currCameraGateway->setText("10.0.0.6");
        n.currCameraPass->setText("pw");
        n.basicOK();
    };
    EXPECT_EQ(f.controller->showNetworkConfiguration(0), 1);
    // The accepted submit adds no alert, so the alert count equals the number of refused attempts.
    EXPECT_EQ(f.alerts.size(), attempts);
    // The settings request reaches the responder asynchronously, after the dialog has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.responder.settings_requests().size() == 1; }, 5000));
    const auto sent = f.responder.settings_requests()[0];
    EXPECT_EQ(sent.device_id, "CAM000000001");
    EXPECT_EQ(search::dotted_address(sent.ip), "10.0.0.5");
    EXPECT_EQ(sent.port, 80);
    EXPECT_EQ(f.rows(), 0);  // dropped until it answers again
}

TEST(LenfindWindow, RefusedSettingsAreReported) {
    Fixture f({identity("CAM000000001", "hall", "10.9.9.9", 80)});
    ASSERT_TRUE(f.wait_rows(1));
    f.drive = [](QDialog &d) {
        auto &n = dynamic_cast<NetworkDialog &>(d);
        n.currCameraDHCP->setChecked(true);
        EXPECT_EQ(n.currCameraIP->text(), "0.0.0.0");
        EXPECT_FALSE(n.currCameraIP->isEnabled());
        n.currCameraPass->setText("wrong");
        n.basicOK();
    };
    EXPECT_EQ(f.controller->showNetworkConfiguration(0), 1);
    // The dialog itself closes with 1. The refusal comes back later from the responder as an
    // alert, hence the wait.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return f.alerts.contains("Incorrect user or password !"); }, 5000));
}

TEST(LenfindWindow, UpgradeWindowUploadsToTheSimulatorAndReportsEachOutcome) {
    struct Case {
        const char *what;
        ImageKind kind;
        std::string camera_password;
        camsim::UploadFaults faults;
        QString alert;
        int rows_after;
    };
    // On success the camera is dropped from the table (rows_after 0). Every failure keeps it
    // (rows_after 1), and the expected close-button state follows the same split.
    const QString ok =
        "Upgrading... Don't shutdown the power of the camera before it has been searched again !";
    const Case cases[] = {
        {"firmware accepted", ImageKind::firmware, "", {}, ok, 0},
        {"web UI accepted", ImageKind::web_ui, "", {}, ok, 0},
        {"wrong account", ImageKind::firmware, "secret", {}, "Incorrect user or password !", 1},
        {"camera closes without a word",
         ImageKind::web_ui,
         "",
         {camsim::UploadFault::no_answer, 0, ""},
         "Refused by the camera !",
         1},
        {"camera answers its own text",
         ImageKind::firmware,
         "",
         {camsim::UploadFault::wrong_text, 0, "Flash is busy !"},
         "Flash is busy !",
         1},
    };
    // The process id in the file name keeps concurrent test processes from sharing files.
    const auto temp = [](const char *name) {
        return (std::filesystem::temp_directory_path() /
                ("lenfind_app_" + std::to_string(::getpid()) + name))
            .string();
    };
    const std::string firmware = temp("_firmware.bin");
    const std::string web_ui = temp("_web_ui.bin");
    std::string web_ui_bytes(64, '\0');
    // Writes the 21 characters of the text-form web UI signature at offset 8 of 64 zero bytes. The
    // firmware file instead starts with "BNEG".
    web_ui_bytes.replace(8, 21, "UPGRADE APP_WARE FILE");
    for (const auto &[path, bytes] :
         {std::pair{firmware, std::string("BNEG-firmware")}, std::pair{web_ui, web_ui_bytes}}) {
        std::FILE *out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        camsim::Options options;
        options.solid_colour = true;
        // The camera's password comes from the case. The controller sends user admin with an empty
        // password, so "secret" yields the account error.
        options.accounts = {{"admin", c.camera_password}};
        camsim::Camera camera(options);
        ASSERT_TRUE(camera.start());
        camera.set_upload_faults(c.faults);
        Fixture f({identity("CAM000000001", "hall", "127.0.0.1", camera.port())}, "127.0.0.5");
        ASSERT_TRUE(f.wait_rows(1));
        const bool firmware_kind = c.kind == ImageKind::firmware;
        // open_file returns this path when the upgrade window asks for an image.
        f.file = QString::fromStdString(firmware_kind ? firmware : web_ui);
        f.drive = [&](QDialog &d) {
            auto &u = dynamic_cast<UpgradeDialog &>(d);
            EXPECT_FALSE(u.upgProgress->isVisible());
            if (firmware_kind)
                u.upgradeFirmware();
            else
                u.upgradeSoftware();
            EXPECT_FALSE(u.upgCloseBtn->isEnabled());  // controls off while it runs
            // Inside the lambda, a failing ASSERT returns only from the lambda, not from the test.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !u.uploading() && !f.alerts.isEmpty(); }, 10000));
            // The close button comes back only when the upload failed. On success it stays off.
            EXPECT_EQ(u.upgCloseBtn->isEnabled(), c.rows_after == 1);
        };
        f.controller->showUpgradeWindow(0);
        EXPECT_EQ(f.alerts, QStringList{c.alert});
        EXPECT_EQ(f.rows(), c.rows_after);
        const auto requests = camera.http_requests();
        // Exactly one HTTP request reaches the camera. The query always carries an empty pwd, and
        // the cgi path depends on the image kind.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, firmware_kind ? "/upgrade_firmware.cgi" : "/upgrade_htmls.cgi");
        EXPECT_EQ(requests[0].query, "user=admin&pwd=");
        // The simulator records an image only when it accepted the upload.
        EXPECT_EQ(camera.uploads().size(), c.rows_after == 0 ? 1u : 0u);
    }
    std::remove(firmware.c_str());
    std::remove(web_ui.c_str());
}

TEST(LenfindWindow, ArpFlushRunsTheInjectedCommandAndReportsFailure) {
    Fixture f({});
    f.controller->flushArp();
    // A zero status from the injected command raises no alert.
    EXPECT_EQ(f.commands, QStringList{"pkexec ip -4 neigh flush all"});
    EXPECT_TRUE(f.alerts.isEmpty());
    f.command_status = 126;  // the password dialog was dismissed
    f.controller->flushArp();
    EXPECT_EQ(f.alerts, QStringList{"Cannot flush the ARP cache !"});
}

TEST(LenfindWindow, APortHeldByAnotherProgramIsSaid) {
    ensure_app();
    // Binding a UDP socket to port 0 on any address holds a free port, which the controller is
    // then told to use.
    camvoro::net::Socket holder(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ASSERT_EQ(::bind(holder.fd(), reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    Environment env;
    env.port = camvoro::net::local_port(holder.fd());
    QStringList alerts;
    env.alert = [&](const QString &m) { alerts << m; };
    AppController c(env);
    c.applicationDidFinishLaunching();
    EXPECT_FALSE(c.listening());
    // The expected text names 10000 although the port held here is a system-chosen one, so the
    // alert's wording does not follow env.port.
    EXPECT_EQ(alerts, QStringList{"The search port 10000 is taken by another program !"});
}

TEST(LenfindTexts, EveryKeyIsTranslatedAndTheLocaleChoosesTheLanguage) {
    ensure_app();
    size_t count = 0;
    const char *const *keys = string_table(count);
    for (const char *language : {"lenfind_en", "lenfind_zh_CN", "lenfind_zh_TW"}) {
        QTranslator t;
        // Each translation is loaded from the ":/i18n" resource folder, and every key in
        // string_table must translate to a non-empty text in each language.
        ASSERT_TRUE(t.load(language, ":/i18n")) << language;
        for (size_t i = 0; i < count; ++i)
            EXPECT_FALSE(t.translate("Lenfind", keys[i]).isEmpty()) << language << ": " << keys[i];
    }
    struct Case {
        const char *locale, *file;
    };
    // zh_CN and zh_SG map to simplified Chinese, zh_TW and zh_HK to traditional Chinese, and any
    // other locale, such as de_DE, to English.
    for (const Case &c : {Case{"zh_CN", "lenfind_zh_CN"}, Case{"zh_SG", "lenfind_zh_CN"},
                          Case{"zh_TW", "lenfind_zh_TW"}, Case{"zh_HK", "lenfind_zh_TW"},
                          Case{"en_US", "lenfind_en"}, Case{"de_DE", "lenfind_en"}})
        EXPECT_EQ(translation_for_locale(QLocale(c.locale)), c.file) << c.locale;

    ASSERT_TRUE(install_translation(QLocale("zh_TW")));
    EXPECT_EQ(text("Anonymous"), QString::fromUtf8("匿名"));
    EXPECT_EQ(text("Socket Error !"), QString::fromUtf8("通訊端錯誤！"));
    // Installing en_US replaces the traditional Chinese translation, so text() returns the key's
    // English form again.
    ASSERT_TRUE(install_translation(QLocale("en_US")));
    EXPECT_EQ(text("Socket Error !"), "Socket Error !");
}

}  // namespace lenfind
