// The waiting window shown while the client starts: one progress text at a time, drawn in a
// rounded box with a thin red border.
#pragma once

#include <QStringList>
#include <QWidget>

#include "ui/window.h"

namespace camvoro::shell {

// The label "waittext": a rounded rectangle (corner 15) with a 1-pixel red border, filled with
// the colour 0x78/0x7C/0x00, and the text on one line 10 pixels in from the left edge.
class WaitText final : public QWidget {
    Q_OBJECT
  public:
    // Takes a font that has Chinese characters, the start-up texts being Chinese.
    explicit WaitText(QWidget *parent = nullptr);
    void set_text(const QString &text);
    QString text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QString text_;
};

class CWaitDlg final : public ui::Window {
    Q_OBJECT
  public:
    explicit CWaitDlg(QWidget *parent = nullptr);
    // Shows the window centred and returns once the display shows it (bounded wait): the
    // start-up runs on the UI thread and would otherwise be over before the window appears.
    void show_now();
    // Shows a start-up text and paints it at once.
    void show_text(const QString &text);
    QString current_text() const;
    // Every text shown so far, each marked "+" when the window was on the display while it was
    // shown, "-" otherwise.
    QStringList history() const { return history_; }

  private:
    QStringList history_;

  protected:
    QWidget *create_control(const QString &class_name, QWidget *parent) override;
};

}  // namespace camvoro::shell
