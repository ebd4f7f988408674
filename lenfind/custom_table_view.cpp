/*
 * A table that selects one whole row at a time and cannot be edited, with a context menu built
 * anew on each right-click. A click on a row selects it and adds that row's entries; a click
 * elsewhere clears the selection and offers only the list-wide entries. Each entry emits a signal,
 * and the upgrade entry is enabled only when the isCameraUpgradable callback approves the row.
 */
#include "custom_table_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>

#include "texts.h"

namespace lenfind {

CustomTableView::CustomTableView(QWidget *parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
}

std::unique_ptr<QMenu> CustomTableView::menuForRow(int row) {
    auto menu = std::make_unique<QMenu>(QStringLiteral("Contextual Menu"), this);
    // A row of -1 (a click outside any row) gets only the list-wide entries.
    if (row >= 0) {
        menu->addAction(text("Basic Properties"), this,
                        [this, row] { emit showBasicProperties(row); });
        menu->addAction(text("Network Configuration"), this,
                        [this, row] { emit showNetworkConfigurations(row); });
        QAction *upgrade = menu->addAction(text("Upgrade Firmware"));
        // An empty callback disables the entry, just as a refusal does.
        if (isCameraUpgradable && isCameraUpgradable(row))
            connect(upgrade, &QAction::triggered, this, [this, row] { emit upgradeFirmware(row); });
        else
            upgrade->setEnabled(false);
        menu->addSeparator();
    }
    menu->addAction(text("Refresh Camera List"), this, [this] { emit updateList(); });
    menu->addAction(text("Flush Arp Buffer"), this, [this] { emit flushArp(); });
    menu->addAction(text("About Lenfind"), this, [this] { emit about(); });
    return menu;
}

void CustomTableView::contextMenuEvent(QContextMenuEvent *event) {
    // indexAt takes viewport coordinates, so the global position is mapped first.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (index.isValid())
        selectRow(index.row());
    else
        clearSelection();
    auto menu = menuForRow(index.isValid() ? index.row() : -1);
    // exec blocks until the menu closes; the menu is freed when this method returns.
    menu->exec(event->globalPos());
}

}  // namespace lenfind
