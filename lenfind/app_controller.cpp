/*
 * Runs Lenfind's window and its search cycle. The constructor fills any empty Environment hook
 * with a system default, builds the window, table view and model over cameras_, and wires the
 * view's signals to the row actions. applicationDidFinishLaunching opens the search socket, whose
 * datagrams go through processData into cameras_; it then sends the first request and starts the
 * one-second timer that repeats it. Every row window goes through run_modal, which pauses the
 * socket and the timer while the window is open.
 */
#include "app_controller.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <cstdio>
#include <ctime>

#include "camera_model.h"
#include "search/message.h"
#include "sheet_windows.h"
#include "texts.h"

namespace lenfind {

namespace search = camvoro::search;

namespace {

// Only hooks the caller left empty get a default, so a test's replacement is always kept.
void fill_defaults(Environment &env) {
    if (!env.alert)
        env.alert = [](const QString &message) {
            QMessageBox box(QMessageBox::NoIcon, text("Lenfind"), message, QMessageBox::Ok);
            // Plain text keeps a message that carries camera text from being read as markup.
            box.setTextFormat(Qt::PlainText);
            box.exec();
        };
    if (!env.open_url)
        env.open_url = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!env.run_command)
        env.run_command = [](const QString &program, const QStringList &arguments) {
            QProcess p;
            p.start(program, arguments);
            // A program that has not started within ten seconds counts as not started.
            if (!p.waitForStarted(10000)) return -1;
            p.waitForFinished(-1);  // polkit asks for the password meanwhile
            // A crash or kill also gives -1, so the caller cannot tell it apart from a failed
            // start.
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
    if (!env.open_file)
        env.open_file = [](QWidget *parent) {
            // The filter offers .bin files first, then all files.
            return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                QStringLiteral("bin (*.bin);;* (*)"));
        };
    if (!env.run_modal) env.run_modal = [](QDialog &d) { return d.exec(); };
    if (!env.log)
        env.log = [](const std::string &line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

// Seconds on a clock that no change of the system time moves.
long monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec);
}

}  // namespace

AppController::AppController(Environment environment) : env_(std::move(environment)) {
    // Defaults come first: cameras_.log copies env_.log on the next line and must never be an
    // empty function.
    fill_defaults(env_);
    cameras_.log = env_.log;
    mainWindow_ = std::make_unique<QMainWindow>();
    mainWindow_->setWindowTitle(text("Lenfind"));
    // The view is a child of the window and the model a child of the view, so both are deleted
    // with mainWindow_.
    cameraList_ = new CustomTableView(mainWindow_.get());
    model_ = new CameraModel(cameras_, cameraList_);
    cameraList_->setModel(model_);
    mainWindow_->setCentralWidget(cameraList_);
    mainWindow_->resize(560, 320);
    // The view asks the controller, row by row, whether to enable its upgrade entry.
    cameraList_->isCameraUpgradable = [this](int row) { return isCameraUpgradable(row); };
    connect(cameraList_, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { doubleClickCamera(i.row()); });
    connect(cameraList_, &CustomTableView::showBasicProperties, this,
            &AppController::showBasicInfo);
    connect(cameraList_, &CustomTableView::showNetworkConfigurations, this,
            [this](int row) { showNetworkConfiguration(row); });
    connect(cameraList_, &CustomTableView::upgradeFirmware, this,
            &AppController::showUpgradeWindow);
    connect(cameraList_, &CustomTableView::updateList, this, &AppController::refreshList);
    connect(cameraList_, &CustomTableView::flushArp, this, &AppController::flushArp);
    connect(cameraList_, &CustomTableView::about, this, [this] {
        QMessageBox::about(mainWindow_.get(), text("About Lenfind"),
                           text("Lenfind Version") + QStringLiteral(" 1.0"));
    });
    // Connected here but started only once the socket listens.
    connect(&timer_, &QTimer::timeout, this, &AppController::searchRequestTimer);
}

AppController::~AppController() {
    // Stops the timer and socket even if the caller never did; a second call logs nothing because
    // listening_ is already false.
    applicationWillTerminate();
}

void AppController::applicationDidFinishLaunching() {
    // Any datagram that arrives clears the socket alert before it is read.
    listening_ = server_.init(
        env_.port,
        [this](const uint8_t *d, size_t n, const sockaddr_in &from) {
            socket_ok();
            processData(d, n, from);
        },
        [this](int error) { socket_failed(error); });
    if (!listening_) {
        // Someone holds the search port without sharing it: say so rather than list nothing.
        AfxMessageBox(server_.error() == EADDRINUSE
                          ? "The search port 10000 is taken by another program !"
                          : "Socket Error !");
        // Without a socket, no request is sent and the timer never starts.
        return;
    }
    refreshList();
    timer_.start(1000);
}

void AppController::applicationWillTerminate() {
    if (listening_) env_.log("Lenfind is closing");
    timer_.stop();
    server_.stop();
    listening_ = false;
}

void AppController::refreshList() {
    // Interfaces are read again on each refresh; the timer's searches reuse the last list.
    ipTables_ = env_.interfaces();
    searchRequest();
}

void AppController::searchRequestTimer() {
    // No search while a window is open.
    if (modal_depth_ > 0) return;
    const long now = monotonic_seconds();
    const std::string times = std::to_string(now) + ", " + std::to_string(lastUpdateTime_);
    env_.log("Timer Event: " + times);
    // With the last request at 100, a tick at 103 searches (3 > 2) and one at 102 does not, so
    // searches come about every three seconds.
    if (lastUpdateTime_ < 0 || now - lastUpdateTime_ > 2) {
        env_.log("Timer Event OK: " + times);
        searchRequest();
    }
}

bool AppController::send_request(const std::vector<uint8_t> &message) {
    auto &s = server_.getSocket();
    // When unicast_to is set, the broadcast is skipped; a broadcast counts as sent when it reaches
    // more than zero.
    const bool sent = env_.unicast_to
                          ? s.send_to(message, *env_.unicast_to)
                          : s.send_broadcast(message, ipTables_, search::kSearchPort) > 0;
    // Success clears the alert flag, so the next failure alerts again.
    if (sent)
        socket_ok();
    else
        socket_failed(s.error());
    return sent;
}

void AppController::searchRequest() {
    if (!listening_) return;
    // Stamped before sending, so a failed send also holds the timer off for two seconds.
    lastUpdateTime_ = monotonic_seconds();
    env_.log("Search Request " + std::to_string(++requests_));
    if (!send_request(search::search_request())) return;
    // The table is reset only when begin_cycle returns true.
    if (cameras_.begin_cycle()) reload();
}

void AppController::processData(const uint8_t *datagram, size_t size, const sockaddr_in &) {
    // A datagram that cannot be read is dropped; the sender's address is not used.
    const auto answer = search::read_answer(datagram, size);
    if (!answer) return;
    if (answer->command == search::MOIP_SEARCH_RESP) {
        if (cameras_.take_answer(answer->camera, ipTables_)) reload();
    } else if (answer->command == search::MOIP_SETNET_RESP) {
        // Only an answer shortly after our own request is ours to report.
        if (setnetSent_.isValid() && setnetSent_.elapsed() < 5000 && answer->result != 0) {
            // Invalidated so that a repeated answer alerts only once.
            setnetSent_.invalidate();
            AfxMessageBox("Incorrect user or password !");
        }
    }
}

void AppController::reload() {
    model_->reload();
}

void AppController::doubleClickCamera(int row) {
    const IPCamera *c = cameras_.at(row);
    // A row no longer in the list gives null and nothing happens.
    if (!c) return;
    switch (row_action(*c)) {
        case RowAction::open_browser:
            if (!env_.open_url(QUrl(QString::fromStdString(camera_url(c->found)))))
                AfxMessageBox("Cannot open the browser !");
            break;
        case RowAction::upgrade:
            showUpgradeWindow(row);
            break;
        case RowAction::network_settings:
            // After new settings were sent, a search goes out at once instead of waiting for the
            // timer.
            if (showNetworkConfiguration(row) == 1) searchRequest();
            break;
    }
}

bool AppController::isCameraUpgradable(int row) const {
    const IPCamera *c = cameras_.at(row);
    // Only a camera on the same subnet can be upgraded.
    return c && c->same_subnet;
}

void AppController::flushArp() {
    const int status = env_.run_command(env_.arp_program, env_.arp_arguments);
    std::fprintf(stderr, "Exe status: %d\n", status);
    // A nonzero exit code, or -1 when the program did not run, gives the alert.
    if (status != 0) AfxMessageBox("Cannot flush the ARP cache !");
}

void AppController::AfxMessageBox(const QString &message) {
    // The message goes through text() before it is shown.
    env_.alert(text(message.toStdString()));
}

void AppController::socket_failed(int) {
    // A run of failures alerts once, until socket_ok clears the flag.
    if (socket_alerted_) return;
    socket_alerted_ = true;
    AfxMessageBox("Socket Error !");
}

int AppController::run_modal(QDialog &dialog) {
    // Depth and pause are set before the window opens and undone after it closes; nested windows
    // add up in the depth.
    ++modal_depth_;
    server_.set_paused(true);
    const int result = env_.run_modal(dialog);
    server_.set_paused(false);
    --modal_depth_;
    return result;
}

QString AppController::title_for(const IPCamera &c, const char *window) const {
    // A camera with no alias is titled "Anonymous".
    const QString alias = c.alias.empty() ? text("Anonymous") : QString::fromStdString(c.alias);
    return alias + QLatin1Char(' ') + text(window);
}

}  // namespace lenfind

namespace lenfind {

void AppController::showBasicInfo(int row) {
    const IPCamera *c = cameras_.at(row);
    if (!c) return;
    // The window lives on the stack and is gone when the method returns.
    BasicDialog d(*c, mainWindow_.get());
    d.setWindowTitle(title_for(*c, "Basic Properties"));
    run_modal(d);
}

int AppController::showNetworkConfiguration(int row) {
    const IPCamera *c = cameras_.at(row);
    if (!c) return 0;
    NetworkDialog d(*this, *c, mainWindow_.get());
    d.setWindowTitle(title_for(*c, "Network Configuration"));
    // Only a result of exactly 1 counts as settings sent.
    return run_modal(d) == 1 ? 1 : 0;
}

void AppController::showUpgradeWindow(int row) {
    const IPCamera *c = cameras_.at(row);
    if (!c) return;
    UpgradeDialog d(*this, *c, mainWindow_.get());
    d.setWindowTitle(title_for(*c, "Upgrade Firmware"));
    run_modal(d);
}

}  // namespace lenfind
