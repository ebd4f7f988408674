/*
 * Shows "logout.xml" as a frameless, always-on-top dialog with the given title and message; a
 * click on "sure" closes it with kCloseOk, and one on "cancle" or "closebtn" closes it with
 * kCloseCancel.
 */
#include "shell/msg_box_dlg.h"

#include <QDialog>

#include "ui/controls.h"

namespace camvoro::shell {

CDlgMsgBox::CDlgMsgBox(const QString &title, const QString &message, QWidget *parent)
    : ui::Window(QStringLiteral("logout.xml"), parent) {
    // If the layout cannot be created, the constructor stops before touching widget().
    if (!create()) return;
    widget()->setObjectName(QStringLiteral("MsgBox"));
    widget()->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    if (QWidget *t = find(QStringLiteral("tilte"))) ui::set_text(t, title);
    if (QWidget *m = find(QStringLiteral("tipMsg"))) ui::set_text(m, message);
}

void CDlgMsgBox::notify(const ui::Notification &n) {
    // Notifications other than clicks are ignored.
    if (n.type != QLatin1String("click")) return;
    if (n.name == QLatin1String("sure"))
        close(ui::kCloseOk);
    else if (n.name == QLatin1String("cancle") || n.name == QLatin1String("closebtn"))
        close(ui::kCloseCancel);
}

}  // namespace camvoro::shell
