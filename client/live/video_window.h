#pragma once

#include <QRect>

#include "live/video_widget.h"

namespace camvoro::live {

class ScreenLayout;

// The video screen (window class "DAZovWnd"): paints the live grid and turns mouse input into
// layout operations. Points are mapped from the widget's size to the live-view area, so the
// layout sees the same coordinates whatever size the window is shown at. Escape, or
// restore_screen(), ends full screen. The renderer and the layout must outlive the window.
class VideoWindow : public VideoWidget {
    Q_OBJECT
  public:
    VideoWindow(LiveRenderer &renderer, ScreenLayout &layout, QWidget *parent = nullptr);
    ~VideoWindow() override;

    // "fullscreen": remembers the window's place, covers the live-view area from (0, 0) and
    // takes the keyboard focus. The main window hides its side panels on full_screen_changed.
    // While full screen the window's geometry is set by hand; a parent layout must leave it be.
    void full_screen();
    // Back to the remembered place; nothing when not full screen.
    void restore_screen();
    bool is_full_screen() const { return full_screen_; }

    // A widget point in live-view area coordinates.
    QPoint to_area(QPoint widget_point) const;

  signals:
    void full_screen_changed(bool on);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

  private:
    LiveRenderer &renderer_;
    ScreenLayout &layout_;
    bool full_screen_ = false;
    QRect normal_geometry_;
};

}  // namespace camvoro::live
