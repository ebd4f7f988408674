/*
 * Shows CameraList's entries as a two-column table. It holds a reference to the list, so every
 * read sees the list as it stands now. Display and tooltip both get the same text. reload makes
 * attached views read everything again after the list has changed.
 */
#include "camera_model.h"

#include "texts.h"

namespace lenfind {

QString camera_hint(const IPCamera &c) {
    // The subnet test comes first, so a camera on another subnet never shows the missing-web-UI
    // hint.
    if (!c.same_subnet) return text("Subnet doesn't match, dbclick to change !");
    if (!c.has_web_ui()) return text("Web UI doest not exist, dbclick to upgrade !");
    return QString::fromStdString(camera_url(c.found));
}

int CameraModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(cameras_.cameras().size());
}

int CameraModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant CameraModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const IPCamera *c = cameras_.at(index.row());
    if (!c) return QString();  // the list changed under the view
    if (index.column() == 0)
        return c->alias.empty() ? text("Anonymous") : QString::fromStdString(c->alias);
    return camera_hint(*c);
}

QVariant CameraModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section == 0 ? text("Name") : text("Hint");
}

void CameraModel::reload() {
    // Nothing changes between begin and end: the list has already changed, and the reset only
    // makes views re-read it.
    beginResetModel();
    endResetModel();
}

}  // namespace lenfind
