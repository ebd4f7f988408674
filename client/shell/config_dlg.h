// The management window of the Settings tab: six pages on one tab layout ("DeviceSwitch"),
// chosen by the options on its left.
#pragma once

#include <functional>
#include <memory>

#include "ui/window.h"

namespace camvoro::store {
class CPData;
}
namespace camvoro::ui {
class DialogService;
}
namespace camvoro::live {
class LogWriter;
}

namespace camvoro::shell {

class COtherMa;
class CRecordMaUI;
class CUserma;
struct RecordingServices;
class DeviceTree;
class StripNotifier;

// Puts a skin window inside `host` as an ordinary child widget. False when it cannot be built.
bool embed_window(ui::Window &window, QWidget *host);

// What a page built by another module gets to work with.
struct PageContext {
    store::CPData &data;
    DeviceTree &tree;
    ui::DialogService &dialogs;
    StripNotifier &strip;
    live::LogWriter *log = nullptr;  // the event log; null when there is none
};
using PageFactory = std::function<QWidget *(const PageContext &context, QWidget *parent)>;

class CConfigDlg final : public ui::Window {
    Q_OBJECT
  public:
    // Builds the skin element `class_name` with the factory from now on (the program registers
    // the pages of modules that depend on the shell, such as the device search panel).
    static void set_page_factory(const QString &class_name, PageFactory factory);

    CConfigDlg(store::CPData &data, DeviceTree &tree, ui::DialogService &dialogs,
               StripNotifier &strip, std::function<void(const QString &)> picture_path_changed,
               QWidget *parent = nullptr);
    ~CConfigDlg() override;

    // The recorder's services for the record management page; set before the window is built
    // (without them the page is not offered).
    void set_recording(const RecordingServices *services) { recording_ = services; }

    // Where pages built later write their event-log lines (before the window is created).
    void set_log_writer(live::LogWriter *log) { log_ = log; }

    // The daily log archive, once per start (the other-settings page runs it).
    void archive_log();

    // The page shown now (the option's user data).
    int page() const;
    void choose_page(int index);

  protected:
    QWidget *create_control(const QString &class_name, QWidget *parent) override;
    void notify(const ui::Notification &n) override;

  private:
    QWidget *named_page(const QString &title, QWidget *parent);

    store::CPData &data_;
    DeviceTree &tree_;
    ui::DialogService &dialogs_;
    StripNotifier &strip_;
    std::function<void(const QString &)> picture_path_changed_;
    live::LogWriter *log_ = nullptr;
    std::unique_ptr<COtherMa> other_;
    std::unique_ptr<CUserma> users_;
    const RecordingServices *recording_ = nullptr;
    std::unique_ptr<CRecordMaUI> records_;
};

}  // namespace camvoro::shell
