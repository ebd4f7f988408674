#include "shell/main_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <thread>

#include "emap/map_page.h"
#include "live/audio_device_factory.h"
#include "live/channel_recorder.h"
#include "live/fc_adjust.h"
#include "live/live_renderer.h"
#include "live/screen_layout.h"
#include "live/video_window.h"
#include "recording/disks.h"
#include "recording/recorder.h"
#include "recording/segment_rows.h"
#include "recording/storage_manager.h"
#include "shell/config_dlg.h"
#include "shell/device_tree.h"
#include "shell/error_dlg.h"
#include "shell/list_dlg.h"
#include "shell/log_window.h"
#include "shell/login_dialog.h"
#include "shell/login_state.h"
#include "shell/msg_box_dlg.h"
#include "shell/permissions.h"
#include "shell/record_page.h"
#include "shell/recording_reporter.h"
#include "shell/tree_editor.h"
#include "shell/wait_dlg.h"
#include "shell/write_log.h"
#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/settings_file.h"
#include "store/statements.h"
#include "ui/controls.h"
#include "ui/text_list.h"

namespace camvoro::shell {

namespace {

// Start-up texts of the waiting window.
const char kTextInitWindow[] = "初始化界面元素...";
const char kTextInitVideoWindow[] = "初始化DDraw窗口...";
const char kTextInitVideo[] = "初始化DDraw...";
const char kTextCheckDatabase[] = "检查数据库的完整性...";
const char kTextDataOk[] = "初始化数据成功";
const char kTextDatabaseFailed[] = "初始化数据库失败";
const char kTextSettingsFailed[] = "读取配置文件失败";
const char kTextClearTemporary[] = "清除数据库的临时记录...";
const char kTextReadData[] = "获取数据库数据...";

const char *const kTabNames[] = {"alllive", "allplayback", "allmap", "allconfig", "allrizhi"};
const char *const kPanels[] = {"ytCtrlCon", "syCtrlCon", "yzdCtrlCon"};

constexpr int kClockMs = 200;
constexpr int kSettingsTab = 3;
// The tree's width at the first start: a channel line with its four buttons fits.
constexpr int kTreeWidth = 320;
constexpr char kWindowSection[] = "window";
constexpr char kTreeWidthKey[] = "tree_width";
constexpr int kStripWaitMs = 3000;  // the strip gets this long to finish before closing anyway

QString utf8(const char *text) {
    return QString::fromUtf8(text);
}

// The live-view area is the whole display; its size is fixed for the run.
QSize display_size() {
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        const QSize size = s->size();
        if (size.width() >= 320 && size.height() >= 240) return size;
    }
    return QSize(1920, 1080);
}

}  // namespace

MainFrame::MainFrame(store::CPData &data, store::CSettingsFile &settings,
                     ui::DialogService &dialogs, StartOptions options)
    : ui::Window(QStringLiteral("UIMain.xml")),
      data_(data),
      settings_(settings),
      dialogs_(dialogs),
      options_(std::move(options)) {
    const QSize area = display_size();
    renderer_ = std::make_unique<live::LiveRenderer>(area.width(), area.height());
    log_ = std::make_unique<WriteLog>(data_);
    // Sound of the windows, talk-back and the alert chime (prepared once, here).
    audio_ = std::make_unique<live::DeviceAudioFactory>(dialogs_);
}

MainFrame::~MainFrame() {
    if (clock_) clock_->stop();
    if (tree_) tree_->tree().set_removing_listener(nullptr);
    adjust_.reset();    // it points at a channel
    map_page_.reset();  // its marks are bound to channels
    // Channels go before the renderer, the log and the recorder they use.
    config_.reset();
    log_window_.reset();
    if (video_) delete video_.data();
    layout_.reset();
    tree_.reset();
    remove_tray_icon();
}

QWidget *MainFrame::create_control(const QString &class_name, QWidget *parent) {
    return ui::Window::create_control(class_name, parent);
}

bool MainFrame::start() {
    if (!create()) return false;
    QDialog *root = widget();
    root->setObjectName(QStringLiteral("Dazov"));
    root->setWindowTitle(QStringLiteral("DAZOV"));
    root->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    root->installEventFilter(this);
    connect(root, &QDialog::finished, this, [this] { shut_down(); });
    adjust_ = std::make_unique<live::FCAdjust>(*this, *renderer_);
    init_window();
    init_data();
    return run_login(false);
}

void MainFrame::init_window() {
    wait_ = std::make_unique<CWaitDlg>();
    wait_shown_.start();
    wait_->show_now();
    wait_->show_text(utf8(kTextInitWindow));

    strip_ = std::make_unique<CErrorDlg>(widget());

    // Recording: warnings on the strip, status lines in the event log.
    const recording::Clock &clock = recording::system_clock();
    disks_ = std::make_unique<recording::LinuxDiskSource>();
    recording_reporter_ = std::make_unique<RecordingReporter>(*log_, strip_.get(), widget());
    storage_ =
        std::make_unique<recording::StorageManager>(data_, *disks_, *recording_reporter_, clock);
    recorder_ = std::make_unique<recording::Recorder>(
        recording::RecorderServices{data_, *storage_, *recording_reporter_, clock});
    auto recordings = std::make_unique<live::ChannelRecorder>(*recorder_, data_, clock);
    channel_recorder_ = recordings.get();
    recording_ = std::move(recordings);

    // The device tree with one live channel per camera channel.
    live::LiveServices services{*renderer_, *log_, *recording_, *audio_, this};
    tree_ = std::make_unique<CListDlg>(data_, services);

    wait_->show_text(utf8(kTextInitVideoWindow));
    layout_ = std::make_unique<live::ScreenLayout>(*renderer_, tree_->tree());
    layout_->set_selection_callback(&MainFrame::on_selection, this);
    wait_->show_text(utf8(kTextInitVideo));
    if (QWidget *host = find(QStringLiteral("videoHost"))) {
        auto *box = new QVBoxLayout(host);
        box->setContentsMargins(0, 0, 0, 0);
        video_ = new live::VideoWindow(*renderer_, *layout_, host);
        video_->setObjectName(QStringLiteral("DAZovWnd"));
        box->addWidget(video_);
    }
    renderer_->clear_area();
    renderer_->draw_grid();

    log_window_ = std::make_unique<Clog>(data_, dialogs_, *strip_);
    embed_window(*log_window_, find(QStringLiteral("page_logHost")));
    config_ = std::make_unique<CConfigDlg>(data_, tree_->tree(), dialogs_, *strip_,
                                           [this](const QString &path) {
                                               picture_path_ = path;
                                               apply_picture_path();
                                           });
    recording_services_ = std::make_unique<RecordingServices>(
        RecordingServices{*storage_, *recorder_, *channel_recorder_});
    config_->set_recording(recording_services_.get());
    config_->set_log_writer(log_.get());
    embed_window(*config_, find(QStringLiteral("page_configHost")));

    // The map page binds the marks of a map to the first channel of each camera of the tree.
    map_page_ = std::make_unique<emap::CMyMapVerticalLayoutUI>(
        dialogs_, [this](const QString &text) { strip_->notify_strip(text); },
        [this] {
            std::vector<emap::MapCamera> cameras;
            for (const std::string &name : tree_->tree().camera_names()) {
                const auto channels = tree_->tree().camera_channels(name);
                if (!channels.empty()) {
                    cameras.push_back({channels.front()->identity().host, channels.front()});
                }
            }
            return cameras;
        });
    embed_window(*map_page_, find(QStringLiteral("page_mapHost")));

    // The tree's width: the one the user left, else room for a channel line and its buttons.
    if (auto *splitter = find<QSplitter>(QStringLiteral("main_splitter"))) {
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
        connect(splitter, &QSplitter::splitterMoved, this, [this, splitter] {
            const QList<int> sizes = splitter->sizes();
            if (sizes.isEmpty() || sizes.front() <= 0) return;
            tree_width_pending_ = false;  // the user's width stands
            settings_.set_text(kWindowSection, kTreeWidthKey, std::to_string(sizes.front()));
            settings_.save();
        });
    }
}

int MainFrame::tree_width() const {
    const auto *splitter = find<QSplitter>(QStringLiteral("main_splitter"));
    return splitter && !splitter->sizes().isEmpty() ? splitter->sizes().front() : 0;
}

// Divides the splitter once it is wide enough for the tree's width and the tabs' least width;
// until then (a window not yet at its size) it waits for the next resize.
void MainFrame::apply_tree_width() {
    auto *splitter = find<QSplitter>(QStringLiteral("main_splitter"));
    if (!splitter || splitter->count() < 2) return;
    // The window has just been given its size: the splitter takes it before it is divided.
    if (QLayout *layout = widget()->layout()) layout->activate();
    const int remembered = settings_.get_number(kWindowSection, kTreeWidthKey);
    const int width = remembered > 0 ? remembered : kTreeWidth;
    const int rest = splitter->width() - splitter->handleWidth() - width;
    if (rest < splitter->widget(1)->minimumSizeHint().width()) {
        if (!tree_width_pending_) splitter->installEventFilter(this);
        tree_width_pending_ = true;
        return;
    }
    tree_width_pending_ = false;
    splitter->setSizes({width, rest});
}

void MainFrame::init_data() {
    // The strip shows itself with its first message.
    wait_->show_text(utf8(kTextCheckDatabase));
    const bool database_ok = data_.Connect();
    const bool settings_ok = settings_.load();
    // Segments that a crash left open end at their last complete frame.
    if (database_ok) recording::repair_unclosed_segments(data_);
    // Handles left in the table by an earlier run are cleared before the tree writes the new
    // ones, so that the group view and later group changes find this run's channels.
    data_.Execute(store::sql::kDeviceResetMemAddr);
    tree_->tree().set_removing_listener([this](live::LiveChannel *channel) {
        if (adjust_) adjust_->forget(channel);
        if (map_page_) map_page_->forget_channel(channel);
    });
    // A camera added or given another address after a map was opened finds its marks.
    tree_->tree().add_changed_listener([this] {
        if (map_page_) map_page_->cameras_changed();
    });
    tree_->tree().load();
    if (tree_->build()) {
        tree_->set_select_window([this](int index) { layout_->select_window(index); });
        tree_->set_click_guard([this] { return login_guard(); });
        // The tree's menu edits the inventory as the Devices page does, for administrators.
        editor_ = std::make_unique<TreeEditor>(data_, tree_->tree(), dialogs_, *strip_);
        tree_->set_editor(editor_.get(), [this] {
            if (!login_guard()) return false;
            if (may_use_tab(current_login().level(), kSettingsTab)) return true;
            strip_->notify_strip(QString::fromLatin1(kPermissionRefused));
            return false;
        });
        embed_window(*tree_, find(QStringLiteral("treeHost")));
        // The view buttons of the tree: area or group view, in the tree and on the screen.
        for (int view : {0, 1}) {
            auto *button = tree_->find<QAbstractButton>(QStringLiteral("groupbtn%1").arg(view + 1));
            if (!button) continue;
            connect(button, &QAbstractButton::clicked, this, [this, view] {
                if (!login_guard()) return;
                tree_->set_view(static_cast<TreeView>(view));
                layout_->switch_view(view, true);
            });
        }
    }
    QString result = utf8(kTextDataOk);
    if (!database_ok) result = utf8(kTextDatabaseFailed);
    if (!settings_ok) result = utf8(kTextSettingsFailed);
    wait_->show_text(result);
    wait_->show_text(utf8(kTextClearTemporary));
    wait_->show_text(utf8(kTextReadData));
    if (auto *calday = find<QLabel>(QStringLiteral("calday"))) {
        const QDate today = QDate::currentDate();
        calday->setText(QStringLiteral("%1 / %2").arg(today.year()).arg(today.month()));
    }
    for (const char *panel : kPanels) {
        if (QWidget *w = find(QString::fromLatin1(panel))) w->setVisible(false);
    }
    read_picture_path();
    make_folders();
    apply_picture_path();
    // Log rows past the history length go to the day's archive file before anyone can change it.
    if (config_) config_->archive_log();
}

bool MainFrame::run_login(bool again) {
    auto login = std::make_unique<CLoginDlg>(data_, settings_, current_login(), widget());
    if (!login->create()) {
        if (again) strip_->notify_strip(tr("init window error !"));
        return false;
    }
    login->widget()->setObjectName(again ? QStringLiteral("LOGIN") : QStringLiteral("IPCAMLOGIN"));
    login->centre();
    if (!widget()->isVisible()) {
        // The main window is not up yet: the login goes to the middle of the display.
        QDialog *dialog = login->widget();
        if (QScreen *screen = dialog->screen())
            dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    }
    if (wait_) {
        // Start-up can be quicker than the eye: the last text stays a moment.
        const qint64 left = options_.wait_minimum_ms - wait_shown_.elapsed();
        if (left > 0) {
            QEventLoop pause;
            QTimer::singleShot(static_cast<int>(left), &pause, &QEventLoop::quit);
            pause.exec(QEventLoop::ExcludeUserInputEvents);
        }
        start_texts_ = wait_->history();
        wait_->close();
        wait_.reset();
    }
    int result = ui::kCloseCancel;
    if (options_.login && !again) {
        // The unattended start: the same check as a click on "login".
        if (auto *user = login->find<QWidget>(QStringLiteral("userid")))
            ui::set_text(user, QString::fromStdString(options_.login->first));
        if (auto *pass = login->find<QWidget>(QStringLiteral("pass")))
            ui::set_text(pass, QString::fromStdString(options_.login->second));
        login->try_login();
        result = login->widget()->result() == ui::kCloseOk ? ui::kCloseOk : ui::kCloseCancel;
    } else {
        if (!again) widget()->hide();
        result = login->show_modal();
    }
    if (result != ui::kCloseOk) return false;
    if (!again) after_login();
    return true;
}

void MainFrame::after_login() {
    show_maximised();
    apply_tree_width();
    if (video_) video_->show();
    choose_tab(0);
    if (auto *list = find<ui::TextList>(QStringLiteral("loglist"))) {
        log_->bind_live_list(list);
        // Blank, No, IP, User, Time, Event, Remark: the event takes the room left.
        list->fit_columns(5);
    }
    // The recording disks and settings, then the record plans of every channel of the area tree
    // (a plan that records at once finds its disk).
    storage_->load_storage();
    recorder_->set_segment_length(storage_->segment_length());
    for (live::LiveChannel *channel : tree_->tree().area_channels())
        channel_recorder_->start_plan_scheduler(*channel);
    clock_ = new QTimer(this);
    connect(clock_, &QTimer::timeout, this, &MainFrame::clock_tick);
    clock_->start(kClockMs);
    add_tray_icon();
    if (options_.live_all) start_live_all();
}

void MainFrame::show_maximised() {
    QDialog *root = widget();
    if (!root) return;
    // Without a window manager a maximise request does nothing: take the screen's work area.
    if (QScreen *screen = root->screen()) root->setGeometry(screen->availableGeometry());
    root->showMaximized();
    root->raise();
    root->activateWindow();
}

// While logged out, an action first asks for a login; true when it was given and the action
// may go ahead.
bool MainFrame::login_guard() {
    if (!current_login().logged_out()) return true;
    if (in_guard_) return false;
    in_guard_ = true;
    const bool ok = run_login(true);
    in_guard_ = false;
    if (ok) current_login().set_logged_out(false);
    return ok;
}

void MainFrame::notify(const ui::Notification &n) {
    const QString &name = n.name;
    if (name.startsWith(QLatin1String("adjust_")) && adjust_) {
        // A press or click on the panel while logged out asks for a login first.
        const bool acts = n.type == QLatin1String("click") || n.type == QLatin1String("setfocus");
        if (acts && current_login().logged_out() && !login_guard()) return;
        adjust_->notify(n);
        return;
    }
    if (n.type != QLatin1String("click")) return;
    if (current_login().logged_out()) {
        const bool allowed = login_guard();
        if (!allowed || name == QLatin1String("alllogout")) {
            // Dropped: the tab buttons go back to the tab that is shown.
            if (auto *b = find<QAbstractButton>(QString::fromLatin1(kTabNames[tab_])))
                ui::set_selected(b, true, false);
            return;
        }
    }
    for (int i = 0; i < 5; ++i) {
        if (name == QLatin1String(kTabNames[i])) {
            choose_tab(ui::user_data(n.sender).toInt());
            return;
        }
    }
    if (name == QLatin1String("ytCtrlBtn") || name == QLatin1String("syCtrlBtn") ||
        name == QLatin1String("yzdCtrlBtn")) {
        toggle_panel(name);
    } else if (name == QLatin1String("closebtn")) {
        quit();
    } else if (name == QLatin1String("minbtn")) {
        // Only the tray icon remains; without a tray the window is minimised instead, so that
        // it can always be brought back.
        if (tray_)
            widget()->hide();
        else
            widget()->showMinimized();
    } else if (name == QLatin1String("maxbtn")) {
        show_maximised();
    } else if (name == QLatin1String("leftSSBtn")) {
        left_hidden_ = !left_hidden_;
        show_tree_for_tab();
        ui::set_text(n.sender, left_hidden_ ? QStringLiteral("›") : QStringLiteral("‹"));
    } else if (name == QLatin1String("alllogout")) {
        log_out();
    } else if (name == QLatin1String("main_voice")) {
        toggle_voice();
    } else {
        screen_button(name);
    }
}

void MainFrame::choose_tab(int tab) {
    if (tab < 0 || tab > 4) return;
    if (!may_use_tab(current_login().level(), tab)) {
        strip_->notify_strip(QString::fromLatin1(kPermissionRefused));
        tab = 0;
    }
    apply_tab(tab);
}

void MainFrame::apply_tab(int tab) {
    tab_ = tab;
    if (auto *button = find<QAbstractButton>(QString::fromLatin1(kTabNames[tab])))
        ui::set_selected(button, true, false);
    if (auto *pages = find<QStackedWidget>(QStringLiteral("mainTabs"))) pages->setCurrentIndex(tab);
    if (tab == kSettingsTab && tree_) {
        // The management pages work on the area view.
        tree_->set_view(TreeView::Area);
        if (auto *b = tree_->find<QAbstractButton>(QStringLiteral("groupbtn1")))
            b->setChecked(true);
    }
    show_tree_for_tab();
    if (tab == 0 && layout_) {
        // The live view comes back with the tree's current view.
        layout_->switch_view(static_cast<int>(tree_->tree().active_view()), false);
    }
    if (tab == 4 && log_window_) log_window_->refill_filters();
}

// The tree stands beside the live view (unless the user folded it away) and beside the
// management pages; the other tabs use the whole width.
void MainFrame::show_tree_for_tab() {
    QWidget *left = find(QStringLiteral("leftSSSS"));
    if (!left || full_screen_) return;
    left->setVisible(tab_ == kSettingsTab || (tab_ == 0 && !left_hidden_));
}

void MainFrame::toggle_panel(const QString &button) {
    const QString panel = QString(button).replace(QLatin1String("Btn"), QLatin1String("Con"));
    QWidget *target = find(panel);
    if (!target) return;
    if (!may_use_panel(current_login().level(), panel.toStdString())) {
        strip_->notify_strip(QString::fromLatin1(kPermissionRefused));
        if (auto *b = find<QAbstractButton>(button)) ui::set_selected(b, false, false);
        return;
    }
    const bool show = !target->isVisible();
    if (panel != QLatin1String("ytCtrlCon") && show) {
        // The image and preset panels share their place: one hides the other.
        for (const char *other : {"syCtrlCon", "yzdCtrlCon"}) {
            if (panel == QLatin1String(other)) continue;
            if (QWidget *w = find(QString::fromLatin1(other))) w->setVisible(false);
        }
    }
    target->setVisible(show);
    // Each panel's button shows whether its panel is open.
    for (const char *name : kPanels) {
        QWidget *w = find(QString::fromLatin1(name));
        const QString b =
            QString::fromLatin1(name).replace(QLatin1String("Con"), QLatin1String("Btn"));
        if (auto *toggle = find<QAbstractButton>(b); toggle && w && toggle->isCheckable())
            ui::set_selected(toggle, !w->isHidden(), false);
    }
}

void MainFrame::quit() {
    remove_tray_icon();
    close(ui::kCloseCancel);
}

void MainFrame::log_out(std::optional<bool> answer) {
    bool confirmed = false;
    if (answer) {
        confirmed = *answer;
    } else {
        CDlgMsgBox box(tr("Log Out"), tr("Do you want to log out?"), widget());
        box.centre();
        confirmed = box.show_modal() == ui::kCloseOk;
    }
    if (!confirmed) return;
    apply_tab(0);
    current_login().set_logged_out(true);
}

bool MainFrame::eventFilter(QObject *watched, QEvent *event) {
    if (tree_width_pending_ && event->type() == QEvent::Resize &&
        watched == find<QSplitter>(QStringLiteral("main_splitter"))) {
        QMetaObject::invokeMethod(this, &MainFrame::apply_tree_width, Qt::QueuedConnection);
    }
    if (watched == widget() && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            if (full_screen_) leave_full_screen();
            return true;  // Escape never closes the main window
        }
    }
    return ui::Window::eventFilter(watched, event);
}

void MainFrame::shut_down() {
    if (shutting_down_) return;
    shutting_down_ = true;
    remove_tray_icon();
    // The strip finishes its animation first (bounded: it never holds the close for long).
    if (strip_) {
        QElapsedTimer waited;
        waited.start();
        while (!strip_->ready_to_close() && waited.elapsed() < kStripWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        strip_->close();
    }
    if (clock_) clock_->stop();
    if (live_all_timer_) live_all_timer_->stop();
    QCoreApplication::quit();
}

}  // namespace camvoro::shell
