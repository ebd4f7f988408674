// The group manager page ("Groupmanage.xml", the management window's "GroupManager" element):
// the groups in "DevGrouplist_top", the cameras of the chosen group in "DevGrouplist_bottom",
// the buttons to add, change and delete groups ("Gro_addgroup", "Gro_changegroup",
// "Gro_delgroup") and to put the camera chosen in "Gro_devlist" into the chosen group or take
// the chosen camera out ("Gro_addDev", "Gro_delDev"); "Gro_confirm" reads everything again.
#pragma once

#include <QWidget>
#include <functional>

#include "ui/window.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::ui {
class TextList;
}

class QComboBox;

namespace camvoro::shell {

class DeviceTree;

class CGroupManagerUI : public QWidget {
    Q_OBJECT
  public:
    CGroupManagerUI(store::CPData &database, DeviceTree &tree, QWidget *parent = nullptr);

    // Runs a dialog modally and returns its close code; tests answer in its place.
    using DialogRunner = std::function<int(ui::Window &dialog)>;
    void set_dialog_runner(DialogRunner runner) { run_dialog_ = std::move(runner); }

    // What the buttons do, by their names.
    void click(const QString &button);
    void refresh();

    ui::TextList *groups_list() const { return groups_; }
    ui::TextList *cameras_list() const { return cameras_; }
    QComboBox *camera_choice() const { return devices_; }

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    QString chosen_group() const;
    void show_group_cameras();

    store::CPData &data_;
    DeviceTree &tree_;
    DialogRunner run_dialog_;
    ui::TextList *groups_ = nullptr;
    ui::TextList *cameras_ = nullptr;
    QComboBox *devices_ = nullptr;
    std::vector<std::string> group_names_;
    std::vector<std::string> group_cameras_;
};

}  // namespace camvoro::shell
