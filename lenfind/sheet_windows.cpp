/*
 * Builds the three dialogs opened from a camera's row. Each dialog holds its own copy of the
 * IPCamera, so later list changes do not alter what it shows or targets. NetworkDialog turns its
 * fields into settings through check_net_settings and sends them through the controller.
 * UpgradeDialog runs upload_image on a worker thread and gets the progress and the result back on
 * the GUI thread through queued calls. After a successful send or upload, the camera is removed
 * from the list and comes back only when it answers a later search.
 */
#include "sheet_windows.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QVBoxLayout>

#include "app_controller.h"
#include "net_settings.h"
#include "search/message.h"
#include "texts.h"

namespace lenfind {

namespace search = camvoro::search;

namespace {

QString quad(const std::array<uint8_t, 4> &v) {
    return QString::fromStdString(search::dotted_quad(v));
}

QString address(uint32_t a) {
    return QString::fromStdString(search::dotted_address(a));
}

// The label is given as an English key and translated by text().
QPushButton *button(const char *key, QWidget *parent) {
    return new QPushButton(text(key), parent);
}

}  // namespace

BasicDialog::BasicDialog(const IPCamera &c, QWidget *parent) : QDialog(parent) {
    auto *form = new QFormLayout(this);
    currCameraID = new QLabel(QString::fromStdString(c.found.id), this);
    currCameraFWVer = new QLabel(quad(c.found.sysver), this);
    currCameraSWVer = new QLabel(quad(c.found.appver), this);
    for (QLabel *l : {currCameraID, currCameraFWVer, currCameraSWVer})
        l->setTextFormat(Qt::PlainText);
    form->addRow(text("Device ID"), currCameraID);
    form->addRow(text("System Firmware Version"), currCameraFWVer);
    form->addRow(text("Web UI Version"), currCameraSWVer);
    auto *ok = button("OK", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    form->addRow(ok);
}

NetworkDialog::NetworkDialog(AppController &controller, const IPCamera &c, QWidget *parent)
    : QDialog(parent), controller_(controller), camera_(c) {
    auto *form = new QFormLayout(this);
    currCameraDHCP = new QCheckBox(text("Obtain IP from DHCP server"), this);
    currCameraIP = new QLineEdit(this);
    currCameraMask = new QLineEdit(this);
    currCameraGateway = new QLineEdit(this);
    currCameraDNS = new QLineEdit(this);
    currCameraPort = new QLineEdit(this);
    currCameraUser = new QLineEdit(QStringLiteral("admin"), this);
    currCameraPass = new QLineEdit(this);
    currCameraPass->setEchoMode(QLineEdit::Password);
    form->addRow(currCameraDHCP);
    form->addRow(text("IP Address"), currCameraIP);
    form->addRow(text("Subnet Mask"), currCameraMask);
    form->addRow(text("Gateway"), currCameraGateway);
    form->addRow(text("DNS Server"), currCameraDNS);
    form->addRow(text("Http Port"), currCameraPort);
    form->addRow(text("User"), currCameraUser);
    form->addRow(text("Password"), currCameraPass);
    auto *buttons = new QHBoxLayout;
    auto *ok = button("OK", this);
    auto *cancel = button("Cancel", this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    form->addRow(buttons);
    connect(currCameraDHCP, &QCheckBox::toggled, this, &NetworkDialog::checkDHCP);
    connect(ok, &QPushButton::clicked, this, &NetworkDialog::basicOK);
    connect(cancel, &QPushButton::clicked, this, &NetworkDialog::basicCancel);
    // Runs once with the box unchecked, filling the address and port fields from the camera's
    // answer.
    checkDHCP();
}

void NetworkDialog::checkDHCP() {
    const bool dhcp = currCameraDHCP->isChecked();
    QLineEdit *fields[] = {currCameraIP, currCameraMask, currCameraGateway, currCameraDNS};
    const uint32_t values[] = {camera_.found.ip, camera_.found.mask, camera_.found.gateway,
                               camera_.found.dns};
    for (int i = 0; i < 4; ++i) {
        fields[i]->setEnabled(!dhcp);
        fields[i]->setText(dhcp ? QStringLiteral("0.0.0.0") : address(values[i]));
    }
    // The port is left untouched when DHCP is turned on, so a typed port survives the toggle.
    if (!dhcp) currCameraPort->setText(QString::number(camera_.found.port));
}

void NetworkDialog::basicOK() {
    NetSettingsInput in;
    in.dhcp = currCameraDHCP->isChecked();
    // The address and port fields are trimmed but the account fields are not, so spaces in a user
    // or password are kept.
    in.port = currCameraPort->text().trimmed().toStdString();
    in.ip = currCameraIP->text().trimmed().toStdString();
    in.mask = currCameraMask->text().trimmed().toStdString();
    in.gateway = currCameraGateway->text().trimmed().toStdString();
    in.dns = currCameraDNS->text().trimmed().toStdString();
    in.user = currCameraUser->text().toStdString();
    in.password = currCameraPass->text().toStdString();
    auto check = check_net_settings(in);
    if (check.error != NetSettingsError::none) {
        controller_.AfxMessageBox(net_settings_message(check.error));
        return;
    }
    // The check leaves the device ID empty; it is set here from the copied camera.
    check.settings.device_id = camera_.found.id;
    if (!controller_.send_request(search::setnet_request(check.settings))) {
        return;  // the controller has shown "Socket Error !"
    }
    // Started only after a successful send; a failed send returns before this and leaves the
    // dialog open.
    controller_.setnetSent_.start();
    if (controller_.cameras_.remove(camera_.found.id)) controller_.reload();
    done(1);
}

UpgradeDialog::UpgradeDialog(AppController &controller, const IPCamera &c, QWidget *parent)
    : QDialog(parent), controller_(controller), camera_(c) {
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    upgCameraUser = new QLineEdit(QStringLiteral("admin"), this);
    upgCameraPass = new QLineEdit(this);
    upgCameraPass->setEchoMode(QLineEdit::Password);
    form->addRow(text("User"), upgCameraUser);
    form->addRow(text("Password"), upgCameraPass);
    layout->addLayout(form);
    upgFirmwareBtn = button("Upgrade System Firmware", this);
    upgSoftwareBtn = button("Upgrade Web UI", this);
    upgCloseBtn = button("Close", this);
    upgProgress = new QProgressBar(this);
    upgProgress->setRange(0, 100);
    layout->addWidget(upgFirmwareBtn);
    layout->addWidget(upgSoftwareBtn);
    layout->addWidget(upgProgress);
    layout->addWidget(upgCloseBtn);
    connect(upgFirmwareBtn, &QPushButton::clicked, this, &UpgradeDialog::upgradeFirmware);
    connect(upgSoftwareBtn, &QPushButton::clicked, this, &UpgradeDialog::upgradeSoftware);
    connect(upgCloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Starts idle, with the controls enabled and the progress bar hidden.
    setEnableUpgrade(true);
}

UpgradeDialog::~UpgradeDialog() {
    // A std::thread still joinable when destroyed would call std::terminate, so a running upload
    // is waited for here.
    if (worker_.joinable()) worker_.join();
}

void UpgradeDialog::setEnableUpgrade(bool enable) {
    for (QWidget *w : std::initializer_list<QWidget *>{upgCameraUser, upgCameraPass, upgFirmwareBtn,
                                                       upgSoftwareBtn, upgCloseBtn})
        w->setEnabled(enable);
    upgProgress->setValue(0);
    // Resets the bar to 0 on both transitions and shows it only while the controls, Close
    // included, are disabled.
    upgProgress->setVisible(!enable);
}

void UpgradeDialog::reject() {
    // uploading() stays true until finish() joins the worker, so Escape and Close are ignored for
    // the whole upload.
    if (!uploading()) QDialog::reject();
}

void UpgradeDialog::start(ImageKind kind) {
    if (uploading()) return;
    UploadTarget target;
    target.user = search::cut_utf8(upgCameraUser->text().toStdString(), search::kAccountMax);
    target.password = search::cut_utf8(upgCameraPass->text().toStdString(), search::kAccountMax);
    // The account is cut to the limit before the empty test; an empty user stops here, before the
    // file chooser opens.
    if (target.user.empty()) {
        controller_.AfxMessageBox("Incorrect user or password !");
        return;
    }
    const QString file = controller_.env_.open_file(this);
    // An empty path means the chooser was cancelled, and nothing changes.
    if (file.isEmpty()) return;
    target.address = search::dotted_address(camera_.found.ip);
    target.port = camera_.found.port;
    setEnableUpgrade(false);
    const int timeout = controller_.env_.upload_timeout_ms;
    // The target, the path and the timeout are copied into the thread.
    worker_ = std::thread([this, kind, target, path = file.toStdString(), timeout] {
        const auto result = upload_image(
            kind, target, path,
            [this](int percent) {
                // Progress is posted to the progress bar with a queued call, because a widget may
                // only be changed from the GUI thread.
                QMetaObject::invokeMethod(
                    upgProgress, [this, percent] { upgProgress->setValue(percent); },
                    Qt::QueuedConnection);
            },
            timeout);
        // The result is copied into the queued call, so finish runs on the GUI thread once the
        // upload is over.
        QMetaObject::invokeMethod(
            this, [this, kind, result] { finish(kind, result); }, Qt::QueuedConnection);
    });
}

void UpgradeDialog::finish(ImageKind kind, const UploadResult &result) {
    // The worker posts this call as its last step, so the join only waits for the thread to
    // return.
    if (worker_.joinable()) worker_.join();
    controller_.AfxMessageBox(QString::fromStdString(outcome_message(result, kind)));
    emit uploadEnded(static_cast<int>(result.outcome));
    if (result.outcome == UploadOutcome::ok) {
        // On success the dialog closes with 1; any other outcome re-enables the controls for
        // another try.
        if (controller_.cameras_.remove(camera_.found.id)) controller_.reload();
        done(1);
        return;
    }
    setEnableUpgrade(true);
}

}  // namespace lenfind
