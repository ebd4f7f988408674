// The notification strip: short messages of every window slide down from the top of the main
// window, stay a moment, and shrink away.
#pragma once

#include <QPointer>
#include <QWidget>

#include "shell/strip_notifier.h"
#include "ui/window.h"

namespace camvoro::shell {

class CErrorDlg final : public ui::Window, public StripNotifier {
    Q_OBJECT
  public:
    // The strip is placed over `owner` (the main window).
    explicit CErrorDlg(QWidget *owner);

    // Sets the three lines (missing ones empty) and starts the animation. UI thread.
    void notify_strip(const QString &text, const QString &text2 = {},
                      const QString &text3 = {}) override;

    // True while no animation runs: the main window waits for this before it closes.
    bool ready_to_close() const { return phase_ == Phase::idle; }
    int strip_height() const { return height_; }
    QString line(int i) const;

    // One animation step of each timer (the timers call these).
    void grow_step();
    void shrink_step();

  protected:
    void on_timer(QWidget *control, int id) override;

  private:
    enum class Phase { idle, growing, shown };
    static constexpr int kGrowTimer = 1;
    static constexpr int kShrinkTimer = 2;

    void place();

    QPointer<QWidget> owner_;
    Phase phase_ = Phase::idle;
    int height_ = 0;
};

}  // namespace camvoro::shell
