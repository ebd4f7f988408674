#pragma once

// The store's message boxes ("connet err!...", "Execute err!...") shown through the dialog
// service: plain boxes with an OK button, owned by no window.

#include "store/message_sink.h"
#include "ui/dialogs.h"

namespace camvoro::ui {

// The shell installs one with CPData::set_message_sink; it must outlive the database connection.
class StoreMessageBox : public store::MessageSink {
  public:
    explicit StoreMessageBox(DialogService &dialogs) : dialogs_(dialogs) {}
    void show(const std::string &text, const std::string &caption) override;

  private:
    DialogService &dialogs_;
};

}  // namespace camvoro::ui
