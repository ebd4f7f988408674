/*
 * Each operation builds its dialog over the data, refuses with a strip message when the dialog
 * cannot be built, runs it through run_dialog_, and changes the device tree only when the dialog
 * closes with kCloseOk. Deletions first ask through the dialog service when what goes is on
 * screen. The runner can be replaced, so the default centre-and-show-modal step can be swapped
 * without changing the operations.
 */
#include "shell/tree_editor.h"

#include "live/live_channel.h"
#include "shell/add_area.h"
#include "shell/add_device.h"
#include "shell/strip_notifier.h"
#include "ui/dialogs.h"
#include "ui/window.h"

namespace camvoro::shell {

TreeEditor::TreeEditor(store::CPData &data, DeviceTree &tree, ui::DialogService &dialogs,
                       StripNotifier &strip)
    : data_(data), tree_(tree), dialogs_(dialogs), strip_(strip) {
    run_dialog_ = [](ui::Window &dialog) {
        dialog.centre();
        return dialog.show_modal();
    };
}

CameraDescription TreeEditor::default_camera() {
    CameraDescription d;
    d.address = "192.168.1.1";
    d.port = 80;
    d.user = "admin";
    d.channels = "1";
    return d;
}

void TreeEditor::add_camera(CameraDescription start, QWidget *parent) {
    CAddDevice dialog(data_, std::move(start), CAddDevice::Mode::Add, parent);
    if (!dialog.build()) {
        strip_.notify_strip(QStringLiteral("Init image error !"));
        return;
    }
    if (run_dialog_(dialog) != ui::kCloseOk) return;
    const auto added = dialog.description();
    // The camera goes under the area chosen in the dialog, not under one given by the caller.
    tree_.add_camera(added, added.area);
}

void TreeEditor::change_camera(const TreeLine &camera, QWidget *parent) {
    if (camera.kind != LineKind::Camera) return;
    CameraDescription d;
    // Connection details come from the camera's first channel; with no channels they stay empty,
    // and only the name, the area and the index are filled.
    const auto channels = tree_.camera_channels(camera.name);
    if (!channels.empty()) {
        const auto &id = channels.front()->identity();
        d.address = id.host;
        d.port = id.port;
        d.user = id.user;
        d.password = id.password;
        d.mac = id.mac;
    }
    d.name = camera.name;
    d.area = camera.parent;
    d.channels = std::to_string(camera.index);
    CAddDevice dialog(data_, d, CAddDevice::Mode::Change, parent);
    if (!dialog.build()) {
        strip_.notify_strip(QStringLiteral("Init image error !"));
        return;
    }
    if (run_dialog_(dialog) != ui::kCloseOk) return;
    // The change is keyed by the old name, so a rename in the dialog still reaches the same
    // camera.
    tree_.change_camera(camera.name, dialog.description());
}

void TreeEditor::delete_camera(const TreeLine &camera, QWidget *parent) {
    if (camera.kind != LineKind::Camera) return;
    const auto channels = tree_.camera_channels(camera.name);
    // Asks only when the camera has exactly one channel, that channel's link state is 1 and it
    // sits in a window; a camera with several channels is deleted without a question.
    const bool shown_live = channels.size() == 1 && channels.front()->link_state() == 1 &&
                            channels.front()->window_index() >= 0;
    if (shown_live && dialogs_.message_box(parent, QStringLiteral("Delete Camera"),
                                           QStringLiteral("viewing now ! Delete ?"),
                                           ui::MessageButtons::OkCancel) != ui::DialogAnswer::Ok)
        return;
    tree_.delete_camera(camera.name);
}

void TreeEditor::add_area(QWidget *parent) {
    CAddArea dialog(data_, {}, parent);
    if (!dialog.build()) {
        strip_.notify_strip(QStringLiteral("Init window error !"));
        return;
    }
    if (run_dialog_(dialog) != ui::kCloseOk) return;
    tree_.add_area(dialog.name().toStdString(), dialog.parent_area().toStdString());
}

void TreeEditor::change_area(const TreeLine *area, QWidget *parent) {
    // A line of another kind returns quietly; only a null line gets the strip message.
    if (area && area->kind != LineKind::Area) return;
    if (!area) {
        strip_.notify_strip(QStringLiteral("Place select area first !"));
        return;
    }
    // The dialog starts with the area's current name, and the tree renames from the old name to
    // the name the dialog returns.
    CAddArea dialog(data_, QString::fromStdString(area->name), parent);
    if (!dialog.build()) {
        strip_.notify_strip(QStringLiteral("Init window error !"));
        return;
    }
    if (run_dialog_(dialog) != ui::kCloseOk) return;
    tree_.rename_area(area->name, dialog.name().toStdString());
}

void TreeEditor::delete_area(const TreeLine &area, QWidget *parent) {
    if (area.kind != LineKind::Area) return;
    // area_is_live decides whether to ask; cancelling leaves the area and everything under it
    // untouched.
    if (tree_.area_is_live(area.name) &&
        dialogs_.message_box(parent, QStringLiteral("Delete area"),
                             QStringLiteral(" viewing now ! Delete?"),
                             ui::MessageButtons::OkCancel) != ui::DialogAnswer::Ok)
        return;
    tree_.delete_area(area.name);
}

}  // namespace camvoro::shell
