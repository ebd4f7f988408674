/*
 * Two modal windows built from skin files. Each reacts only to click notifications, stores what
 * the user entered in its own fields, and closes with kCloseOk or kCloseCancel. Callers read
 * map_width, map_height, background or chosen only after show_modal returns kCloseOk, because the
 * fields may also hold refused or unset input. COpenpicdlg checks the typed size before it closes,
 * and CMapAdddevice is set up through build() so that its combo lists the hosts.
 */
#include "emap/map_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "emap/map_file.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace camvoro::emap {

COpenpicdlg::COpenpicdlg(ui::DialogService &dialogs, QWidget *parent)
    : ui::Window(QStringLiteral("openpic.xml"), parent), dialogs_(dialogs) {}

void COpenpicdlg::notify(const ui::Notification &n) {
    if (n.type != QLatin1String("click")) return;
    if (n.name == QLatin1String("openpicpath")) {
        const QString path = dialogs_.open_file(widget(), QStringLiteral("open file (.bmp)"),
                                                QStringLiteral("file bmp(*.bmp)"));
        // An empty path means the file dialog was left without a choice, so the field keeps its
        // text.
        if (!path.isEmpty()) ui::set_text(find(QStringLiteral("map_bkimage")), path);
    } else if (n.name == QLatin1String("map_sure")) {
        // Numbers as typed; text that is not a number counts as 0 and is refused below.
        width_ = ui::text(find(QStringLiteral("map_width"))).trimmed().toInt();
        height_ = ui::text(find(QStringLiteral("map_height"))).trimmed().toInt();
        background_ = ui::text(find(QStringLiteral("map_bkimage"))).trimmed();
        // Example: "9000" or "abc" (which reads as 0) is refused; the fields keep those values and
        // the window stays open.
        if (width_ < 1 || height_ < 1 || width_ > kMaxMapSide || height_ > kMaxMapSide) {
            ui::set_text(find(QStringLiteral("map_errs")),
                         QStringLiteral("Width and height must be 1 to %1 !").arg(kMaxMapSide));
            return;
        }
        close(ui::kCloseOk);
    } else if (n.name == QLatin1String("map_cancle") || n.name == QLatin1String("closebtn")) {
        close(ui::kCloseCancel);
    }
}

CMapAdddevice::CMapAdddevice(std::vector<std::string> hosts, QWidget *parent)
    : ui::Window(QStringLiteral("mapadddevice.xml"), parent), hosts_(std::move(hosts)) {}

bool CMapAdddevice::build() {
    if (!create()) return false;
    if (auto *combo = find<QComboBox>(QStringLiteral("m_comip"))) {
        for (const std::string &host : hosts_) combo->addItem(QString::fromStdString(host));
    }
    return true;
}

void CMapAdddevice::notify(const ui::Notification &n) {
    if (n.type != QLatin1String("click")) return;
    if (n.name == QLatin1String("sure")) {
        auto *combo = find<QComboBox>(QStringLiteral("m_comip"));
        // The index is -1 when the combo is missing or the host list was empty.
        if (!combo || combo->currentIndex() < 0) {
            ui::set_text(find(QStringLiteral("err_prompt")), QStringLiteral("No camera !"));
            return;
        }
        chosen_ = combo->currentText().toStdString();
        close(ui::kCloseOk);
    } else if (n.name == QLatin1String("cancle") || n.name == QLatin1String("closebtn")) {
        close(ui::kCloseCancel);
    }
}

}  // namespace camvoro::emap
