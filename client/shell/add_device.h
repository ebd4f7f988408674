// The camera dialog ("AddDevice.xml", window class "AddDevice"): adds a camera or changes one.
// It checks the fields and stores nothing; the caller acts on OK.
#pragma once

#include <QString>

#include "shell/device_tree.h"
#include "shell/input_dialog.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::shell {

class CAddDevice : public InputDialog {
    Q_OBJECT
  public:
    enum class Mode { Add, Change };

    // In change mode `camera` is the camera as it is now; its name is the one being changed.
    CAddDevice(store::CPData &data, CameraDescription camera, Mode mode, QWidget *parent = nullptr);

    bool build();
    // The fields as they stand (area, channel count and mac of a changed camera stay).
    CameraDescription description() const;

  private:
    QString check(QWidget *&field) const override;

    store::CPData &data_;
    const CameraDescription initial_;
    const Mode mode_;
};

}  // namespace camvoro::shell
