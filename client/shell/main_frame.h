// The main window: start-up in order (waiting window, notification strip, database, settings,
// device tree, login), the five tabs with their permissions, the control panels, the live grid
// with its buttons, the clock line, the tray icon, log-out and shut-down.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include "live/channel_audio.h"
#include "live/live_channel.h"
#include "live/recording_control.h"
#include "ui/window.h"

class QSystemTrayIcon;
class QTimer;

namespace camvoro::store {
class CPData;
class CSettingsFile;
}  // namespace camvoro::store

namespace camvoro::ui {
class DialogService;
}

namespace camvoro::recording {
class DiskSource;
class Recorder;
class StorageManager;
}  // namespace camvoro::recording

namespace camvoro::live {
class ChannelRecorder;
class FCAdjust;
class LiveChannel;
class LiveRenderer;
class ScreenLayout;
class VideoWindow;
}  // namespace camvoro::live

namespace camvoro::emap {
class CMyMapVerticalLayoutUI;
}

namespace camvoro::shell {

class CConfigDlg;
class CErrorDlg;
class CListDlg;
class RecordingReporter;
struct RecordingServices;
class CWaitDlg;
class TreeEditor;
class Clog;
class WriteLog;

struct StartOptions {
    // Log in with this account instead of asking (the demo's unattended run); the same check as
    // the login window. Empty: ask.
    std::optional<std::pair<std::string, std::string>> login;
    // After the login, connect every channel of the area view and switch its video on.
    bool live_all = false;
    // The waiting window stays at least this long, so that its texts can be read.
    int wait_minimum_ms = 0;
};

class MainFrame final : public ui::Window, private live::SnapshotReport {
    Q_OBJECT
  public:
    MainFrame(store::CPData &data, store::CSettingsFile &settings, ui::DialogService &dialogs,
              StartOptions options = {});
    ~MainFrame() override;

    // Builds the window and its children, loads the data and runs the login. False when the
    // login was cancelled (the program ends) or the window could not be built.
    bool start();

    // Brings the window to the front maximised (a second start of the program asks for this).
    void show_maximised();

    // The notification strip, for every window of the shell.
    CErrorDlg &strip() { return *strip_; }
    CListDlg *tree() const { return tree_.get(); }
    TreeEditor *editor() const { return editor_.get(); }
    live::ScreenLayout *layout() const { return layout_.get(); }
    live::FCAdjust *adjust() const { return adjust_.get(); }
    emap::CMyMapVerticalLayoutUI *map_page() const { return map_page_.get(); }
    live::LiveRenderer &renderer() { return *renderer_; }
    WriteLog &log() { return *log_; }
    int current_tab() const { return tab_; }
    // The width the tree has beside the tabs (remembered in the settings file when moved).
    int tree_width() const;
    QString clock_text() const;
    QString picture_path() const { return picture_path_; }
    // The start-up texts of the waiting window, as CWaitDlg::history() gave them.
    QStringList start_texts() const { return start_texts_; }

    // The tab and panel choices as a click on them would make them (tests drive these).
    void choose_tab(int tab);
    void toggle_panel(const QString &button);
    // Ends the program as the close button does (a quit signal asks for this).
    void quit();
    // Log-out: asks first (answer given by tests), then every later action asks for a login.
    void log_out(std::optional<bool> answer = std::nullopt);
    // The text shown on "main_voice" for the selected window's sound.
    void toggle_voice();
    // One tick of the clock line.
    void clock_tick();

  protected:
    void notify(const ui::Notification &n) override;
    QWidget *create_control(const QString &class_name, QWidget *parent) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void init_window();
    void init_data();
    bool run_login(bool again);
    void after_login();
    bool login_guard();
    void apply_tab(int tab);
    void show_tree_for_tab();
    void apply_tree_width();
    void set_voice_picture(live::LiveChannel *selected);
    static void on_selection(live::LiveChannel *selected, live::LiveChannel *previous, void *user);
    void read_picture_path();
    void apply_picture_path();
    // The log folder is made at start when it is missing (the picture folder whenever it is set).
    void make_folders();
    void snapshot_failed(const live::CameraIdentity &camera, const std::string &folder) override;
    void enter_full_screen();
    void leave_full_screen();
    void add_tray_icon();
    void remove_tray_icon();
    void start_live_all();
    void shut_down();
    void screen_button(const QString &name);

    store::CPData &data_;
    store::CSettingsFile &settings_;
    ui::DialogService &dialogs_;
    const StartOptions options_;

    std::unique_ptr<live::LiveRenderer> renderer_;
    std::unique_ptr<WriteLog> log_;
    // The recorder: disks, storage management, the files' writer and the live channels' side.
    std::unique_ptr<recording::DiskSource> disks_;
    std::unique_ptr<RecordingReporter> recording_reporter_;
    std::unique_ptr<recording::StorageManager> storage_;
    std::unique_ptr<recording::Recorder> recorder_;
    std::unique_ptr<live::RecordingControl> recording_;
    live::ChannelRecorder *channel_recorder_ = nullptr;      // recording_ itself
    std::unique_ptr<RecordingServices> recording_services_;  // for the record management page
    std::unique_ptr<live::AudioFactory> audio_;
    std::unique_ptr<CErrorDlg> strip_;
    std::unique_ptr<CWaitDlg> wait_;
    std::unique_ptr<CListDlg> tree_;
    std::unique_ptr<TreeEditor> editor_;
    std::unique_ptr<live::ScreenLayout> layout_;
    std::unique_ptr<live::FCAdjust> adjust_;
    QPointer<live::VideoWindow> video_;
    std::unique_ptr<Clog> log_window_;
    std::unique_ptr<CConfigDlg> config_;
    std::unique_ptr<emap::CMyMapVerticalLayoutUI> map_page_;
    QSystemTrayIcon *tray_ = nullptr;
    QTimer *clock_ = nullptr;
    QTimer *live_all_timer_ = nullptr;
    int live_all_elapsed_ms_ = 0;

    QString picture_path_;
    QStringList start_texts_;
    QElapsedTimer wait_shown_;
    QString log_path_;
    int tab_ = 0;
    bool full_screen_ = false;
    bool left_hidden_ = false;
    bool tree_width_pending_ = false;  // the splitter waits for a width that holds the tree  // the
                                       // tree folded away in the live view by "leftSSBtn"
    bool shutting_down_ = false;
    bool in_guard_ = false;
};

}  // namespace camvoro::shell
