// The inventory operations on areas and cameras with their dialogs and rules, shared by the
// Devices page of the management window and the device tree's context menu: add, change and
// delete an area or a camera through the area and camera dialogs, asking first when what goes
// is being watched.
#pragma once

#include <QString>
#include <functional>

#include "shell/device_tree.h"

class QWidget;

namespace camvoro::store {
class CPData;
}
namespace camvoro::ui {
class DialogService;
class Window;
}  // namespace camvoro::ui

namespace camvoro::shell {

class StripNotifier;

class TreeEditor {
  public:
    TreeEditor(store::CPData &data, DeviceTree &tree, ui::DialogService &dialogs,
               StripNotifier &strip);

    // Runs a dialog modally and returns its close code; tests answer in its place.
    using DialogRunner = std::function<int(ui::Window &dialog)>;
    void set_dialog_runner(DialogRunner runner) { run_dialog_ = std::move(runner); }

    // `parent` is the window the dialogs and questions belong to.
    // The camera dialog in add mode, filled from `start` (a found camera or the defaults).
    void add_camera(CameraDescription start, QWidget *parent);
    void change_camera(const TreeLine &camera, QWidget *parent);
    // A camera whose only channel is on the screen is deleted only when the user agrees.
    void delete_camera(const TreeLine &camera, QWidget *parent);
    void add_area(QWidget *parent);
    // Without an area: "Place select area first !" in the strip.
    void change_area(const TreeLine *area, QWidget *parent);
    // An area with a logged-in camera in it (or below it) is deleted only when the user agrees.
    void delete_area(const TreeLine &area, QWidget *parent);

    // The camera dialog's starting values when no found camera gives them.
    static CameraDescription default_camera();

  private:
    store::CPData &data_;
    DeviceTree &tree_;
    ui::DialogService &dialogs_;
    StripNotifier &strip_;
    DialogRunner run_dialog_;
};

}  // namespace camvoro::shell
