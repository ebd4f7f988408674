// CDivBoxSliderUI: a row of 96 quarter-hour cells, each on (its on-colour) or off. A press on a
// cell toggles it; while the button is held, every cell the mouse enters is set the same way.
#pragma once

#include <QColor>
#include <QWidget>
#include <array>

#include "recording/day_plan.h"

namespace camvoro::shell {

class CDivBoxSliderUI final : public QWidget {
    Q_OBJECT
  public:
    explicit CDivBoxSliderUI(QWidget *parent = nullptr);

    void set_on_colour(QColor colour);
    // Cell 32k + n is on when bit n of mask k is set.
    void show_plan(const recording::DayPlan &plan);
    recording::DayPlan read_plan() const;
    bool cell_on(int cell) const;
    // The cell under a point of the widget, -1 outside.
    int cell_at(QPoint point) const;
    // "%.2d:%.2d", the cell's start.
    static QString cell_label(int cell);

  signals:
    void changed();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

  private:
    QRect cell_rect(int cell) const;
    void set_cell(int cell, bool on);

    QColor on_colour_{0xff, 0x00, 0x00};
    std::array<bool, recording::kQuarterHours> cells_{};
    bool dragging_ = false;
    bool drag_value_ = false;
    int last_cell_ = -1;
};

}  // namespace camvoro::shell
