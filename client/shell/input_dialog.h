// The modal input dialogs of the device tree (area, camera, group): "sure" checks the fields and
// closes with 1 when they pass, or shows the refusal in the dialog's error label and gives the
// refused field the focus; "cancle" and "closebtn" close with 2. Nothing is stored here.
#pragma once

#include <QString>

#include "ui/window.h"

namespace camvoro::shell {

class InputDialog : public ui::Window {
    Q_OBJECT
  public:
    int result() const;

  protected:
    InputDialog(QString skin_file, QString error_label, QWidget *parent);

    // The refusal of the fields as they stand, and the field to focus; empty when they pass.
    virtual QString check(QWidget *&field) const = 0;
    void notify(const ui::Notification &n) override;

  private:
    const QString error_label_;
};

}  // namespace camvoro::shell
