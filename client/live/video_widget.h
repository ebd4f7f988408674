#pragma once

#include <QWidget>

namespace camvoro::live {

class LiveRenderer;

// The live-view area on screen: paints what the renderer last presented. The renderer must
// outlive the widget.
class VideoWidget : public QWidget {
    Q_OBJECT
  public:
    explicit VideoWidget(LiveRenderer &renderer, QWidget *parent = nullptr);
    ~VideoWidget() override;

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    LiveRenderer &renderer_;
};

}  // namespace camvoro::live
