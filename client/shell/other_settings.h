// COtherMa: the other-settings page ("OtherMa.xml") of the management window: the log folder,
// the history length of the log and the picture folder. Its start archives old log rows (once
// per run of the program).
#pragma once

#include <QString>
#include <functional>

#include "ui/window.h"

namespace camvoro::store {
class CPData;
}
namespace camvoro::ui {
class DialogService;
}

namespace camvoro::shell {

class StripNotifier;

inline constexpr char kChoosePathTitle[] = "Please choose the path";

class COtherMa : public ui::Window {
    Q_OBJECT
  public:
    using PicturePathChanged = std::function<void(const QString &)>;

    // picture_path_changed: tells the shell its new picture folder.
    COtherMa(store::CPData &data, ui::DialogService &dialogs, StripNotifier &strip,
             PicturePathChanged picture_path_changed = {}, QWidget *parent = nullptr);

    // "other_path" and "pic_path": choose a folder with the folder browser and store it.
    void choose_log_folder();
    void choose_picture_folder();

    // Seconds of the chosen history length.
    std::time_t history_seconds() const;

    // Runs the archive of old log rows unless it already ran in this process. True when it ran.
    bool archive_once();

  protected:
    void notify(const ui::Notification &n) override;

  private:
    void init();
    void read_paths();

    store::CPData &data_;
    ui::DialogService &dialogs_;
    StripNotifier &strip_;
    PicturePathChanged picture_path_changed_;
    bool initialised_ = false;
};

}  // namespace camvoro::shell
