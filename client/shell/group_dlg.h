// The group dialog ("Group.xml", window class "IPCAMGROUP"): a group name and its window count
// ("1 Cameras" ... "64 Cameras"). It checks them and stores nothing; the caller acts on OK.
#pragma once

#include <QString>

#include "shell/input_dialog.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::shell {

class Cgroup : public InputDialog {
    Q_OBJECT
  public:
    // With a name: changing that group, whose number is `num`.
    explicit Cgroup(store::CPData &data, QString name = {}, int num = 0, QWidget *parent = nullptr);

    bool build();
    QString name() const;
    // The leading number of the chosen entry; 0 when none is chosen.
    int num() const;

  private:
    QString check(QWidget *&field) const override;

    store::CPData &data_;
    const QString old_name_;
    const int old_num_;
};

}  // namespace camvoro::shell
