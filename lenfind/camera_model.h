// The camera table's two columns: the name, and the hint (or the camera's address).
#pragma once

#include <QAbstractTableModel>

#include "ip_camera.h"

namespace lenfind {

class CameraModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit CameraModel(const CameraList &cameras, QObject *parent = nullptr)
        : QAbstractTableModel(parent), cameras_(cameras) {}

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void reload();

  private:
    const CameraList &cameras_;
};

// The hint column's text of a camera.
QString camera_hint(const IPCamera &camera);

}  // namespace lenfind
