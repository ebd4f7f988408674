/*
 * Implements the click handling shared by the input dialogs and leaves the field rules to each
 * subclass's check().
 */
#include "shell/input_dialog.h"

#include <QDialog>
#include <QLabel>

#include "ui/controls.h"

namespace camvoro::shell {

InputDialog::InputDialog(QString skin_file, QString error_label, QWidget *parent)
    : ui::Window(std::move(skin_file), parent), error_label_(std::move(error_label)) {}

int InputDialog::result() const {
    // Gives 0 when the window has no widget; otherwise gives the close code the widget ended with.
    return widget() ? widget()->result() : 0;
}

void InputDialog::notify(const ui::Notification &n) {
    if (n.type != QLatin1String("click")) return;
    if (n.name == QLatin1String("cancle") || n.name == QLatin1String("closebtn")) {
        close(ui::kCloseCancel);
    } else if (n.name == QLatin1String("sure")) {
        QWidget *field = nullptr;
        // check() may set field; it stays null when no field should take the focus.
        const QString refused = check(field);
        if (refused.isEmpty()) {
            close(ui::kCloseOk);
            return;
        }
        ui::set_text(find<QLabel>(error_label_), refused);
        if (field) field->setFocus();
    }
}

}  // namespace camvoro::shell
