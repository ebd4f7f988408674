/*
 * Shows the live grid in a VideoWidget and passes left-button mouse input to the ScreenLayout in
 * live-view area coordinates, mapped by to_area. Full screen saves the normal geometry, emits
 * full_screen_changed, and then covers the area. restore_screen puts the saved geometry back, and
 * so does Escape while full screen. The renderer supplies the area size and the layout decides
 * what press, release and double click do.
 */
#include "live/video_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "live/live_renderer.h"
#include "live/screen_layout.h"

namespace camvoro::live {

VideoWindow::VideoWindow(LiveRenderer &renderer, ScreenLayout &layout, QWidget *parent)
    : VideoWidget(renderer, parent), renderer_(renderer), layout_(layout) {
    setObjectName(QStringLiteral("DAZovWnd"));
    setFocusPolicy(Qt::StrongFocus);
}

VideoWindow::~VideoWindow() = default;

QPoint VideoWindow::to_area(QPoint p) const {
    // A zero-sized widget counts as 1 pixel, so the division in scale never divides by zero.
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    // Floor division, so that points left of or above the window stay outside the area.
    const auto scale = [](int v, int to, int from) {
        const long long n = static_cast<long long>(v) * to;
        // Product in 64 bits so large coordinates times area size cannot overflow. Example: v=-1,
        // to=1000, from=960 gives n=-1000 and (-1000-959)/960 = -2, the floor of -1.04. Plain
        // n/from would give -1.
        return static_cast<int>(n >= 0 ? n / from : (n - from + 1) / from);
    };
    return {scale(p.x(), renderer_.width(), w), scale(p.y(), renderer_.height(), h)};
}

void VideoWindow::full_screen() {
    // A second call would overwrite normal_geometry_ with the full-screen geometry.
    if (full_screen_) return;
    full_screen_ = true;
    normal_geometry_ = geometry();
    // The signal goes out before the geometry changes, so the main window's panel changes come
    // first.
    emit full_screen_changed(true);
    setGeometry(0, 0, renderer_.width(), renderer_.height());
    raise();
    setFocus(Qt::OtherFocusReason);
    layout_.redraw();
}

void VideoWindow::restore_screen() {
    if (!full_screen_) return;
    full_screen_ = false;
    setGeometry(normal_geometry_);
    emit full_screen_changed(false);
}

void VideoWindow::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    layout_.press(to_area(event->position().toPoint()));
    if (layout_.dragging()) setCursor(Qt::CrossCursor);
}

void VideoWindow::mouseMoveEvent(QMouseEvent *event) {
    // The cursor follows the layout's drag state. Accepting the event keeps moves from reaching
    // the parent.
    if (layout_.dragging()) setCursor(Qt::CrossCursor);
    event->accept();
}

void VideoWindow::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    // The cursor is reset before the layout handles the release.
    unsetCursor();
    layout_.release(to_area(event->position().toPoint()));
}

void VideoWindow::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    unsetCursor();
    layout_.double_click(to_area(event->position().toPoint()));
}

void VideoWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && full_screen_) {
        restore_screen();
        return;
    }
    // Other keys, and Escape when not full screen, get the base widget's handling.
    VideoWidget::keyPressEvent(event);
}

}  // namespace camvoro::live
