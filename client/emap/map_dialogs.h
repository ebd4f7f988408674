// The two small windows of the map page: the new-map window (size and background picture) and
// the window that names a camera mark's camera.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "ui/window.h"

namespace camvoro::ui {
class DialogService;
}

namespace camvoro::emap {

// "openpic.xml": width, height and an optional picture file; OK ("map_sure") checks the size.
class COpenpicdlg final : public ui::Window {
    Q_OBJECT
  public:
    COpenpicdlg(ui::DialogService &dialogs, QWidget *parent = nullptr);

    int map_width() const { return width_; }
    int map_height() const { return height_; }
    QString background() const { return background_; }

  protected:
    void notify(const ui::Notification &n) override;

  private:
    ui::DialogService &dialogs_;
    int width_ = 0;
    int height_ = 0;
    QString background_;
};

// "mapadddevice.xml": the combo "m_comip" lists the cameras' host texts.
class CMapAdddevice final : public ui::Window {
    Q_OBJECT
  public:
    CMapAdddevice(std::vector<std::string> hosts, QWidget *parent = nullptr);
    // Builds the window and lists the hosts. False when the skin file is missing.
    bool build();
    std::string chosen() const { return chosen_; }

  protected:
    void notify(const ui::Notification &n) override;

  private:
    const std::vector<std::string> hosts_;
    std::string chosen_;
};

}  // namespace camvoro::emap
