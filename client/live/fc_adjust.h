#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "ui/window.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSlider;

namespace camvoro::live {

class LiveChannel;
class LiveRenderer;

// The pan/tilt and image panel beside the live grid. It works on the controls named "adjust_..."
// of its host window and acts on the camera of the selected live window: direction moves while a
// button is held, patrols, 16 presets, and the camera's image settings, which it also shows as the
// camera reports them. Its caption switch turns the picture caption of every window on and off.
//
// Everything runs on the UI thread. The camera's reports arrive on camera threads and are posted
// here before any control is touched.
class FCAdjust : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPresetCount = 16;
    // A preset name is taken only when it is shorter than this (in characters).
    static constexpr int kPresetNameLimit = 40;

    // `host` holds the controls (its skin has every "adjust_..." name); both must outlive the
    // panel. The caption switch of `renderer` is set from "adjust_osd".
    FCAdjust(ui::Window &host, LiveRenderer &renderer);
    ~FCAdjust() override;
    FCAdjust(const FCAdjust &) = delete;
    FCAdjust &operator=(const FCAdjust &) = delete;

    // The channel of the newly selected window, or null for an empty window. The panel takes the
    // channel's image reports and asks it for its settings (at once when it is logged in, else
    // when it logs in); with null it resets the image controls. The bound channel must stay alive
    // until it is unbound: call bind_window(nullptr) (or forget()) before deleting it.
    void bind_window(LiveChannel *channel);
    LiveChannel *bound_window() const { return channel_; }
    // Unbinds when `channel` is the bound one (for a channel about to be deleted).
    void forget(LiveChannel *channel);

    // A notification of the host window; true when it came from one of the panel's controls.
    bool notify(const ui::Notification &n);

    QString preset_name(int index) const;

    // A direction button and its codes (defined with the panel's tables).
    struct Move;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    static void on_image_report(int what, const std::uint8_t *data, int length, void *user);
    // The bound channel logged in: its settings are read then.
    static void on_state_report(int state, void *user);
    // The panel takes the channel's second state callback (the tree has the first).
    static constexpr int kPanelStateSlot = 1;

    const Move *move_of(const QWidget *control) const;
    void start_move(const Move &move);
    void stop_move();
    void toggle_patrol(QAbstractButton *button, std::uint8_t on_code, std::uint8_t off_code);
    int selected_preset() const;
    void begin_rename(int row);
    void finish_rename();
    void refresh_presets();
    void send_flip_mirror();
    void reset_image_controls();
    void apply_report(std::uint64_t route, int what, const std::vector<std::uint8_t> &data);
    void show_resolution(std::uint8_t value);
    void show_mode(std::uint8_t value);
    void show_flip_mirror(std::uint8_t bits);
    void unroute();

    void ptz(std::uint8_t code);
    void set_image(std::uint8_t parameter, std::uint8_t value);

    ui::Window &host_;
    LiveRenderer &renderer_;

    QAbstractButton *focus_ = nullptr;  // the controls, found once
    QAbstractButton *center_ = nullptr;
    QAbstractButton *horizon_ = nullptr;
    QAbstractButton *vertical_ = nullptr;
    QListWidget *presets_ = nullptr;
    QLineEdit *preset_edit_ = nullptr;
    QComboBox *resolution_ = nullptr;
    QComboBox *mode_ = nullptr;
    QSlider *light_ = nullptr;
    QSlider *contrast_ = nullptr;
    QAbstractButton *reverse_ = nullptr;
    QAbstractButton *mirror_ = nullptr;
    QAbstractButton *osd_ = nullptr;
    std::vector<std::pair<QAbstractButton *, const Move *>> direction_buttons_;

    LiveChannel *channel_ = nullptr;
    std::uint64_t route_ = 0;       // the bound channel's report route, 0 when unbound
    const Move *moving_ = nullptr;  // the direction held down, waiting for its stop
    QAbstractButton *moving_button_ = nullptr;
    int renaming_ = -1;  // the preset row being renamed
    std::array<QString, kPresetCount> preset_names_;
};

}  // namespace camvoro::live
