// The camera table with its contextual menu.
#pragma once

#include <QMenu>
#include <QTableView>
#include <functional>
#include <memory>

namespace lenfind {

class CustomTableView : public QTableView {
    Q_OBJECT
  public:
    explicit CustomTableView(QWidget *parent = nullptr);

    // Says whether the camera of a row may be upgraded (same subnet).
    std::function<bool(int row)> isCameraUpgradable;

    // The menu for a row (-1: outside any row), titled "Contextual Menu".
    std::unique_ptr<QMenu> menuForRow(int row);

  signals:
    void showBasicProperties(int row);
    void showNetworkConfigurations(int row);
    void upgradeFirmware(int row);
    void updateList();  // "Refresh Camera List"
    void flushArp();
    void about();

  protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

}  // namespace lenfind
