// CRecordMaUI: the record management page of the management window ("Recordma.xml"). The disk
// tab enables and disables the fixed disks and sets the segment length, the minimum free space
// and auto-delete; the plan tab edits each camera's weekly record plan.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "recording/day_plan.h"
#include "recording/storage_manager.h"
#include "ui/window.h"

namespace camvoro::store {
class CPData;
}
namespace camvoro::recording {
class Recorder;
}
namespace camvoro::live {
class ChannelRecorder;
}

namespace camvoro::shell {

class CDivBoxSliderUI;
class DeviceTree;

// What the page works with; each outlives the page.
struct RecordingServices {
    recording::StorageManager &storage;
    recording::Recorder &recorder;
    live::ChannelRecorder &channels;
};

inline constexpr unsigned kPlanColour = 0xff00ff00;

class CRecordMaUI final : public ui::Window {
    Q_OBJECT
  public:
    CRecordMaUI(store::CPData &data, DeviceTree &tree, RecordingServices services,
                QWidget *parent = nullptr);
    ~CRecordMaUI() override;

    // The disk tab from the disks and the settings.
    void load_disk_tab();
    // A click on a disk row: its status flips.
    void toggle_disk(int row);
    // The plan tab's camera list from the device tree.
    void load_cameras();
    void choose_camera(int row);
    // Keeps the shown day's row and shows day `day` (0 Sunday).
    void choose_day(int day);
    // "btn_save": the week of the chosen camera into the table; the camera's plan runs anew.
    void save();

    const std::vector<recording::DiskTabRow> &disks() const { return disks_; }
    const recording::WeekPlan &week() const { return week_; }

  protected:
    QWidget *create_control(const QString &class_name, QWidget *parent) override;
    void notify(const ui::Notification &n) override;

  private:
    void show_disk_row(int row);

    store::CPData &data_;
    DeviceTree &tree_;
    RecordingServices services_;
    std::vector<recording::DiskTabRow> disks_;
    std::vector<std::pair<std::string, std::string>> cameras_;  // name, mac
    int camera_ = -1;
    int day_ = 0;
    recording::WeekPlan week_{};
    bool filling_ = false;  // set while the page fills its controls: their signals are not edits
};

}  // namespace camvoro::shell
