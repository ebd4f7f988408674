/*
 * Shows and edits a day plan as a row of quarter-hour cells. show_plan copies the plan's quarters
 * into cells_, and read_plan builds a new plan from them. The mouse handlers change cells only
 * through set_cell, which repaints that one cell and emits changed. A press stores the value to
 * paint in drag_value_ and the cell in last_cell_; each move paints that value from last_cell_ to
 * the new cell, and release ends the drag. Tooltips and the hour labels both use cell_label.
 */
#include "shell/div_box_slider.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace camvoro::shell {

namespace {
constexpr int kCells = recording::kQuarterHours;
constexpr QRgb kBorder = 0xff808080;
}  // namespace

CDivBoxSliderUI::CDivBoxSliderUI(QWidget *parent) : QWidget(parent) {
    // Six pixels per cell at least; 14 pixels of the height go to the hour labels under the cells
    // (see cell_rect).
    setMinimumSize(kCells * 6, 36);
    setMouseTracking(false);
}

void CDivBoxSliderUI::set_on_colour(QColor colour) {
    on_colour_ = colour;
    update();
}

QString CDivBoxSliderUI::cell_label(int cell) {
    // Four cells per hour: cell 37 gives 37 / 4 = 9 and (37 % 4) * 15 = 15, so "09:15".
    return QString::asprintf("%.2d:%.2d", cell / 4, (cell % 4) * 15);
}

void CDivBoxSliderUI::show_plan(const recording::DayPlan &plan) {
    for (int i = 0; i < kCells; ++i) cells_[static_cast<std::size_t>(i)] = plan.quarter(i);
    update();
}

recording::DayPlan CDivBoxSliderUI::read_plan() const {
    recording::DayPlan plan;
    for (int i = 0; i < kCells; ++i) plan.set_quarter(i, cells_[static_cast<std::size_t>(i)]);
    return plan;
}

bool CDivBoxSliderUI::cell_on(int cell) const {
    return cell >= 0 && cell < kCells && cells_[static_cast<std::size_t>(cell)];
}

QRect CDivBoxSliderUI::cell_rect(int cell) const {
    // Edges come from integer division, so the leftover pixels are spread over the row: with width
    // 200 and 96 cells, cell 0 spans 0..2, while cell 47 spans 97..100.
    const int left = cell * width() / kCells;
    const int right = (cell + 1) * width() / kCells;
    return QRect(left, 0, right - left, height() - 14);
}

int CDivBoxSliderUI::cell_at(QPoint p) const {
    if (p.x() < 0 || p.x() >= width() || p.y() < 0 || p.y() >= height()) return -1;
    // The inverse of cell_rect, and it covers the label band too. min keeps the right edge on the
    // last cell, and max(1, ...) avoids dividing by zero at width 0.
    return std::min(kCells - 1, p.x() * kCells / std::max(1, width()));
}

void CDivBoxSliderUI::set_cell(int cell, bool on) {
    // Out-of-range or unchanged cells are ignored, so changed fires only on a real change, and a
    // drag over cells that already hold the value emits nothing.
    if (cell < 0 || cell >= kCells || cells_[static_cast<std::size_t>(cell)] == on) return;
    cells_[static_cast<std::size_t>(cell)] = on;
    update(cell_rect(cell));
    emit changed();
}

void CDivBoxSliderUI::paintEvent(QPaintEvent *) {
    QPainter p(this);
    for (int i = 0; i < kCells; ++i) {
        // Shrunk by one pixel because drawRect with a one-pixel pen covers width + 1 pixels; this
        // keeps each outline inside its own cell.
        const QRect r = cell_rect(i).adjusted(0, 0, -1, -1);
        if (cells_[static_cast<std::size_t>(i)]) p.fillRect(r, on_colour_);
        p.setPen(QColor::fromRgba(kBorder));
        p.drawRect(r);
    }
    p.setPen(palette().color(QPalette::WindowText));
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    for (int hour = 0; hour < 24; hour += 2) {
        // A label every two hours, at the left edge of that hour's first cell, in the 13-pixel
        // band below the cells.
        const QRect r = cell_rect(hour * 4);
        p.drawText(QRect(r.left(), height() - 13, 40, 13), Qt::AlignLeft, cell_label(hour * 4));
    }
}

void CDivBoxSliderUI::mousePressEvent(QMouseEvent *e) {
    if (e->button() != Qt::LeftButton) return;
    const int cell = cell_at(e->position().toPoint());
    if (cell < 0) return;
    dragging_ = true;
    // The pressed cell is toggled, and the whole drag paints that same value rather than toggling
    // each cell it enters.
    drag_value_ = !cell_on(cell);
    last_cell_ = cell;
    set_cell(cell, drag_value_);
}

void CDivBoxSliderUI::mouseMoveEvent(QMouseEvent *e) {
    if (!dragging_) return;
    const int cell = cell_at(e->position().toPoint());
    if (cell < 0 || cell == last_cell_) return;
    // Every cell passed over is set, even when the mouse skips some between two events.
    const int step = cell > last_cell_ ? 1 : -1;
    // Example: from last cell 10 to cell 14 it sets 11, 12, 13 and 14; from 14 back to 11 it sets
    // 13, 12 and 11.
    for (int c = last_cell_ + step; c != cell + step; c += step) set_cell(c, drag_value_);
    last_cell_ = cell;
}

void CDivBoxSliderUI::mouseReleaseEvent(QMouseEvent *) {
    // After release, moves do nothing until the next press.
    dragging_ = false;
    last_cell_ = -1;
}

bool CDivBoxSliderUI::event(QEvent *e) {
    if (e->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(e);
        const int cell = cell_at(help->pos());
        if (cell >= 0)
            QToolTip::showText(help->globalPos(), cell_label(cell), this);
        else
            QToolTip::hideText();
        // The tooltip event is consumed in both cases; away from a cell any shown tip is hidden.
        return true;
    }
    return QWidget::event(e);
}

}  // namespace camvoro::shell
