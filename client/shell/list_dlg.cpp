/*
 * Runs the tree window. build() loads the skin, turns each DAZovList into a CIPCamListUI and wires
 * both views' line, button and context-menu signals to the click handlers here. The line lists are
 * rebuilt from the DeviceTree on every tree change, and channel pictures follow the live channels
 * through state reports that are queued to this window. Line clicks select and open lines; button
 * clicks act on the line's LiveChannel and repaint it in both views. In the area view the context
 * menu offers area and camera edits, which run through the TreeEditor only when may_edit_ agrees.
 */
#include "shell/list_dlg.h"

#include <QMenu>
#include <QStackedWidget>

#include "live/recording_control.h"
#include "shell/ipcam_list.h"
#include "shell/tree_editor.h"

namespace camvoro::shell {

CListDlg::CListDlg(store::CPData &data, live::LiveServices services, QWidget *parent)
    : ui::Window(QStringLiteral("devicetree.xml"), parent), tree_(data, services) {
    // Default record action, replaced by set_record_toggle; it asks the recording service to
    // switch manual recording for the given channel.
    record_toggle_ = [recorder = &services.recording](live::LiveChannel &channel) {
        recorder->toggle_manual_recording(channel);
    };
}

CListDlg::~CListDlg() {
    // No state report may be posted to this window from here on.
    tree_.set_state_listener(nullptr);
    // The token kept from build() removes only this window's refresh listener.
    tree_.remove_changed_listener(changed_token_);
}

QWidget *CListDlg::create_control(const QString &class_name, QWidget *parent) {
    // The skin's DAZovList class becomes the tree list; every other class name goes to the base
    // window.
    if (class_name == QLatin1String("DAZovList")) return new CIPCamListUI(parent);
    return ui::Window::create_control(class_name, parent);
}

bool CListDlg::build() {
    if (!create()) return false;
    widget()->setObjectName(QStringLiteral("CListDlg"));
    for (TreeView view : {TreeView::Area, TreeView::Group}) {
        CIPCamListUI *l = list(view);
        // Both views must exist, or build fails.
        if (!l) return false;
        connect(l, &CIPCamListUI::line_clicked, this,
                [this, view](int line) { click_line(view, line); });
        connect(
            l, &CIPCamListUI::button_clicked, this,
            [this, view](int line, const QString &button) { click_button(view, line, button); });
        connect(l, &CIPCamListUI::context_requested, this,
                [this, view](int line, const QPoint &global) {
                    show_context_menu(view, line, global);
                });
    }
    // Live channels report from their own threads: only the UI thread touches the lines.
    tree_.set_state_listener([this](std::uint32_t id, int state) {
        // Queued with this window as the context, so show_state runs later in this window's
        // thread, never inside the reporting channel's call.
        QMetaObject::invokeMethod(
            this, [this, id, state] { show_state(id, state); }, Qt::QueuedConnection);
    });
    // Registered after the lists are connected, then one refresh fills both views.
    changed_token_ = tree_.add_changed_listener([this] { refresh(); });
    refresh();
    return true;
}

CIPCamListUI *CListDlg::list(TreeView view) const {
    return find<CIPCamListUI>(view == TreeView::Area ? QStringLiteral("arealist")
                                                     : QStringLiteral("grouplist"));
}

void CListDlg::set_view(TreeView view) {
    tree_.set_active_view(view);
    // The page index is the view's enum value.
    if (auto *tabs = find<QStackedWidget>("switch2")) tabs->setCurrentIndex(static_cast<int>(view));
}

void CListDlg::refresh() {
    for (TreeView view : {TreeView::Area, TreeView::Group}) {
        CIPCamListUI *l = list(view);
        if (!l) continue;
        // set_lines drops the selection; closed lines survive through their keys.
        l->set_lines(tree_.lines(view));
        for (const TreeLine &line : l->lines()) {
            if (line.kind != LineKind::Channel) continue;
            // Channels the tree cannot find keep the pictures they were built with.
            if (live::LiveChannel *ch = tree_.channel(line.id)) l->show_channel(line.id, *ch);
        }
    }
}

void CListDlg::show_state(std::uint32_t id, int state) {
    // The report may be older than the channel's state by now, and a channel can be switched
    // from elsewhere (the unattended start, the screen): the lines show what the channel says.
    live::LiveChannel *channel = tree_.channel(id);
    for (TreeView view : {TreeView::Area, TreeView::Group}) {
        CIPCamListUI *l = list(view);
        if (!l) continue;
        // The reported state code is used only when the tree no longer has the channel.
        if (channel)
            l->show_channel(id, *channel);
        else
            l->set_channel_state(id, state);
    }
}

void CListDlg::click_line(TreeView view, int line) {
    // With no guard set, every click passes.
    if (click_guard_ && !click_guard_()) return;
    CIPCamListUI *l = list(view);
    if (!l || line < 0 || line >= static_cast<int>(l->lines().size())) return;
    // A copy, not a reference into l->lines(), so it stays valid whatever the calls below do to
    // the list's lines.
    const TreeLine item = l->lines()[static_cast<std::size_t>(line)];
    l->select(line);
    tree_.select_line(view, line);
    // Only lines with children open or close; a channel line also selects the screen window at its
    // position.
    if (item.has_children) l->toggle(line);
    if (item.kind == LineKind::Channel && select_window_) select_window_(item.position);
}

void CListDlg::click_button(TreeView view, int line, const QString &button) {
    if (click_guard_ && !click_guard_()) return;
    CIPCamListUI *l = list(view);
    if (!l || line < 0 || line >= static_cast<int>(l->lines().size())) return;
    const TreeLine item = l->lines()[static_cast<std::size_t>(line)];
    live::LiveChannel *channel = tree_.channel(item.id);
    // Non-channel lines, and channels the tree no longer has, are ignored.
    if (item.kind != LineKind::Channel || !channel) return;
    if (button == QLatin1String("logo")) {
        channel->toggle_connect(item.view);
    } else if (button == QLatin1String("live")) {
        channel->toggle_video();
    } else if (button == QLatin1String("record")) {
        if (record_toggle_) record_toggle_(*channel);
    } else if (button == QLatin1String("capture")) {
        channel->capture();
    } else if (button == QLatin1String("talk")) {
        channel->toggle_talk();
    }
    // The channel appears in both views, so both are repainted from its state at once instead of
    // waiting for a state report.
    for (TreeView v : {TreeView::Area, TreeView::Group})
        if (CIPCamListUI *each = list(v)) each->show_channel(item.id, *channel);
}

// ---- the context menu ----------------------------------------------------------------------

namespace {

// These texts are both the menu labels and the action names that run_context_action compares
// against.
const char kAddArea[] = "Add Area";
const char kEditArea[] = "Edit Area";
const char kDeleteArea[] = "Delete Area";
const char kAddCamera[] = "Add Camera";
const char kEditCamera[] = "Edit Camera";
const char kDeleteCamera[] = "Delete Camera";

}  // namespace

QStringList CListDlg::context_actions(TreeView view, int line) const {
    // Areas and cameras are kept in the area view; groups have their own page.
    if (view != TreeView::Area || !editor_) return {};
    const CIPCamListUI *l = list(view);
    if (!l) return {};
    // Below the lines, only Add Area is offered.
    if (line < 0 || line >= static_cast<int>(l->lines().size())) return {kAddArea};
    switch (l->lines()[static_cast<std::size_t>(line)].kind) {
        case LineKind::Area:
            return {kAddArea, kAddCamera, kEditArea, kDeleteArea};
        case LineKind::Camera:
        case LineKind::Channel:
            return {kEditCamera, kDeleteCamera};
        default:
            return {};
    }
}

void CListDlg::run_context_action(TreeView view, int line, const QString &action) {
    // The action must be one the menu would offer for this line; an out-of-range line then allows
    // only Add Area, which returns before the line is read.
    if (!context_actions(view, line).contains(action)) return;
    // Asked again because run_context_action can be called directly, without the menu.
    if (may_edit_ && !may_edit_()) return;
    CIPCamListUI *l = list(view);
    QWidget *parent = widget();
    if (action == QLatin1String(kAddArea)) {
        editor_->add_area(parent);
        return;
    }
    TreeLine item = l->lines()[static_cast<std::size_t>(line)];
    if (item.kind == LineKind::Channel) {
        // A channel line stands for its camera.
        for (const TreeLine &other : l->lines())
            if (other.kind == LineKind::Camera && other.name == item.parent) item = other;
        if (item.kind != LineKind::Camera) return;
    }
    if (action == QLatin1String(kAddCamera)) {
        CameraDescription start = TreeEditor::default_camera();
        // The new camera starts out in the clicked area.
        start.area = item.name;
        editor_->add_camera(start, parent);
    } else if (action == QLatin1String(kEditArea)) {
        editor_->change_area(&item, parent);
    } else if (action == QLatin1String(kDeleteArea)) {
        editor_->delete_area(item, parent);
    } else if (action == QLatin1String(kEditCamera)) {
        editor_->change_camera(item, parent);
    } else if (action == QLatin1String(kDeleteCamera)) {
        editor_->delete_camera(item, parent);
    }
}

void CListDlg::show_context_menu(TreeView view, int line, const QPoint &global) {
    const QStringList actions = context_actions(view, line);
    if (actions.isEmpty()) return;
    // Refused before any menu opens (the strip says why).
    if (may_edit_ && !may_edit_()) return;
    QMenu menu(widget());
    for (const QString &a : actions) menu.addAction(a);
    // The chosen entry's text is fed back in, so run_context_action checks it again like any other
    // caller.
    if (QAction *chosen = menu.exec(global)) run_context_action(view, line, chosen->text());
}

}  // namespace camvoro::shell
