// The map page of the main window ("map.xml", `CMyMapVerticalLayoutUI`): the toolbar (new, open,
// save, edit), the tool panel (shape, pen width, line type, colour swatches and R/G/B sliders,
// command) and the map view placed over the container "mapPaiter", 3 pixels inside its edges.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include "emap/map_view.h"
#include "ui/window.h"

namespace camvoro::ui {
class DialogService;
}

namespace camvoro::emap {

class CMyMapVerticalLayoutUI final : public ui::Window {
    Q_OBJECT
  public:
    // `message` shows a short message to the user (the main window's pop-up).
    CMyMapVerticalLayoutUI(ui::DialogService &dialogs, std::function<void(const QString &)> message,
                           CameraSource cameras, QWidget *parent = nullptr);
    ~CMyMapVerticalLayoutUI() override;

    // Valid after create().
    CDDrawMapDlg *view() const { return view_; }

    // What the toolbar's buttons do once their dialog has answered (tests drive these).
    bool make_map(int width, int height, const QString &background);
    bool open_file(const QString &path);
    bool save_file(QString path);
    void toggle_edit();
    // A camera is leaving the device list.
    void forget_channel(live::LiveChannel *channel);
    // The device list changed: marks are bound to the cameras it holds now.
    void cameras_changed();
    // The template colour from the three sliders (always opaque).
    std::uint32_t slider_colour() const;

  protected:
    void notify(const ui::Notification &n) override;

  private:
    void build_view();
    void choose_new();
    void choose_open();
    void choose_save();
    void option_chosen(QWidget *option);
    void sliders_changed();
    void show_colour(std::uint32_t argb);
    void mark_menu(QPoint global, QPoint map_point);

    ui::DialogService &dialogs_;
    const std::function<void(const QString &)> message_;
    const CameraSource cameras_;
    QPointer<CDDrawMapDlg> view_;
};

}  // namespace camvoro::emap
