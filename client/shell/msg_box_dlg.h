// The question box: a title, a message, OK ("sure", result 1) and Cancel ("cancle" or the close
// button, result 2).
#pragma once

#include "ui/window.h"

namespace camvoro::shell {

class CDlgMsgBox final : public ui::Window {
    Q_OBJECT
  public:
    CDlgMsgBox(const QString &title, const QString &message, QWidget *parent = nullptr);

  protected:
    void notify(const ui::Notification &n) override;
};

}  // namespace camvoro::shell
