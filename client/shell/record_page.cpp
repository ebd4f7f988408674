/*
 * Connects the record management page's controls to the storage manager, the recorder and the
 * channel recorder. notify dispatches each control event by its type and name, and windowinit
 * fills both tabs. While the page sets its own controls, filling_ drops the events those changes
 * raise. The disk tab keeps a copy of the disk rows and writes each status flip back to storage.
 * The plan tab keeps the chosen camera's week in week_ and reads the shown day back from the
 * slider before it switches day or saves.
 */
#include "shell/record_page.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QStackedWidget>
#include <QTableWidget>

#include "live/channel_recorder.h"
#include "live/live_channel.h"
#include "recording/recorder.h"
#include "shell/device_tree.h"
#include "shell/div_box_slider.h"
#include "ui/controls.h"

namespace camvoro::shell {

namespace {

// Six headers, the first blank for the check-box column, to match the six columns set in
// load_disk_tab.
const char *const kDiskColumns[] = {
    "", "Disk", "Disk Type", "Total Space(GB)", "Free Space(GB)", "Record Path"};

QString text(const std::string &s) {
    return QString::fromStdString(s);
}

}  // namespace

CRecordMaUI::CRecordMaUI(store::CPData &data, DeviceTree &tree, RecordingServices services,
                         QWidget *parent)
    : ui::Window(QStringLiteral("Recordma.xml"), parent),
      data_(data),
      tree_(tree),
      services_(services) {}

CRecordMaUI::~CRecordMaUI() = default;

QWidget *CRecordMaUI::create_control(const QString &class_name, QWidget *parent) {
    // Only the slider row is given the plan colour; every other class goes to the base window's
    // factory.
    if (class_name == QLatin1String("DivBoxSliderUI")) {
        auto *row = new CDivBoxSliderUI(parent);
        row->set_on_colour(QColor::fromRgba(kPlanColour));
        return row;
    }
    return ui::Window::create_control(class_name, parent);
}

void CRecordMaUI::notify(const ui::Notification &n) {
    if (n.type == QLatin1String("windowinit")) {
        load_disk_tab();
        load_cameras();
        return;
    }
    // Events raised while load_disk_tab or load_cameras set controls are ignored, so filling a
    // combo box does not store the setting back.
    if (filling_) return;
    if (n.type == QLatin1String("selectchanged") && n.name.startsWith(QLatin1String("Rec"))) {
        bool ok = false;
        // The sender's user data is the page index, and the page switches only when the
        // notification's index is 1 and the page exists in the stacked widget.
        const int page = ui::user_data(n.sender).toInt(&ok);
        auto *pages = find<QStackedWidget>(QStringLiteral("Recswitch"));
        if (ok && n.index == 1 && pages && page >= 0 && page < pages->count())
            pages->setCurrentIndex(page);
    } else if (n.type == QLatin1String("itemclick") &&
               n.name == QLatin1String("DevReordlist_disk")) {
        toggle_disk(n.index);
    } else if (n.type == QLatin1String("itemselect") && n.name == QLatin1String("nor_recordtm")) {
        services_.storage.set_record_time(n.index);
        // A new record time changes the segment length, so the recorder gets the storage manager's
        // recomputed length at once.
        services_.recorder.set_segment_length(services_.storage.segment_length());
    } else if (n.type == QLatin1String("itemselect") && n.name == QLatin1String("free_space")) {
        services_.storage.set_record_size(n.index);
    } else if (n.type == QLatin1String("selectchanged") &&
               n.name == QLatin1String("opt_deletefile")) {
        // Index 1 turns auto-delete on; any other index turns it off.
        services_.storage.set_auto_delete(n.index == 1);
    } else if (n.type == QLatin1String("click") && n.name == QLatin1String("refresh_status")) {
        load_disk_tab();
    } else if (n.type == QLatin1String("itemselect") && n.name == QLatin1String("rec_cameras")) {
        choose_camera(n.index);
    } else if (n.type == QLatin1String("itemselect") && n.name == QLatin1String("weekday")) {
        choose_day(n.index);
    } else if (n.type == QLatin1String("click") && n.name == QLatin1String("btn_save")) {
        save();
    }
}

void CRecordMaUI::load_disk_tab() {
    disks_ = services_.storage.load_disk_tab();
    const recording::StorageSettings settings = services_.storage.settings();
    // The recorder is synced with the stored segment length each time the tab loads, not only when
    // the user changes it.
    services_.recorder.set_segment_length(services_.storage.segment_length());
    filling_ = true;
    if (auto *table = find<QTableWidget>(QStringLiteral("DevReordlist_disk"))) {
        // clear also removes the header labels, so they are set again after it.
        table->clear();
        table->setColumnCount(6);
        QStringList headers;
        for (const char *h : kDiskColumns) headers << QString::fromLatin1(h);
        table->setHorizontalHeaderLabels(headers);
        table->setRowCount(static_cast<int>(disks_.size()));
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        for (int row = 0; row < static_cast<int>(disks_.size()); ++row) show_disk_row(row);
        table->horizontalHeader()->setStretchLastSection(true);
    }
    // The combo-box indices are the stored setting values themselves; for example, record_time 2
    // selects the third entry.
    if (auto *time = find<QComboBox>(QStringLiteral("nor_recordtm")))
        time->setCurrentIndex(settings.record_time);
    if (auto *size = find<QComboBox>(QStringLiteral("free_space")))
        size->setCurrentIndex(settings.record_size);
    if (auto *del = find<QAbstractButton>(QStringLiteral("opt_deletefile")))
        del->setChecked(settings.auto_delete);
    filling_ = false;
}

void CRecordMaUI::show_disk_row(int row) {
    auto *table = find<QTableWidget>(QStringLiteral("DevReordlist_disk"));
    if (!table || row < 0 || row >= static_cast<int>(disks_.size())) return;
    const recording::DiskTabRow &d = disks_[static_cast<std::size_t>(row)];
    auto *check = new QTableWidgetItem();
    // The item is enabled but not user-checkable: the check only shows the status, and a row click
    // flips it through toggle_disk.
    check->setFlags(Qt::ItemIsEnabled);
    check->setCheckState(d.status ? Qt::Checked : Qt::Unchecked);
    table->setItem(row, 0, check);
    const QString cells[] = {text(d.root), QStringLiteral("disk"), QString::number(d.total_gib),
                             QString::number(d.free_gib), text(d.record_folder)};
    for (int c = 0; c < 5; ++c) table->setItem(row, c + 1, new QTableWidgetItem(cells[c]));
}

void CRecordMaUI::toggle_disk(int row) {
    if (row < 0 || row >= static_cast<int>(disks_.size())) return;
    recording::DiskTabRow &d = disks_[static_cast<std::size_t>(row)];
    // The status is stored as 0 or 1; any non-zero value flips to 0.
    d.status = d.status ? 0 : 1;
    services_.storage.set_status(d.root, d.status);
    show_disk_row(row);
}

void CRecordMaUI::load_cameras() {
    cameras_.clear();
    for (const std::string &name : tree_.camera_names()) {
        const std::vector<live::LiveChannel *> channels = tree_.camera_channels(name);
        // Cameras with no channels, or whose first channel has an empty mac, are left out, since
        // plans are loaded and saved by mac.
        if (channels.empty() || channels.front()->identity().mac.empty()) continue;
        cameras_.emplace_back(name, channels.front()->identity().mac);
    }
    filling_ = true;
    if (auto *list = find<QListWidget>(QStringLiteral("rec_cameras"))) {
        list->clear();
        for (const auto &[name, mac] : cameras_) list->addItem(text(name));
    }
    filling_ = false;
    // camera_ stays -1 until a row is chosen, and while it is -1 save does nothing.
    camera_ = -1;
    if (!cameras_.empty()) {
        // filling_ is already false here, so the notification from this selection is not dropped.
        if (auto *list = find<QListWidget>(QStringLiteral("rec_cameras")))
            list->setCurrentRow(0);
        else
            choose_camera(0);
    }
}

void CRecordMaUI::choose_camera(int row) {
    if (row < 0 || row >= static_cast<int>(cameras_.size())) return;
    camera_ = row;
    // The whole week is reloaded for the camera's mac, and the slider keeps showing the same
    // weekday as before.
    week_ = recording::load_plan_page(data_, cameras_[static_cast<std::size_t>(row)].second);
    if (auto *plan = find<CDivBoxSliderUI>(QStringLiteral("plan")))
        plan->show_plan(week_[static_cast<std::size_t>(day_)]);
}

void CRecordMaUI::choose_day(int day) {
    if (day < 0 || day > 6) return;
    auto *plan = find<CDivBoxSliderUI>(QStringLiteral("plan"));
    // The day being left is read back before day_ changes; switching from day 1 to day 2 first
    // stores the slider into week_[1].
    if (plan) week_[static_cast<std::size_t>(day_)] = plan->read_plan();
    day_ = day;
    if (plan) plan->show_plan(week_[static_cast<std::size_t>(day_)]);
}

void CRecordMaUI::save() {
    if (camera_ < 0) return;
    if (auto *plan = find<CDivBoxSliderUI>(QStringLiteral("plan")))
        week_[static_cast<std::size_t>(day_)] = plan->read_plan();
    const std::string &mac = cameras_[static_cast<std::size_t>(camera_)].second;
    // The channel recorder reloads the camera's plans only when save_plan reports success.
    if (recording::save_plan(data_, mac, week_)) services_.channels.reload_plans(mac);
}

}  // namespace camvoro::shell
