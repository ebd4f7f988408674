// Lenfind's one window and everything behind it: the search cycle on a one-second timer, the
// camera table, the row actions and their windows.
#pragma once

#include <netinet/in.h>

#include <QAbstractTableModel>
#include <QDialog>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "custom_table_view.h"
#include "ip_camera.h"
#include "search/udp.h"
#include "udp_server.h"
#include "upload.h"

namespace lenfind {

class CameraModel;
class NetworkDialog;
class UpgradeDialog;

// What the controller takes from the system; tests replace the parts that would reach out.
struct Environment {
    uint16_t port = camvoro::search::kSearchPort;
    // Requests go here instead of by broadcast (tests; cameras behind a router).
    std::optional<sockaddr_in> unicast_to;
    std::function<std::vector<camvoro::search::Interface>()> interfaces =
        camvoro::search::list_interfaces;
    // Shows a message (plain text, never rich text).
    std::function<void(const QString &)> alert;
    std::function<bool(const QUrl &)> open_url;
    // Runs a command and waits for it; returns its exit code (-1 when it could not start).
    std::function<int(const QString &program, const QStringList &arguments)> run_command;
    QString arp_program = QStringLiteral("pkexec");
    QStringList arp_arguments = {QStringLiteral("ip"), QStringLiteral("-4"),
                                 QStringLiteral("neigh"), QStringLiteral("flush"),
                                 QStringLiteral("all")};
    // Asks for an image file; an empty text when cancelled.
    std::function<QString(QWidget *parent)> open_file;
    // Runs a window modally and returns its result (tests drive the window instead).
    std::function<int(QDialog &)> run_modal;
    int upload_timeout_ms = 60000;
    // The diagnostic lines of the search cycle (to standard error, where the desktop session's
    // journal keeps them).
    std::function<void(const std::string &)> log;
};

class AppController : public QObject {
    Q_OBJECT
  public:
    explicit AppController(Environment environment = {});
    ~AppController() override;

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    void refreshList();
    void searchRequestTimer();
    void searchRequest();
    void processData(const uint8_t *datagram, size_t size, const sockaddr_in &from);

    void doubleClickCamera(int row);
    void showBasicInfo(int row);
    // 1 when new settings were sent.
    int showNetworkConfiguration(int row);
    void showUpgradeWindow(int row);
    bool isCameraUpgradable(int row) const;
    void flushArp();
    void AfxMessageBox(const QString &english_or_camera_text);

    QMainWindow &mainWindow() { return *mainWindow_; }
    CustomTableView &cameraList() { return *cameraList_; }
    const CameraList &cameras() const { return cameras_; }
    bool listening() const { return listening_; }

    // Modal windows open now (the timer and the socket wait while one is).
    int modal_depth() const { return modal_depth_; }

  private:
    friend class NetworkDialog;
    friend class UpgradeDialog;
    int run_modal(QDialog &dialog);
    void socket_failed(int error);
    void socket_ok() { socket_alerted_ = false; }
    bool send_request(const std::vector<uint8_t> &message);
    void reload();
    QString title_for(const IPCamera &camera, const char *window) const;

    Environment env_;
    std::unique_ptr<QMainWindow> mainWindow_;
    CustomTableView *cameraList_ = nullptr;
    CameraModel *model_ = nullptr;
    QTimer timer_;
    long lastUpdateTime_ = -1;  // monotonic seconds of the last search request; -1: none yet
    int requests_ = 0;          // search requests sent, for the diagnostic lines
    QElapsedTimer setnetSent_;  // our last network-settings request
    std::vector<camvoro::search::Interface> ipTables_;
    CameraList cameras_;
    UDPServer server_;
    bool listening_ = false;
    bool socket_alerted_ = false;  // one alert per failing spell
    int modal_depth_ = 0;
};

}  // namespace lenfind
