#include "shell/error_dlg.h"

#include <QDialog>
#include <QLabel>

#include "ui/controls.h"

namespace camvoro::shell {

namespace {
constexpr int kGrowMs = 20;
constexpr int kShrinkMs = 2000;
constexpr int kWidth = 300;
constexpr int kBottom = 40;  // above the status line
constexpr int kGrowBy = 5;
constexpr int kFullHeight = 80;  // growing stops once the height passes this
constexpr int kShrinkBy = 10;
}  // namespace

CErrorDlg::CErrorDlg(QWidget *owner)
    : ui::Window(QStringLiteral("errdlg.xml"), owner), owner_(owner) {
    if (create()) {
        // Clicks go through to the controls below: the strip never stands in the user's way.
        widget()->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                 Qt::WindowTransparentForInput);
        widget()->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget()->setAttribute(Qt::WA_ShowWithoutActivating);
        widget()->setMinimumHeight(0);
    }
}

QString CErrorDlg::line(int i) const {
    static const char *names[] = {"errtext", "errtext2", "errtext3"};
    if (i < 0 || i > 2) return {};
    auto *label = find<QLabel>(QString::fromLatin1(names[i]));
    return label ? label->text() : QString();
}

void CErrorDlg::notify_strip(const QString &text, const QString &text2, const QString &text3) {
    if (!widget()) return;
    const QString lines[] = {text, text2, text3};
    static const char *names[] = {"errtext", "errtext2", "errtext3"};
    for (int i = 0; i < 3; ++i) {
        if (auto *label = find<QLabel>(QString::fromLatin1(names[i]))) {
            label->setText(lines[i]);
            label->setVisible(!lines[i].isEmpty());  // an empty line takes no room
        }
    }
    kill_timer(widget(), kShrinkTimer);
    phase_ = Phase::growing;
    set_timer(widget(), kGrowTimer, kGrowMs);
}

// Centred near the bottom of the main window, over the event list rather than over the
// search, filter and tab controls at the top of the pages; it grows upwards.
void CErrorDlg::place() {
    QWidget *w = widget();
    if (!w) return;
    const QRect area = owner_ ? owner_->geometry() : QRect(0, 0, 1366, 768);
    const int height = height_ > 0 ? height_ : 1;
    w->setGeometry(area.x() + area.width() / 2 - kWidth / 2, area.bottom() - kBottom - height,
                   kWidth, height);
    w->setVisible(height_ > 0);
}

void CErrorDlg::grow_step() {
    height_ += kGrowBy;
    place();
    if (height_ > kFullHeight) {
        kill_timer(widget(), kGrowTimer);
        phase_ = Phase::shown;
        set_timer(widget(), kShrinkTimer, kShrinkMs);
    }
}

void CErrorDlg::shrink_step() {
    height_ -= kShrinkBy;
    if (height_ <= 0) {
        height_ = 0;
        kill_timer(widget(), kShrinkTimer);
        phase_ = Phase::idle;
    }
    place();
}

void CErrorDlg::on_timer(QWidget *, int id) {
    if (id == kGrowTimer)
        grow_step();
    else if (id == kShrinkTimer)
        shrink_step();
}

}  // namespace camvoro::shell
