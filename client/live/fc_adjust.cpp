#include "live/fc_adjust.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "ui/controls.h"

namespace camvoro::live {

// A direction button: the code sent when it is pressed and the one sent when it is let go.
struct FCAdjust::Move {
    const char *name;
    std::uint8_t start;
    std::uint8_t stop;
};

namespace {

constexpr FCAdjust::Move kMoves[] = {
    {"adjust_up", 0, 1},        {"adjust_down", 2, 3},       {"adjust_right", 4, 5},
    {"adjust_left", 6, 7},      {"adjust_upleft", 91, 1},    {"adjust_upright", 90, 1},
    {"adjust_downleft", 93, 1}, {"adjust_downright", 92, 1},
};

constexpr std::uint8_t kCentreOn = 25;
constexpr std::uint8_t kCentreOff = 1;
constexpr std::uint8_t kVerticalOn = 26;
constexpr std::uint8_t kVerticalOff = 27;
constexpr std::uint8_t kHorizonOn = 28;
constexpr std::uint8_t kHorizonOff = 29;
constexpr std::uint8_t kPresetStore = 30;  // + 2 x preset index
constexpr std::uint8_t kPresetGo = 31;     // + 2 x preset index

// Image parameter ids.
constexpr std::uint8_t kResolution = 0;
constexpr std::uint8_t kBrightness = 1;
constexpr std::uint8_t kContrast = 2;
constexpr std::uint8_t kMode = 3;
constexpr std::uint8_t kFlipMirror = 5;

constexpr std::uint8_t kResolution320 = 8;
constexpr std::uint8_t kResolution640 = 32;

constexpr int kSettingsReport = 10;  // 8 bytes: resolution, brightness, contrast, mode, -, bits
constexpr int kSettingsSize = 8;
constexpr int kChangeReport = 11;  // 2 bytes: parameter id, value
constexpr int kChangeSize = 2;

// Camera threads reach a panel through a route number, never through a pointer they hold: a
// report that is already on its way when the panel rebinds or goes away finds no route and is
// dropped, and the panel cannot be deleted while a report is being posted to it.
struct ReportRoutes {
    std::mutex lock;
    std::unordered_map<std::uint64_t, FCAdjust *> panels;  // guarded by lock
    std::uint64_t next = 1;                                // guarded by lock
};

ReportRoutes &routes() {
    static ReportRoutes r;
    return r;
}

template <class T>
T *find_control(const ui::Window &host, const char *name) {
    return host.find<T>(QString::fromLatin1(name));
}

void set_slider_silently(QSlider *slider, int value) {
    if (!slider) return;
    const QSignalBlocker blocker(slider);
    slider->setValue(value);
}

}  // namespace

FCAdjust::FCAdjust(ui::Window &host, LiveRenderer &renderer) : host_(host), renderer_(renderer) {
    focus_ = find_control<QAbstractButton>(host_, "adjust_focus");
    center_ = find_control<QAbstractButton>(host_, "adjust_center");
    horizon_ = find_control<QAbstractButton>(host_, "adjust_horizon");
    vertical_ = find_control<QAbstractButton>(host_, "adjust_vertical");
    presets_ = find_control<QListWidget>(host_, "adjust_presets");
    preset_edit_ = find_control<QLineEdit>(host_, "adjust_preset_name");
    resolution_ = find_control<QComboBox>(host_, "adjust_resolution");
    mode_ = find_control<QComboBox>(host_, "adjust_mode");
    light_ = find_control<QSlider>(host_, "adjust_light");
    contrast_ = find_control<QSlider>(host_, "adjust_contrast");
    reverse_ = find_control<QAbstractButton>(host_, "adjust_reverse");
    mirror_ = find_control<QAbstractButton>(host_, "adjust_mirror");
    osd_ = find_control<QAbstractButton>(host_, "adjust_osd");

    for (const Move &m : kMoves) {
        auto *button = find_control<QAbstractButton>(host_, m.name);
        if (!button) continue;
        // A move starts when the button takes the focus; only a mouse press may give it, so that
        // moving through the panel with the keyboard does not turn the camera.
        button->setFocusPolicy(Qt::ClickFocus);
        button->installEventFilter(this);
        direction_buttons_.emplace_back(button, &m);
    }

    for (int i = 0; i < kPresetCount; ++i)
        preset_names_[i] = QStringLiteral("Preset %1").arg(i + 1);
    if (presets_) {
        const QSignalBlocker blocker(presets_);
        presets_->clear();
        for (const QString &name : preset_names_) presets_->addItem(name);
    }
    if (preset_edit_) preset_edit_->hide();

    if (osd_) renderer_.set_caption_enabled(ui::is_selected(osd_));
}

FCAdjust::~FCAdjust() {
    if (channel_) {
        channel_->set_image_callback(nullptr, nullptr);
        channel_->set_state_callback(kPanelStateSlot, nullptr, nullptr);
    }
    unroute();
}

// ---- binding ------------------------------------------------------------------------------

void FCAdjust::bind_window(LiveChannel *channel) {
    if (channel_) {
        channel_->set_image_callback(nullptr, nullptr);
        channel_->set_state_callback(kPanelStateSlot, nullptr, nullptr);
    }
    unroute();
    channel_ = channel;
    if (!channel_) {
        reset_image_controls();
        return;
    }
    {
        ReportRoutes &r = routes();
        std::lock_guard g(r.lock);
        route_ = r.next++;
        r.panels.emplace(route_, this);
    }
    void *route = reinterpret_cast<void *>(static_cast<std::uintptr_t>(route_));
    channel_->set_image_callback(&FCAdjust::on_image_report, route);
    channel_->set_state_callback(kPanelStateSlot, &FCAdjust::on_state_report, route);
    // A camera that is not logged in cannot be asked: it is asked when it logs in.
    if (channel_->link_state() == 1) channel_->get_image();
}

void FCAdjust::forget(LiveChannel *channel) {
    if (channel && channel == channel_) bind_window(nullptr);
}

void FCAdjust::unroute() {
    if (route_ == 0) return;
    ReportRoutes &r = routes();
    std::lock_guard g(r.lock);
    r.panels.erase(route_);
    route_ = 0;
}

void FCAdjust::reset_image_controls() {
    set_slider_silently(light_, 0);
    set_slider_silently(contrast_, 0);
    ui::select_item(resolution_, 0, false);
    ui::select_item(mode_, 0, false);
    ui::set_selected(reverse_, false, false);
    ui::set_selected(mirror_, false, false);
}

// ---- commands -----------------------------------------------------------------------------

void FCAdjust::ptz(std::uint8_t code) {
    if (channel_) channel_->ptz(code);
}

void FCAdjust::set_image(std::uint8_t parameter, std::uint8_t value) {
    if (channel_) channel_->set_image(parameter, value);
}

bool FCAdjust::notify(const ui::Notification &n) {
    if (!n.name.startsWith(QLatin1String("adjust_"))) return false;
    const QString &type = n.type;
    const QString &name = n.name;

    if (const Move *move = move_of(n.sender)) {
        if (type == QLatin1String("setfocus")) {
            start_move(*move);
        } else if (type == QLatin1String("click")) {
            // The release; a click without a press before it (the keyboard) still stops.
            ptz(move->stop);
            moving_ = nullptr;
            moving_button_ = nullptr;
            if (focus_) focus_->setFocus(Qt::OtherFocusReason);
        } else if (type == QLatin1String("killfocus") && moving_ == move) {
            // The focus went elsewhere while the button was held (another window took it).
            stop_move();
        }
        return true;
    }

    if (type == QLatin1String("click")) {
        if (name == QLatin1String("adjust_center")) {
            toggle_patrol(center_, kCentreOn, kCentreOff);
        } else if (name == QLatin1String("adjust_vertical")) {
            toggle_patrol(vertical_, kVerticalOn, kVerticalOff);
        } else if (name == QLatin1String("adjust_horizon")) {
            toggle_patrol(horizon_, kHorizonOn, kHorizonOff);
        } else if (name == QLatin1String("adjust_set")) {
            if (const int i = selected_preset(); i >= 0)
                ptz(static_cast<std::uint8_t>(kPresetStore + 2 * i));
        } else if (name == QLatin1String("adjust_go")) {
            if (const int i = selected_preset(); i >= 0)
                ptz(static_cast<std::uint8_t>(kPresetGo + 2 * i));
        } else if (name == QLatin1String("adjust_default")) {
            set_image(kResolution, kResolution640);
            set_image(kBrightness, 96);
            set_image(kContrast, 4);
            set_image(kMode, 0);
        }
    } else if (type == QLatin1String("valuechanged")) {
        if (name == QLatin1String("adjust_light")) {
            set_image(kBrightness, static_cast<std::uint8_t>(std::clamp(n.index, 0, 255)));
        } else if (name == QLatin1String("adjust_contrast")) {
            set_image(kContrast, static_cast<std::uint8_t>(std::clamp(n.index, 0, 255)));
        }
    } else if (type == QLatin1String("itemselect")) {
        if (name == QLatin1String("adjust_mode") && n.index >= 0 && n.index <= 255) {
            set_image(kMode, static_cast<std::uint8_t>(n.index));
        } else if (name == QLatin1String("adjust_resolution")) {
            if (n.index == 0) set_image(kResolution, kResolution320);
            if (n.index == 1) set_image(kResolution, kResolution640);
        }
    } else if (type == QLatin1String("selectchanged")) {
        if (name == QLatin1String("adjust_reverse") || name == QLatin1String("adjust_mirror")) {
            send_flip_mirror();
        } else if (name == QLatin1String("adjust_osd")) {
            renderer_.set_caption_enabled(ui::is_selected(osd_));
        }
    } else if (type == QLatin1String("itemactivate")) {
        if (name == QLatin1String("adjust_presets")) begin_rename(n.index);
    } else if (type == QLatin1String("return") || type == QLatin1String("killfocus")) {
        if (name == QLatin1String("adjust_preset_name")) finish_rename();
    }
    return true;
}

// ---- moves --------------------------------------------------------------------------------

const FCAdjust::Move *FCAdjust::move_of(const QWidget *control) const {
    for (const auto &[button, move] : direction_buttons_) {
        if (button == control) return move;
    }
    return nullptr;
}

void FCAdjust::start_move(const Move &move) {
    ptz(move.start);
    moving_ = &move;
    moving_button_ = nullptr;
    for (const auto &[button, m] : direction_buttons_) {
        if (m == &move) moving_button_ = button;
    }
}

void FCAdjust::stop_move() {
    if (!moving_) return;
    const Move *move = moving_;
    moving_ = nullptr;
    moving_button_ = nullptr;
    ptz(move->stop);
    if (focus_) focus_->setFocus(Qt::OtherFocusReason);
}

bool FCAdjust::eventFilter(QObject *watched, QEvent *event) {
    // A button let go away from itself gives no click, and the camera would keep turning. The
    // click (when there is one) comes while the release is handled; whatever move is still
    // held afterwards is stopped here.
    if (event->type() == QEvent::MouseButtonRelease && watched == moving_button_ &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const Move *held = moving_;
        QMetaObject::invokeMethod(
            this,
            [this, held] {
                if (moving_ == held) stop_move();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void FCAdjust::toggle_patrol(QAbstractButton *button, std::uint8_t on_code, std::uint8_t off_code) {
    if (!button) return;
    if (ui::user_data(button) == QLatin1String("true")) {
        ptz(off_code);
        ui::set_user_data(button, QStringLiteral("false"));
    } else {
        ptz(on_code);
        ui::set_user_data(button, QStringLiteral("true"));
    }
}

// ---- presets ------------------------------------------------------------------------------

int FCAdjust::selected_preset() const {
    if (!presets_) return -1;
    const QListWidgetItem *item = presets_->currentItem();
    if (!item || !item->isSelected()) return -1;
    const int row = presets_->row(item);
    return row >= 0 && row < kPresetCount ? row : -1;
}

QString FCAdjust::preset_name(int index) const {
    return index >= 0 && index < kPresetCount ? preset_names_[index] : QString();
}

void FCAdjust::begin_rename(int row) {
    if (!preset_edit_ || row < 0 || row >= kPresetCount) return;
    renaming_ = row;
    preset_edit_->setText(preset_names_[row]);
    preset_edit_->show();
    preset_edit_->selectAll();
    preset_edit_->setFocus(Qt::OtherFocusReason);
}

void FCAdjust::finish_rename() {
    // Hiding the edit takes its focus away, which comes back here as "killfocus": the row is
    // given up first so that the second call does nothing.
    if (renaming_ < 0 || !preset_edit_) return;
    const int row = renaming_;
    renaming_ = -1;
    const QString name = preset_edit_->text();
    if (name.toUcs4().size() < kPresetNameLimit) preset_names_[row] = name;
    // After Return the focus goes to the list before the edit is hidden: left to itself it would
    // pass to the next button, which the window would then click with that same Return key.
    if (preset_edit_->hasFocus() && presets_) presets_->setFocus(Qt::OtherFocusReason);
    preset_edit_->clear();
    preset_edit_->hide();
    refresh_presets();
}

void FCAdjust::refresh_presets() {
    if (!presets_) return;
    for (int i = 0; i < kPresetCount && i < presets_->count(); ++i) {
        presets_->item(i)->setText(preset_names_[i]);
    }
}

// ---- image settings -----------------------------------------------------------------------

void FCAdjust::send_flip_mirror() {
    const int bits = (ui::is_selected(reverse_) ? 1 : 0) + (ui::is_selected(mirror_) ? 2 : 0);
    set_image(kFlipMirror, static_cast<std::uint8_t>(bits));
}

void FCAdjust::on_image_report(int what, const std::uint8_t *data, int length, void *user) {
    if (!data || length <= 0) return;
    const auto route = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(user));
    std::vector<std::uint8_t> bytes(data, data + length);
    ReportRoutes &r = routes();
    std::lock_guard g(r.lock);
    const auto it = r.panels.find(route);
    if (it == r.panels.end()) return;
    FCAdjust *panel = it->second;
    // Posting under the lock: the panel leaves the table before it is deleted.
    QMetaObject::invokeMethod(
        panel,
        [panel, route, what, bytes = std::move(bytes)] { panel->apply_report(route, what, bytes); },
        Qt::QueuedConnection);
}

void FCAdjust::on_state_report(int state, void *user) {
    if (state != 1) return;
    const auto route = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(user));
    ReportRoutes &r = routes();
    std::lock_guard g(r.lock);
    const auto it = r.panels.find(route);
    if (it == r.panels.end()) return;
    FCAdjust *panel = it->second;
    QMetaObject::invokeMethod(
        panel,
        [panel, route] {
            if (route != 0 && route == panel->route_ && panel->channel_ &&
                panel->channel_->link_state() == 1)
                panel->channel_->get_image();
        },
        Qt::QueuedConnection);
}

void FCAdjust::apply_report(std::uint64_t route, int what, const std::vector<std::uint8_t> &data) {
    // A report of a channel that was unbound after it was posted.
    if (route == 0 || route != route_) return;
    // The controls are set without their notifications, so nothing goes back to the camera.
    if (what == kSettingsReport && data.size() >= kSettingsSize) {
        set_slider_silently(light_, data[1]);
        set_slider_silently(contrast_, data[2]);
        show_resolution(data[0]);
        show_mode(data[3]);
        show_flip_mirror(data[5]);
    } else if (what == kChangeReport && data.size() >= kChangeSize) {
        const std::uint8_t value = data[1];
        switch (data[0]) {
            case kResolution:
                show_resolution(value);
                break;
            case kBrightness:
                set_slider_silently(light_, value);
                break;
            case kContrast:
                set_slider_silently(contrast_, value);
                break;
            case kMode:
                show_mode(value);
                break;
            case kFlipMirror:
                show_flip_mirror(value);
                break;
            default:
                break;
        }
    }
}

void FCAdjust::show_resolution(std::uint8_t value) {
    if (value == kResolution320) ui::select_item(resolution_, 0, false);
    if (value == kResolution640) ui::select_item(resolution_, 1, false);
}

void FCAdjust::show_mode(std::uint8_t value) {
    // A mode the combo does not list leaves it as it is.
    if (mode_ && value < mode_->count()) ui::select_item(mode_, value, false);
}

void FCAdjust::show_flip_mirror(std::uint8_t bits) {
    ui::set_selected(reverse_, (bits & 1) != 0, false);
    ui::set_selected(mirror_, (bits & 2) != 0, false);
}

}  // namespace camvoro::live
