/*
 * The camera dialog for adding or changing a camera. build() fills the fields from initial_ and
 * the area list. description() reads them back over a copy of initial_. check() returns the first
 * refusal and points field at the widget to focus. In Change mode the area and channel count stay
 * as in initial_.
 */
#include "shell/add_device.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "shell/dialog_rows.h"
#include "store/statements.h"
#include "ui/controls.h"

namespace camvoro::shell {

namespace {

// Longest name accepted, in QString characters.
constexpr int kMaxCameraLength = 18;

bool blank(const QString &text) {
    return text.isEmpty() || text == QLatin1String(" ");
}

}  // namespace

CAddDevice::CAddDevice(store::CPData &data, CameraDescription camera, Mode mode, QWidget *parent)
    : InputDialog(QStringLiteral("AddDevice.xml"), QStringLiteral("err_prompt"), parent),
      data_(data),
      initial_(std::move(camera)),
      mode_(mode) {}

bool CAddDevice::build() {
    if (!create()) return false;
    widget()->setObjectName(QStringLiteral("AddDevice"));
    find<QLineEdit>("devic_name")->setText(QString::fromStdString(initial_.name));
    find<QLineEdit>("IP_name")->setText(QString::fromStdString(initial_.address));
    find<QLineEdit>("user_name")->setText(QString::fromStdString(initial_.user));
    find<QLineEdit>("pass_word")->setText(QString::fromStdString(initial_.password));
    find<QLineEdit>("ch_num")->setText(QString::fromStdString(initial_.channels));
    find<QLineEdit>("port")->setText(QString::number(initial_.port));
    auto *areas = find<QComboBox>("combo_area");
    areas->clear();
    for (const std::string &area : column_values(data_, store::sql::kQySelectAll, "qy"))
        areas->addItem(QString::fromStdString(area));
    // findText gives -1 when the area is not listed, leaving no selection. In Add mode check()
    // then refuses with "Area can not be empty !".
    areas->setCurrentIndex(areas->findText(QString::fromStdString(initial_.area)));
    if (mode_ == Mode::Change) {
        // Area and channel count belong to the camera for good.
        areas->setEnabled(false);
        find<QLineEdit>("ch_num")->setReadOnly(true);
    }
    return true;
}

CameraDescription CAddDevice::description() const {
    // Starting from a copy of initial_ keeps fields the dialog does not show.
    CameraDescription d = initial_;
    d.name = find<QLineEdit>("devic_name")->text().toStdString();
    d.address = find<QLineEdit>("IP_name")->text().toStdString();
    d.user = find<QLineEdit>("user_name")->text().toStdString();
    d.password = find<QLineEdit>("pass_word")->text().toStdString();
    // Non-numeric text reads as 0, and values are clamped: "70000" gives 65535 and "-5" gives 0.
    d.port = std::clamp(find<QLineEdit>("port")->text().trimmed().toInt(), 0, 65535);
    // In Change mode the disabled area box and read-only channel field are not read back.
    if (mode_ == Mode::Add) {
        d.channels = find<QLineEdit>("ch_num")->text().toStdString();
        d.area = find<QComboBox>("combo_area")->currentText().toStdString();
    }
    return d;
}

QString CAddDevice::check(QWidget *&field) const {
    auto *name_edit = find<QLineEdit>("devic_name");
    auto *address_edit = find<QLineEdit>("IP_name");
    const QString name = name_edit->text();
    const QString address = address_edit->text();
    field = name_edit;
    // The order of the checks is length, blank IP, duplicate name, empty name, then the Add-only
    // checks. The first failure wins.
    if (name.size() > kMaxCameraLength) return QStringLiteral("Camera length can't more than 18 !");
    if (blank(address)) {
        field = address_edit;
        return QStringLiteral("IP can not be empty !");
    }
    // A changed camera keeps a name of its own too: the name is the key of its row.
    const bool renamed = mode_ == Mode::Add || name.toStdString() != initial_.name;
    // A changed camera keeping its own name skips the scan, since its own row would match.
    if (renamed) {
        for (const std::string &camera :
             column_values(data_, store::sql::kDeviceSelectAll, "devicename")) {
            if (QString::fromStdString(camera) == name)
                return QStringLiteral("Camera is existing !");
        }
    }
    if (name.isEmpty()) return QStringLiteral("Camera can not be empty !");
    // Change mode skips the IP format and area checks.
    if (mode_ == Mode::Change) return {};
    // Only the presence of a dot is checked, so "cam.local" passes.
    if (!address.contains(QLatin1Char('.'))) {
        field = address_edit;
        return QStringLiteral("The IP format is wrong!");
    }
    auto *areas = find<QComboBox>("combo_area");
    // Refused when no area is selected or the selected text is empty.
    if (areas->currentIndex() < 0 || areas->currentText().isEmpty()) {
        field = areas;
        return QStringLiteral("Area can not be empty !");
    }
    return {};
}

}  // namespace camvoro::shell
