/*
 * Draws the start-up waiting window. CWaitDlg builds it from "wait.xml" and supplies WaitText for
 * controls of that class. show_now() and show_text() push the window and each new text onto the
 * display without returning to the event loop, and every text shown is also kept in history_.
 */
#include "shell/wait_dlg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace camvoro::shell {

namespace {

constexpr int kExposeWaitMs = 1000;

}  // namespace

WaitText::WaitText(QWidget *parent) : QWidget(parent) {
    // The families that support Simplified Chinese become the font's fallback list; when none is
    // found the default font stays.
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    if (!families.isEmpty()) {
        QFont f = font();
        f.setFamilies(families);
        setFont(f);
    }
}

void WaitText::set_text(const QString &text) {
    text_ = text;
    update();
}

void WaitText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half a pixel puts the 1-pixel antialiased border on pixel centres, so it is not
    // clipped at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(255, 0, 0), 1));
    p.setBrush(QColor(0x78, 0x7C, 0x00));
    p.drawRoundedRect(box, 15, 15);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect().adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               text_);
}

CWaitDlg::CWaitDlg(QWidget *parent) : ui::Window(QStringLiteral("wait.xml"), parent) {
    if (create()) {
        widget()->setObjectName(QStringLiteral("IPCAMINIT"));
        widget()->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
}

QWidget *CWaitDlg::create_control(const QString &class_name, QWidget *parent) {
    if (class_name == QLatin1String("WaitText")) return new WaitText(parent);
    return ui::Window::create_control(class_name, parent);
}

void CWaitDlg::show_now() {
    QDialog *w = widget();
    if (!w) return;
    centre();
    show();
    w->raise();
    // The display maps the window some time after it was asked to: wait for it.
    const QDeadlineTimer deadline(kExposeWaitMs);
    // Waits in slices of up to 20 ms for the native window to be exposed, for at most
    // kExposeWaitMs. User input is excluded, so no click is handled during start-up.
    while (!(w->windowHandle() && w->windowHandle()->isExposed()) && !deadline.hasExpired())
        QCoreApplication::processEvents(
            QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 20);
}

void CWaitDlg::show_text(const QString &text) {
    if (auto *label = find<WaitText>(QStringLiteral("waittext"))) {
        label->set_text(text);
        // repaint() paints at once, unlike update(), because the caller goes on using the UI
        // thread after this returns.
        label->repaint();
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const QDialog *w = widget();
    // Exposure is checked after events were processed, so the "+" or "-" records whether this text
    // could actually be seen.
    const bool on_display =
        w && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
    history_.append(QString(on_display ? QLatin1Char('+') : QLatin1Char('-')) + text);
}

QString CWaitDlg::current_text() const {
    auto *label = find<WaitText>(QStringLiteral("waittext"));
    return label ? label->text() : QString();
}

}  // namespace camvoro::shell
