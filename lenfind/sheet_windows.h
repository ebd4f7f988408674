// The sheet windows of a camera's row: basic properties, network configuration and upgrade.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <atomic>
#include <thread>

#include "ip_camera.h"
#include "upload.h"

namespace lenfind {

class AppController;

class BasicDialog : public QDialog {
    Q_OBJECT
  public:
    BasicDialog(const IPCamera &camera, QWidget *parent);
    QLabel *currCameraID, *currCameraFWVer, *currCameraSWVer;
};

class NetworkDialog : public QDialog {
    Q_OBJECT
  public:
    NetworkDialog(AppController &controller, const IPCamera &camera, QWidget *parent);

    void checkDHCP();
    // Checks the fields in order; the first failure is shown and the window stays open.
    // Otherwise sends the request and closes the window with 1.
    void basicOK();
    void basicCancel() { done(0); }

    QCheckBox *currCameraDHCP;
    QLineEdit *currCameraIP, *currCameraMask, *currCameraGateway, *currCameraDNS, *currCameraPort,
        *currCameraUser, *currCameraPass;

  private:
    AppController &controller_;
    IPCamera camera_;
};

class UpgradeDialog : public QDialog {
    Q_OBJECT
  public:
    UpgradeDialog(AppController &controller, const IPCamera &camera, QWidget *parent);
    ~UpgradeDialog() override;

    void upgradeFirmware() { start(ImageKind::firmware); }
    void upgradeSoftware() { start(ImageKind::web_ui); }
    void setEnableUpgrade(bool enable);
    bool uploading() const { return worker_.joinable(); }

    QLineEdit *upgCameraUser, *upgCameraPass;
    QPushButton *upgFirmwareBtn, *upgSoftwareBtn, *upgCloseBtn;
    QProgressBar *upgProgress;

  signals:
    void uploadEnded(int outcome);

  protected:
    void reject() override;  // no closing while an upload runs

  private:
    void start(ImageKind kind);
    void finish(ImageKind kind, const UploadResult &result);

    AppController &controller_;
    IPCamera camera_;
    std::thread worker_;
};

}  // namespace lenfind
