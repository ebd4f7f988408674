// The live side of the main window: the screen buttons, the sound button, the clock line, full
// screen, the tray icon and the demo's unattended start.
#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <filesystem>

#include "live/fc_adjust.h"
#include "live/live_channel.h"
#include "live/live_renderer.h"
#include "live/screen_layout.h"
#include "live/video_window.h"
#include "shell/device_tree.h"
#include "shell/error_dlg.h"
#include "shell/list_dlg.h"
#include "shell/login_state.h"
#include "shell/main_frame.h"
#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/statements.h"
#include "ui/controls.h"

namespace camvoro::shell {

namespace {

// Picture descriptors for "main_voice" that share one file; set_voice_picture uses the first when
// the selected window's sound is on and the second otherwise.
const char kVoiceOn[] = "file='177.bmp' dest='0,0,17,17' source='0,34,17,51'";
const char kVoiceOff[] = "file='177.bmp' dest='0,0,17,17' source='0,17,17,34'";
// Panels hidden by full screen; each one's visibility is saved first, so leaving full screen shows
// only those that were visible before.
const char *const kSidePanels[] = {"title_host",      "leftSSSS", "leftSSBtn",  "rightPanel",
                                   "screen_bar_host", "loglist",  "status_time"};
// The unattended start polls every 200 ms and stops after 30000 ms at the latest, which is 150
// ticks.
constexpr int kLiveAllPollMs = 200;
constexpr int kLiveAllLimitMs = 30000;

QString weekday_name(int day_of_week) {
    // Qt numbers Monday 1 ... Sunday 7.
    static const char *names[] = {"Monday",   "Tuesday", "Wednesday",
                                  "Thursday", "Friday",  "Saturday"};
    // Days 1 to 6 index the table; 7 and any out-of-range value give Sunday.
    if (day_of_week >= 1 && day_of_week <= 6) return QString::fromLatin1(names[day_of_week - 1]);
    return QStringLiteral("Sunday");
}

// The tray icon: a small camera of our own drawing.
QIcon tray_picture() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3d, 0x8f, 0xd1));
    p.drawRoundedRect(QRectF(3, 9, 20, 15), 3, 3);
    p.drawPolygon(QPolygonF({QPointF(23, 13), QPointF(29, 9), QPointF(29, 24), QPointF(23, 20)}));
    p.setBrush(QColor(0x1e, 0x22, 0x27));
    p.drawEllipse(QPointF(13, 16.5), 4.5, 4.5);
    return QIcon(pixmap);
}

}  // namespace

void MainFrame::screen_button(const QString &name) {
    if (!layout_) return;
    // Only three-character names "fp" plus one digit count, and only 1 to 8 reach split: "fp0" and
    // "fp9" are ignored, and "fp10" fails the length test.
    if (name.size() == 3 && name.startsWith(QLatin1String("fp")) && name[2].isDigit()) {
        const int n = name[2].digitValue();
        if (n >= 1 && n <= 8) layout_->split(n);
    } else if (name == QLatin1String("fullscreen")) {
        enter_full_screen();
    } else if (name == QLatin1String("prescreen")) {
        layout_->prev_group();
    } else if (name == QLatin1String("nextscreen")) {
        layout_->next_group();
    } else if (name == QLatin1String("autoscreen")) {
        auto *button = find<QAbstractButton>(name);
        auto *times = find<QComboBox>(QStringLiteral("switch_times"));
        // Auto switching follows the button's checked state; a missing "switch_times" combo uses
        // interval index 0.
        layout_->set_auto_switch(button && button->isChecked(), times ? times->currentIndex() : 0);
    }
}

// Static selection callback: user carries the MainFrame, and the previous channel is not used. The
// adjust panel follows the new selection before the sound picture is updated.
void MainFrame::on_selection(live::LiveChannel *selected, live::LiveChannel *, void *user) {
    auto *frame = static_cast<MainFrame *>(user);
    if (frame->adjust_) frame->adjust_->bind_window(selected);
    frame->set_voice_picture(selected);
}

void MainFrame::set_voice_picture(live::LiveChannel *selected) {
    auto *voice = find<QAbstractButton>(QStringLiteral("main_voice"));
    if (!voice) return;
    // No selection counts as sound off.
    const bool on = selected && selected->sound();
    ui::set_image(voice, QString::fromLatin1(on ? kVoiceOn : kVoiceOff));
    ui::set_selected(voice, on, false);
}

void MainFrame::toggle_voice() {
    live::LiveChannel *selected = layout_ ? layout_->selected_channel() : nullptr;
    // With no selected window nothing is toggled, but the picture is still reset to off.
    if (selected) selected->set_sound(!selected->sound());
    set_voice_picture(selected);
}

QString MainFrame::clock_text() const {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // The %.2d fields zero-pad, so month 3 prints as "03"; the user name comes from the current
    // login and is empty-safe only as far as c_str is.
    return QString::asprintf("%s    %.4d-%.2d-%.2d  %.2d:%.2d:%.2d  %s",
                             current_login().user().c_str(), d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second(),
                             weekday_name(d.dayOfWeek()).toUtf8().constData());
}

void MainFrame::clock_tick() {
    if (auto *status = find<QLabel>(QStringLiteral("status_time"))) status->setText(clock_text());
    // Smooth presentation shows new pictures as they are drawn; otherwise the clock shows them.
    if (!renderer_->smooth()) renderer_->present();
}

void MainFrame::read_picture_path() {
    store::CRowSet rows;
    // Only the first row is used; if the select fails or is empty, both paths keep their earlier
    // values.
    if (data_.Select(rows, store::sql::kPathSelectAll) && !rows.is_eof()) {
        picture_path_ = QString::fromStdString(rows.get_text("picturepath"));
        log_path_ = QString::fromStdString(rows.get_text("autologpath"));
    }
}

void MainFrame::make_folders() {
    // The error_code overload keeps a failed folder creation from throwing; the failure is
    // silently ignored.
    std::error_code ignored;
    if (!log_path_.isEmpty()) std::filesystem::create_directories(log_path_.toStdString(), ignored);
}

void MainFrame::snapshot_failed(const live::CameraIdentity &camera, const std::string &folder) {
    const QString name = QString::fromStdString(camera.name);
    const QString where = QString::fromStdString(folder);
    // A delivery thread: the strip is the UI thread's.
    QMetaObject::invokeMethod(
        this,
        [this, name, where] {
            if (strip_) strip_->notify_strip(tr("Snapshot failed !"), name, where);
        },
        Qt::QueuedConnection);
}

void MainFrame::apply_picture_path() {
    if (!tree_) return;
    std::error_code ignored;
    if (!picture_path_.isEmpty())
        std::filesystem::create_directories(picture_path_.toStdString(), ignored);
    // Every channel of the area view gets the same folder, including when the path is empty.
    for (live::LiveChannel *channel : tree_->tree().area_channels())
        channel->set_picture_folder(picture_path_.toStdString());
}

void MainFrame::enter_full_screen() {
    // The guard stops a second call from overwriting the saved visibility with the already-hidden
    // state.
    if (full_screen_) return;
    full_screen_ = true;
    for (const char *name : kSidePanels) {
        if (QWidget *w = find(QString::fromLatin1(name))) {
            w->setProperty("camvoro_was_visible", w->isVisible());
            w->hide();
        }
    }
    widget()->showFullScreen();
    if (video_) video_->setFocus();
    // The area is cleared and the grid drawn again because the video area has a new size.
    renderer_->clear_area();
    renderer_->draw_grid();
}

void MainFrame::leave_full_screen() {
    if (!full_screen_) return;
    full_screen_ = false;
    for (const char *name : kSidePanels) {
        QWidget *w = find(QString::fromLatin1(name));
        if (w && w->property("camvoro_was_visible").toBool()) w->show();
    }
    widget()->showMaximized();
    renderer_->clear_area();
    renderer_->draw_grid();
}

void MainFrame::add_tray_icon() {
    // Only one icon exists at a time; nothing is added when the system has no tray.
    if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(tray_picture(), this);
    tray_->setToolTip(QStringLiteral("Camvoro"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // Only a double click restores the window; single clicks are ignored.
        if (r == QSystemTrayIcon::DoubleClick) show_maximised();
    });
    tray_->show();
}

void MainFrame::remove_tray_icon() {
    if (!tray_) return;
    tray_->hide();
    // The pointer is reset so a later add_tray_icon can create a new icon.
    delete tray_;
    tray_ = nullptr;
}

// The demo's unattended start: connect every channel, then switch video on as each logs in.
void MainFrame::start_live_all() {
    if (!tree_) return;
    for (live::LiveChannel *channel : tree_->tree().area_channels())
        if (channel->link_state() == 0) channel->toggle_connect("qy");
    live_all_timer_ = new QTimer(this);
    live_all_elapsed_ms_ = 0;
    connect(live_all_timer_, &QTimer::timeout, this, [this] {
        bool waiting = false;
        for (live::LiveChannel *channel : tree_->tree().area_channels()) {
            // Each tick switches video on for channels at link_state 1 whose video_state is 0, so
            // channels that log in late are picked up later.
            if (channel->link_state() == 1 && channel->video_state() == 0) channel->toggle_video();
            if (channel->link_state() == 2) waiting = true;
        }
        live_all_elapsed_ms_ += kLiveAllPollMs;
        // The timer stops once no channel is at link_state 2, or once the limit is reached even if
        // some are still at link_state 2.
        if (!waiting || live_all_elapsed_ms_ >= kLiveAllLimitMs) live_all_timer_->stop();
    });
    live_all_timer_->start(kLiveAllPollMs);
}

}  // namespace camvoro::shell
