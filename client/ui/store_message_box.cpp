#include "ui/store_message_box.h"

namespace camvoro::ui {

void StoreMessageBox::show(const std::string &text, const std::string &caption) {
    // The store's texts carry the driver's messages, which are UTF-8 from the SQLite driver.
    dialogs_.message_box(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                         MessageButtons::Ok);
}

}  // namespace camvoro::ui
