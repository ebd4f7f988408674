/*
 * Hosts the Groupmanage.xml page: a group list, a camera list and a camera combo. The two lists
 * draw rows on demand from group_names_ and group_cameras_, which refresh copies from the tree.
 * Each button reaches click by its object name, and dialogs run through run_dialog_. Every handled
 * click ends in refresh, which reloads everything and reselects the previous group and camera by
 * name. If the page fails to load, the widget pointers stay null, and each use checks them.
 */
#include "shell/group_manager.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QUiLoader>
#include <QVBoxLayout>

#include "shell/device_tree.h"
#include "shell/group_dlg.h"
#include "ui/page_loader.h"
#include "ui/skin.h"
#include "ui/text_list.h"

namespace camvoro::shell {

namespace {

const char *const kButtons[] = {"Gro_addgroup", "Gro_changegroup", "Gro_delgroup",
                                "Gro_addDev",   "Gro_delDev",      "Gro_confirm"};

}  // namespace

CGroupManagerUI::CGroupManagerUI(store::CPData &database, DeviceTree &tree, QWidget *parent)
    : QWidget(parent), data_(database), tree_(tree) {
    setObjectName(QStringLiteral("GroupManager"));
    // Held as a member so the way dialogs are run is in one place; the default centres the dialog
    // and runs it modally.
    run_dialog_ = [](ui::Window &dialog) {
        dialog.centre();
        return dialog.show_modal();
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QFile file(ui::skin_path(QStringLiteral("Groupmanage.xml")));
    ui::PageLoader loader;
    QWidget *page = file.open(QIODevice::ReadOnly) ? loader.load(&file, this) : nullptr;
    if (!page) return;
    layout->addWidget(page);
    groups_ = page->findChild<ui::TextList *>(QStringLiteral("DevGrouplist_top"));
    cameras_ = page->findChild<ui::TextList *>(QStringLiteral("DevGrouplist_bottom"));
    devices_ = page->findChild<QComboBox *>(QStringLiteral("Gro_devlist"));
    for (const char *name : kButtons) {
        if (auto *b = page->findChild<QPushButton *>(QString::fromLatin1(name))) {
            // The name is captured by value, so each lambda keeps its own button.
            const QString n = QString::fromLatin1(name);
            connect(b, &QPushButton::clicked, this, [this, n] { click(n); });
        }
    }
    if (groups_) {
        groups_->set_columns({tr("Group"), tr("Windows"), tr("Cameras")});
        groups_->set_text_callback([this](int row, int column) -> QString {
            // Rows outside the current copy of names get empty text.
            if (row < 0 || row >= static_cast<int>(group_names_.size())) return {};
            const std::string &g = group_names_[static_cast<std::size_t>(row)];
            if (column == 0) return QString::fromStdString(g);
            // Column 1 is the group's window count and column 2 its camera count, both read from
            // the tree at draw time.
            return QString::number(column == 1 ? tree_.group_num(g) : tree_.group_count(g));
        });
        connect(groups_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this] { show_group_cameras(); });
    }
    if (cameras_) {
        cameras_->set_columns({tr("Camera")});
        cameras_->set_text_callback([this](int row, int) -> QString {
            if (row < 0 || row >= static_cast<int>(group_cameras_.size())) return {};
            return QString::fromStdString(group_cameras_[static_cast<std::size_t>(row)]);
        });
    }
    refresh();
}

void CGroupManagerUI::showEvent(QShowEvent *event) {
    refresh();
    QWidget::showEvent(event);
}

QString CGroupManagerUI::chosen_group() const {
    const int row = groups_ ? groups_->current_row() : -1;
    if (row < 0 || row >= static_cast<int>(group_names_.size())) return {};
    return QString::fromStdString(group_names_[static_cast<std::size_t>(row)]);
}

void CGroupManagerUI::refresh() {
    // The selected name is read before group_names_ is replaced, so the selection follows the
    // group to its new row; a renamed or deleted group loses it.
    const QString chosen = chosen_group();
    group_names_ = tree_.group_names();
    if (groups_) {
        groups_->set_row_count(static_cast<int>(group_names_.size()));
        groups_->refresh();
        for (int i = 0; i < static_cast<int>(group_names_.size()); ++i)
            if (QString::fromStdString(group_names_[static_cast<std::size_t>(i)]) == chosen)
                groups_->select_row(i);
    }
    if (devices_) {
        const QString camera = devices_->currentText();
        devices_->clear();
        for (const std::string &name : tree_.camera_names())
            devices_->addItem(QString::fromStdString(name));
        // findText gives -1 when that camera is gone, which leaves no camera chosen.
        devices_->setCurrentIndex(devices_->findText(camera));
    }
    show_group_cameras();
}

void CGroupManagerUI::show_group_cameras() {
    // With no group chosen, an empty name is passed.
    group_cameras_ = tree_.group_cameras(chosen_group().toStdString());
    if (!cameras_) return;
    cameras_->set_row_count(static_cast<int>(group_cameras_.size()));
    cameras_->refresh();
}

void CGroupManagerUI::click(const QString &button) {
    const QString group = chosen_group();
    if (button == QLatin1String("Gro_addgroup")) {
        // An empty name and 0 mean a new group; the tree changes only when the dialog closes with
        // OK.
        Cgroup dialog(data_, {}, 0, window());
        if (dialog.build() && run_dialog_(dialog) == ui::kCloseOk)
            tree_.add_group(dialog.name().toStdString(), dialog.num());
    } else if (button == QLatin1String("Gro_changegroup")) {
        if (group.isEmpty()) return;
        // Passes the current number so the dialog preselects it and lets the group keep its name.
        Cgroup dialog(data_, group, tree_.group_num(group.toStdString()), window());
        if (dialog.build() && run_dialog_(dialog) == ui::kCloseOk) {
            tree_.change_group(group.toStdString(), dialog.name().toStdString(), dialog.num());
        }
    } else if (button == QLatin1String("Gro_delgroup")) {
        if (group.isEmpty()) return;
        tree_.delete_group(group.toStdString());
    } else if (button == QLatin1String("Gro_addDev")) {
        // Needs both a chosen group and a chosen camera in the combo.
        if (group.isEmpty() || !devices_ || devices_->currentIndex() < 0) return;
        tree_.put_camera_in_group(devices_->currentText().toStdString(), group.toStdString());
    } else if (button == QLatin1String("Gro_delDev")) {
        const int row = cameras_ ? cameras_->current_row() : -1;
        if (row < 0 || row >= static_cast<int>(group_cameras_.size())) return;
        // Only the camera name goes to the tree, taken from the chosen row of the bottom list.
        tree_.take_camera_out_of_group(group_cameras_[static_cast<std::size_t>(row)]);
    } else if (button != QLatin1String("Gro_confirm")) {
        return;
    }
    // Runs after cancelled dialogs as well, so the lists always match the tree.
    refresh();
}

}  // namespace camvoro::shell
