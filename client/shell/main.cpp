// Camvoro: the surveillance client.
//   camvoro [--login USER[:PASSWORD]] [--live] [--screenshots FOLDER]
// --login checks that account as the login window would instead of asking (an unattended start);
// --live connects every camera of the area view after the login and switches its video on;
// --screenshots walks through the tabs and panels after the start, writes a PNG of the screen
// for each into FOLDER and ends the program.
#include <malloc.h>

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <string>

#include "device_manager.h"
#include "paramtersma_ui.h"
#include "shell/app_style.h"
#include "shell/config_dlg.h"
#include "shell/crash_report.h"
#include "shell/main_frame.h"
#include "shell/quit_signals.h"
#include "shell/screenshot_tour.h"
#include "shell/single_instance.h"
#include "store/cpdata.h"
#include "store/settings_file.h"
#include "ui/dialogs.h"
#include "ui/store_message_box.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: camvoro [--login USER[:PASSWORD]] [--live] [--screenshots FOLDER]\n");
}

}  // namespace

int main(int argc, char **argv) {
    // Dozens of camera threads allocate and free picture buffers all the time. With an arena per
    // thread and glibc's sliding mmap threshold, freed buffers stay with their arenas and the
    // resident memory creeps up for as long as the program runs; a few shared arenas and large
    // blocks always mapped (and given back when freed) keep it flat.
    mallopt(M_ARENA_MAX, 4);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    camvoro::shell::install_crash_reporter();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Camvoro"));
    QApplication::setQuitOnLastWindowClosed(false);

    camvoro::shell::StartOptions options;
    QString screenshots;
    options.wait_minimum_ms = 1200;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--login" && i + 1 < argc) {
            const std::string account = argv[++i];
            const auto colon = account.find(':');
            options.login = std::make_pair(
                account.substr(0, colon),
                colon == std::string::npos ? std::string() : account.substr(colon + 1));
        } else if (a == "--live") {
            options.live_all = true;
        } else if (a == "--screenshots" && i + 1 < argc) {
            screenshots = QString::fromLocal8Bit(argv[++i]);
        } else {
            usage();
            return 2;
        }
    }

    camvoro::shell::SingleInstance instance;
    if (!instance.claim()) return 0;  // the running copy shows itself

    app.setStyleSheet(camvoro::shell::app_style_sheet());
    camvoro::ui::QtDialogService dialogs;
    camvoro::ui::StoreMessageBox boxes(dialogs);
    camvoro::store::CPData &data = camvoro::store::process_data();
    data.set_message_sink(&boxes);
    camvoro::store::CSettingsFile settings;

    camvoro::shell::CConfigDlg::set_page_factory(
        QStringLiteral("DevicesManager"),
        [](const camvoro::shell::PageContext &c, QWidget *parent) -> QWidget * {
            return new camvoro::search::CDeviceManagerUI(c.data, c.tree, c.dialogs, c.strip,
                                                         parent);
        });
    camvoro::shell::CConfigDlg::set_page_factory(
        QStringLiteral("ParamterManager"),
        [](const camvoro::shell::PageContext &c, QWidget *parent) -> QWidget * {
            return new camvoro::config::CParamtersmaUI(c.tree, c.log, c.strip, parent);
        });
    // SIGTERM and SIGINT close the main window as its close button does. One that comes while
    // the window is being built (a message box of the start-up) ends that box, and the program
    // ends before it starts; one during the login ends the login as a cancel would.
    camvoro::shell::MainFrame *frame_ptr = nullptr;
    bool quit_asked = false;
    camvoro::shell::QuitSignals quit_signals([&] {
        quit_asked = true;
        if (frame_ptr)
            frame_ptr->quit();
        else
            QCoreApplication::exit(0);
    });
    camvoro::shell::MainFrame frame(data, settings, dialogs, options);
    QObject::connect(&instance, &camvoro::shell::SingleInstance::show_requested, &frame,
                     &camvoro::shell::MainFrame::show_maximised);
    frame_ptr = &frame;
    if (quit_asked || !frame.start() || quit_asked) return 0;
    if (!screenshots.isEmpty()) {
        // Live pictures get a few seconds to come in first.
        camvoro::shell::start_screenshot_tour(frame, screenshots, options.live_all ? 5000 : 1500,
                                              [&frame](int written) {
                                                  std::printf("screenshots: %d written\n", written);
                                                  std::fflush(stdout);
                                                  frame.close(camvoro::ui::kCloseCancel);
                                              });
    }
    const int result = QApplication::exec();
    data.set_message_sink(nullptr);
    return result;
}
