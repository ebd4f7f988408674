// The device search panel ("Deviceseach.xml", the management window's "DevicesManager"
// element): the cameras that answer a search in "DevSeachlist", the buttons that edit the
// inventory, and the device tree's areas and cameras in "rightlistcont".
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "search_run.h"
#include "shell/device_tree.h"
#include "shell/tree_editor.h"
#include "ui/window.h"

namespace camvoro::store {
class CPData;
}
namespace camvoro::ui {
class DialogService;
class TextList;
}  // namespace camvoro::ui
namespace camvoro::shell {
class StripNotifier;
}

namespace camvoro::search {

// One found camera as the panel keeps it: the camera dialog's record and three texts of its own.
struct FoundRecord {
    shell::CameraDescription camera;
    std::string sysver;
    std::string appver;
    std::string type = "mjpeg";
};

// The record a search answer fills.
FoundRecord found_record(const FoundCamera &answer);

class CDeviceManagerUI : public QWidget {
    Q_OBJECT
  public:
    static constexpr size_t kCapacity = 256;

    CDeviceManagerUI(store::CPData &database, shell::DeviceTree &tree, ui::DialogService &dialogs,
                     shell::StripNotifier &strip, QWidget *parent = nullptr);
    ~CDeviceManagerUI() override;  // stops a running search

    // Runs a dialog modally and returns its close code; tests answer in its place.
    using DialogRunner = std::function<int(ui::Window &dialog)>;
    void set_dialog_runner(DialogRunner runner) { editor_.set_dialog_runner(std::move(runner)); }
    // Where searches are sent and which port they bind (tests: loopback).
    void set_search_options(SearchRunOptions options) { options_ = options; }

    // What the buttons do, by their names.
    void click(const QString &button);
    bool searching() const { return run_.running(); }

    const std::vector<FoundRecord> &found() const { return found_; }
    ui::TextList *found_list() const { return list_; }
    ui::TextList *tree_list() const { return tree_list_; }
    // Selects line `index` of the tree's area view (-1 for none).
    void select_tree_line(int index);

  signals:
    void searchEnded();

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void search();
    void add_found(const FoundCamera &answer, unsigned generation);
    void search_ended(SearchEnd end, int error, unsigned generation);
    void refresh_tree();
    void add_camera();
    void change_camera();
    void delete_camera();
    void add_area();
    void change_area();
    void delete_area();
    std::optional<shell::TreeLine> selected() const;

    store::CPData &data_;
    shell::DeviceTree &tree_;
    ui::DialogService &dialogs_;
    shell::StripNotifier &strip_;
    shell::TreeEditor editor_;  // the inventory operations, shared with the tree's menu
    SearchRunOptions options_;
    SearchRun run_;
    unsigned generation_ = 0;         // answers of an earlier search are dropped
    std::vector<FoundRecord> found_;  // UI thread only
    ui::TextList *list_ = nullptr;
    ui::TextList *tree_list_ = nullptr;
    std::vector<shell::TreeLine> tree_lines_;
};

}  // namespace camvoro::search
