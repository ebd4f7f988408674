// The tree window ("devicetree.xml"): the area view and the group view, each a DAZovList, in the
// tab layout "switch2" (page 0 areas, page 1 groups). It owns the device tree and acts on clicks:
// a line with children opens or closes, a channel line selects its window on the screen, the
// line buttons act on the line's live channel. The main window embeds widget() and sets the
// callbacks.
#pragma once

#include <QStringList>
#include <cstdint>
#include <functional>

#include "shell/device_tree.h"
#include "ui/window.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::shell {

class CIPCamListUI;
class TreeEditor;

class CListDlg : public ui::Window {
    Q_OBJECT
  public:
    CListDlg(store::CPData &data, live::LiveServices services, QWidget *parent = nullptr);
    ~CListDlg() override;

    // Builds the window. False when the skin cannot be built.
    bool build();
    DeviceTree &tree() { return tree_; }
    const DeviceTree &tree() const { return tree_; }
    CIPCamListUI *list(TreeView view) const;

    // Shows the view's page and makes it the active view.
    void set_view(TreeView view);

    // "Select window k" on the screen (the screen's message 108).
    void set_select_window(std::function<void(int window_index)> select) {
        select_window_ = std::move(select);
    }
    // Asked before any click is acted on; false drops the click (the logged-out state).
    void set_click_guard(std::function<bool()> guard) { click_guard_ = std::move(guard); }
    // Manual recording on or off for a channel line's "record" button.
    void set_record_toggle(std::function<void(live::LiveChannel &)> toggle) {
        record_toggle_ = std::move(toggle);
    }

    // The area view's context menu acts through `editor` (the Devices page's operations);
    // `may_edit` is asked first and may refuse (logged out, not an administrator).
    void set_editor(TreeEditor *editor, std::function<bool()> may_edit) {
        editor_ = editor;
        may_edit_ = std::move(may_edit);
    }
    // The context menu's entries for line `line` of a view (-1: below the lines), and what one
    // of them does.
    QStringList context_actions(TreeView view, int line) const;
    void run_context_action(TreeView view, int line, const QString &action);

    // What a click on line `line` of a view does, and a click on one of its buttons ("logo",
    // "live", "record", "capture", "talk"); the lists call these.
    void click_line(TreeView view, int line);
    void click_button(TreeView view, int line, const QString &button);

  protected:
    QWidget *create_control(const QString &class_name, QWidget *parent) override;

  private:
    void refresh();
    void show_state(std::uint32_t id, int state);
    void show_context_menu(TreeView view, int line, const QPoint &global);

    DeviceTree tree_;
    int changed_token_ = 0;  // our listener of the tree's changes
    std::function<void(int)> select_window_;
    std::function<bool()> click_guard_;
    std::function<void(live::LiveChannel &)> record_toggle_;
    TreeEditor *editor_ = nullptr;
    std::function<bool()> may_edit_;
};

}  // namespace camvoro::shell
