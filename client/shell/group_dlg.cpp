/*
 * Cgroup loads Group.xml, fills the name box and selects the entry whose leading number is
 * old_num_. check, which the InputDialog base calls, tests in order for an empty name, a name
 * already in the group table and a missing number. It returns the first message, with the name box
 * as the field to focus.
 */
#include "shell/group_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "shell/dialog_rows.h"
#include "store/statements.h"
#include "ui/controls.h"

namespace camvoro::shell {

Cgroup::Cgroup(store::CPData &data, QString name, int num, QWidget *parent)
    : InputDialog(QStringLiteral("Group.xml"), QStringLiteral("group_errs"), parent),
      data_(data),
      old_name_(std::move(name)),
      old_num_(num) {}

bool Cgroup::build() {
    if (!create()) return false;
    widget()->setObjectName(QStringLiteral("IPCAMGROUP"));
    find<QLineEdit>("groupname")->setText(old_name_);
    auto *numbers = find<QComboBox>("combo_groupnum");
    int chosen = -1;
    for (int i = 0; i < numbers->count(); ++i)
        if (old_num_ > 0 && numbers->itemText(i).section(' ', 0, 0).toInt() == old_num_) chosen = i;
    numbers->setCurrentIndex(chosen);
    return true;
}

QString Cgroup::name() const {
    return find<QLineEdit>("groupname")->text();
}

int Cgroup::num() const {
    const auto *numbers = find<QComboBox>("combo_groupnum");
    if (numbers->currentIndex() < 0) return 0;
    return numbers->currentText().section(' ', 0, 0).toInt();
}

QString Cgroup::check(QWidget *&field) const {
    // The name box is the field for every message, the number one included.
    field = find<QLineEdit>("groupname");
    const QString n = name();
    if (n.isEmpty()) return QStringLiteral("group name can not be empty !");
    // A group being changed may keep its own name (for a new window count).
    if (old_name_.isEmpty() || n != old_name_) {
        for (const std::string &group : column_values(data_, store::sql::kGroupSelectAll, "group"))
            if (QString::fromStdString(group) == n)
                return QStringLiteral("The group is existing !");
    }
    if (num() <= 0) return QStringLiteral("group number can not be empty !");
    return {};
}

}  // namespace camvoro::shell
