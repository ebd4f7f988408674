/*
 * Keeps one widget registered with the renderer: it attaches on construction and detaches on
 * destruction. Each paint hands the whole widget rectangle to the renderer's last presented
 * picture.
 */
#include "live/video_widget.h"

#include <QPainter>

#include "live/live_renderer.h"

namespace camvoro::live {

VideoWidget::VideoWidget(LiveRenderer &renderer, QWidget *parent)
    : QWidget(parent), renderer_(renderer) {
    // Qt skips erasing the background before each paint, since paint_present is given the full
    // rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    renderer_.attach(this);
}

VideoWidget::~VideoWidget() {
    renderer_.detach(this);
}

void VideoWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    renderer_.paint_present(painter, rect());
}

}  // namespace camvoro::live
