/*
 * Builds the parameter window from a skin file and gives each tab a scrollable column of group
 * boxes, one per settings page. Every button goes through click(), which starts a refresh, set,
 * command, test or scan in the ParameterManager. The manager's listener reports each result, and
 * results from other threads are queued to the UI thread. on_event drops the results of a camera
 * that is no longer assigned, and show_values copies a page's fields into its editors. start_set
 * goes the other way: it hands changed editor texts to the manager before asking it to send.
 * refused_now_ lets each start routine see a refusal reported during its own call, so no log line
 * is written for an operation that did not run.
 */
#include "paramtersma_ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStringList>
#include <QThread>
#include <QUiLoader>
#include <QVBoxLayout>
#include <cstdlib>

#include "live/live_channel.h"
#include "live/log_writer.h"
#include "shell/device_tree.h"
#include "shell/strip_notifier.h"
#include "system_pages.h"
#include "ui/controls.h"
#include "ui/page_loader.h"
#include "ui/skin.h"
#include "ui/text_list.h"
#include "update_backup_ui.h"
#include "upgrade_backup.h"

namespace camvoro::config {

namespace {

// Object names of the tab buttons in the skin. click() treats any button name starting with "Pam"
// as a tab switch and uses the button's user data as the page index.
const char *const kTabs[] = {"Pamuser", "Pamnet", "Pamwlan",  "Pammsg",
                             "Pamlog",  "Pamsys", "Pamsundry"};

QString q(const std::string &s) {
    return QString::fromStdString(s);
}

// The section titles of the pages.
QString title_of(const std::string &page) {
    // A page without an entry here is titled with its own name.
    static const std::map<std::string, const char *> titles = {
        {"users", "Users"},       {"network", "Network"}, {"wireless", "Wireless"},
        {"pppoe", "PPPoE"},       {"upnp", "UPnP"},       {"ddns", "Dynamic DNS"},
        {"mail", "Mail"},         {"msn", "MSN"},         {"ftp", "FTP"},
        {"log", "Log"},           {"system", "Status"},   {"datetime", "Date and time"},
        {"misc", "Miscellaneous"}};
    auto it = titles.find(page);
    return it == titles.end() ? q(page) : QString::fromLatin1(it->second);
}

// The entries of a value chosen from a list: the text shown and the value sent.
std::vector<std::pair<QString, QString>> choices(const std::string &page, const std::string &name) {
    std::vector<std::pair<QString, QString>> list;
    // Only the time zone and the daylight saving advance of the date and time page get a list.
    // Every other field gets an empty list, which build_tab takes to mean a line editor.
    if (page == "datetime" && name == "tz") {
        // Seconds west of UTC, shown as the zone's offset from GMT.
        for (int tz : kTimeZones) {
            // Example: tz = -19800 gives east = 19800, shown as "GMT+05:30" with "-19800" as the
            // value sent back; tz = 18000 gives east = -18000, shown as "GMT-05:00".
            const int east = -tz;
            list.emplace_back(QStringLiteral("GMT%1%2:%3")
                                  .arg(east < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                  .arg(std::abs(east) / 3600, 2, 10, QLatin1Char('0'))
                                  .arg(std::abs(east) % 3600 / 60, 2, 10, QLatin1Char('0')),
                              QString::number(tz));
        }
    } else if (page == "datetime" && name == "advance") {
        const char *const texts[] = {"0 min", "30 min", "60 min", "90 min", "120 min"};
        // The item index is the value sent: index i stands for i half hours, which matches the
        // 0..4 range of the page's advance field.
        for (int i = 0; i < 5; ++i)
            list.emplace_back(QString::fromLatin1(texts[i]), QString::number(i));
    }
    return list;
}

}  // namespace

CParamtersmaUI::CParamtersmaUI(shell::DeviceTree &tree, live::LogWriter *log,
                               shell::StripNotifier &strip, QWidget *parent, HttpLimits limits)
    : QWidget(parent), tree_(tree), log_(log), strip_(strip) {
    setObjectName(QStringLiteral("ParamterManager"));
    // The default chooser opens a save dialog. set_file_chooser can replace it, and export_log
    // treats an empty result as a cancel.
    choose_file_ = [this](const QString &title) {
        return QFileDialog::getSaveFileName(this, title);
    };
    // Results arrive on request threads; they are carried to the UI thread, where on_event
    // drops those of a camera that is no longer assigned. Refusals are reported on the UI
    // thread before refresh()/set() return.
    QPointer<CParamtersmaUI> self(this);
    manager_ = std::make_unique<ParameterManager>(
        [this](const PageEvent &e) {
            // A result delivered on the UI thread comes from inside the manager call that started
            // it, so a failure here sets refused_now_ for the caller to check once that call
            // returns.
            if (QThread::currentThread() == thread()) {
                if (!e.ok) refused_now_ = true;
                on_event(e);
                return;
            }
            // The manager is destroyed first in the destructor, so `this` is alive here; the
            // queued call is dropped by Qt if the window goes before it runs.
            QMetaObject::invokeMethod(
                this, [this, e] { on_event(e); }, Qt::QueuedConnection);
        },
        limits);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QFile file(ui::skin_path(QStringLiteral("ParamtersMa.xml")));
    ui::PageLoader loader;
    QWidget *page = file.open(QIODevice::ReadOnly) ? loader.load(&file, this) : nullptr;
    // If the skin file cannot be opened or loaded, the window stays empty: there are no tabs,
    // editors or camera list, and no tree listener is added, so tree_token_ stays -1 and the
    // destructor removes nothing.
    if (!page) return;
    layout->addWidget(page);

    cameras_ = page->findChild<ui::TextList *>(QStringLiteral("Pam_cameras"));
    camera_label_ = page->findChild<QLabel *>(QStringLiteral("Pam_camera"));
    if (cameras_) {
        cameras_->set_columns({QStringLiteral("Cameras")});
        // The list keeps no copy of the names; it asks for each row's text, so refresh_cameras
        // only has to reset the row count.
        cameras_->set_text_callback([this](int row, int) -> QString {
            if (row < 0 || row >= static_cast<int>(camera_names_.size())) return {};
            return q(camera_names_[static_cast<size_t>(row)]);
        });
        connect(cameras_, &QAbstractItemView::activated, this,
                [this](const QModelIndex &index) { choose_camera(index.row()); });
        connect(cameras_, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex &index) { choose_camera(index.row()); });
    }
    // A tab button missing from the skin is not registered, and clicking its name later does
    // nothing.
    for (const char *name : kTabs) {
        if (auto *b = page->findChild<QPushButton *>(QString::fromLatin1(name))) {
            const QString n = QString::fromLatin1(name);
            buttons_[n] = b;
            connect(b, &QPushButton::clicked, this, [this, n] { click(n); });
        }
    }
    auto host = [page](const char *name) {
        return page->findChild<QWidget *>(QString::fromLatin1(name));
    };
    // Each Section names a page with its Refresh and Set button names and any further buttons. An
    // empty Set name, as on the log page, adds no Set button, and the last argument puts the log
    // view under this tab.
    build_tab(
        host("Pam_user_page"),
        {{"users", "user_ref", "user_set", {{"user_change", tr("Change"), Action::change_user}}}},
        false);
    build_tab(host("Pam_net_page"), {{"network", "net_ref", "net_set"}}, false);
    build_tab(host("Pam_wlan_page"),
              {{"wireless", "wlan_ref", "wlan_set", {{"wlan_seach", tr("Search"), Action::scan}}}},
              false);
    build_tab(host("Pam_msg_page"),
              {{"pppoe", "adsl_ref", "adsl_set"},
               {"upnp", "upnp_ref", "upnp_set"},
               {"ddns", "ddns_ref", "ddns_set"},
               {"mail", "mail_ref", "mail_set", {{"email_test", tr("Test"), Action::test}}},
               {"msn", "msn_ref", "msn_set"},
               {"ftp", "ftp_ref", "ftp_set", {{"ftp_test", tr("Test"), Action::test}}}},
              false);
    build_tab(host("Pam_log_page"),
              {{"log", "log_ref", {}, {{"log_exp", tr("Export"), Action::export_log}}}}, true);
    build_tab(host("Pam_sys_page"),
              {{"system",
                "status_ref",
                "syschange",
                {{"sys_reboot", tr("Reboot"), Action::reboot},
                 {"sys_default", tr("Factory defaults"), Action::factory_reset}}},
               {"datetime", "sys_refresh", "sys_submit"}},
              false);
    build_tab(host("Pam_sundry_page"), {{"misc", "misc_ref", "misc_set"}}, false);

    // The upgrade and backup page is a separate widget. assign_camera gives it the account and the
    // manager's assignment number.
    if (QWidget *up = host("Pam_up_page")) {
        auto *box = new QVBoxLayout(up);
        update_ = new FCupdateandbkup(strip_, up, limits);
        box->addWidget(update_);
    }

    // The camera list follows the device tree. The token is kept so the destructor can remove the
    // listener.
    tree_token_ = tree_.add_changed_listener([this] { refresh_cameras(); });
    refresh_cameras();
}

CParamtersmaUI::~CParamtersmaUI() {
    manager_.reset();  // no event is reported after this
    // tree_token_ is -1 when the constructor returned before adding the listener.
    if (tree_token_ >= 0) tree_.remove_changed_listener(tree_token_);
}

void CParamtersmaUI::build_tab(QWidget *host, const std::vector<Section> &sections, bool with_log) {
    // A host missing from the skin gives its pages no editors. show_values then finds nothing to
    // fill, and start_set sends the manager's values unchanged.
    if (!host) return;
    auto *outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(host);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *inner = new QWidget(scroll);
    auto *column = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    for (const Section &s : sections) {
        auto *box = new QGroupBox(title_of(s.page), inner);
        auto *form = new QFormLayout(box);
        // The users page gets a list of eight accounts and three editors instead of one editor per
        // field. Its fields are skipped below, so it never enters editors_.
        if (s.page == "users") build_users(box, form);
        for (const Field &f : manager_->fields(s.page)) {
            if (s.page == "users") break;  // the list and its three editors stand for them
            Editor e;
            e.read_only = f.read_only;
            // Editors are named "page.name", for example "datetime.tz", which is also the key used
            // by editor() and shown().
            const QString object = q(s.page + "." + f.name);
            // Flags become check boxes, fields with a choices() list become combo boxes, and all
            // others become line editors. read_only disables a check box and makes a line editor
            // read-only.
            if (f.kind == FieldKind::flag) {
                e.box = new QCheckBox(box);
                e.box->setObjectName(object);
                e.box->setEnabled(!f.read_only);
                form->addRow(q(f.name), e.box);
            } else if (const auto list = choices(s.page, f.name); !list.empty()) {
                e.combo = new QComboBox(box);
                e.combo->setObjectName(object);
                for (const auto &[text, value] : list) e.combo->addItem(text, value);
                // No item is selected until a refresh reports a listed value. Until then shown()
                // returns empty, and start_set treats that as nothing chosen.
                e.combo->setCurrentIndex(-1);
                form->addRow(q(f.name), e.combo);
            } else {
                e.line = new QLineEdit(box);
                e.line->setObjectName(object);
                e.line->setReadOnly(f.read_only);
                if (f.secret) e.line->setEchoMode(QLineEdit::Password);
                form->addRow(q(f.name), e.line);
            }
            editors_[s.page][f.name] = e;
        }
        auto *row = new QHBoxLayout();
        // Every section button is registered by name in buttons_, and in actions_ together with
        // its page, so click() can dispatch it. A name used twice replaces the earlier map
        // entries.
        auto add_button = [&](const QString &name, const QString &text, Action action) {
            auto *b = new QPushButton(text, box);
            b->setObjectName(name);
            buttons_[name] = b;
            actions_[name] = {s.page, action};
            connect(b, &QPushButton::clicked, this, [this, name] { click(name); });
            row->addWidget(b);
            return b;
        };
        if (!s.refresh_button.isEmpty())
            refresh_buttons_[s.page] = add_button(s.refresh_button, tr("Refresh"), Action::refresh);
        // The system page's set sends only the alias (see SystemPage::build_set), so its button is
        // labelled as an alias change.
        if (!s.set_button.isEmpty())
            add_button(s.set_button,
                       s.set_button == QLatin1String("syschange") ? tr("Change alias") : tr("Set"),
                       Action::set);
        for (const auto &[name, text, action] : s.more) add_button(name, text, action);
        row->addStretch();
        form->addRow(row);
        if (s.page == "wireless") {
            // The access points of a search; choosing one takes its SSID.
            ap_list_ = new ui::TextList(box);
            ap_list_->setObjectName(QStringLiteral("wlan_Wirelesslist"));
            ap_list_->setMinimumHeight(140);
            ap_list_->set_columns({QStringLiteral("SSID"), QStringLiteral("BSSID"),
                                   QStringLiteral("Security"), QStringLiteral("Mode")});
            // Rows past the current scan give empty text. Columns 0 to 3 are the SSID, the BSSID,
            // and the security and mode texts.
            ap_list_->set_text_callback([this](int r, int c) -> QString {
                if (r < 0 || r >= static_cast<int>(access_points_.size())) return {};
                const ScannedAccessPoint &ap = access_points_[static_cast<size_t>(r)];
                switch (c) {
                    case 0:
                        return q(ap.ssid);
                    case 1:
                        return q(ap.bssid);
                    case 2:
                        return q(security_text(ap.security));
                    case 3:
                        return q(mode_text(ap.mode));
                    default:
                        return {};
                }
            });
            connect(ap_list_, &QAbstractItemView::activated, this,
                    [this](const QModelIndex &index) { choose_access_point(index.row()); });
            form->addRow(ap_list_);
        }
        column->addWidget(box);
    }
    // The log view takes stretch factor 1 and fills the tab's remaining height. Other tabs end
    // with a stretch that keeps their boxes at the top.
    if (with_log) {
        log_view_ = new QPlainTextEdit(inner);
        log_view_->setObjectName(QStringLiteral("fc_loglist"));
        log_view_->setReadOnly(true);
        column->addWidget(log_view_, 1);
    } else {
        column->addStretch();
    }
}

void CParamtersmaUI::refresh_cameras() {
    // Only the row count changes here; the text callback reads camera_names_ when the list asks
    // for a row.
    camera_names_ = tree_.camera_names();
    if (cameras_) cameras_->set_row_count(static_cast<int>(camera_names_.size()));
}

// Only the first channel of a camera supplies its identity. A camera with no channels, or a null
// first channel, is not assigned and gives false.
bool CParamtersmaUI::choose_camera(int row) {
    if (row < 0 || row >= static_cast<int>(camera_names_.size())) return false;
    const auto channels = tree_.camera_channels(camera_names_[static_cast<size_t>(row)]);
    if (channels.empty() || !channels.front()) return false;
    const live::CameraIdentity &id = channels.front()->identity();
    assign_camera(id.user, id.password, id.host, id.port);
    if (camera_label_)
        camera_label_->setText(q(id.name) + QStringLiteral("  ") + q(id.host) +
                               QStringLiteral(":") + QString::number(id.port));
    return true;
}

void CParamtersmaUI::assign_camera(const std::string &user, const std::string &password,
                                   const std::string &host, uint16_t port) {
    // account_ is kept for write_log, which tags every log line with this user and host.
    account_ = CameraAccount{user, password, host, port};
    manager_->assign(account_);
    if (update_) update_->assign(account_, manager_->camera());
    // The pages are cleared; the answers of this camera fill them in as they come.
    for (const auto &[page, editors] : editors_) show_values(page);
    // A refresh of the previous camera may have left its button disabled. Its answer will now be
    // dropped by on_event, so the buttons are re-enabled here.
    for (const auto &[page, button] : refresh_buttons_) button->setEnabled(true);
    if (log_view_) log_view_->clear();
    // Scan results of the previous camera are discarded before any new scan.
    access_points_.clear();
    if (ap_list_) ap_list_->set_row_count(0);
}

int CParamtersmaUI::current_tab() const {
    // The stacked widget is looked up on each call; without it in the skin the result is -1.
    auto *pages = findChild<QStackedWidget *>(QStringLiteral("ParamtersSwitch"));
    return pages ? pages->currentIndex() : -1;
}

void CParamtersmaUI::click(const QString &button) {
    auto b = buttons_.find(button);
    if (b == buttons_.end()) return;
    // Tab buttons switch pages only when their user data is an integer within the stack's range.
    // Any other value leaves the tab unchanged.
    if (button.startsWith(QLatin1String("Pam"))) {
        bool ok = false;
        const int index = ui::user_data(b->second).toInt(&ok);
        auto *pages = findChild<QStackedWidget *>(QStringLiteral("ParamtersSwitch"));
        if (ok && pages && index >= 0 && index < pages->count()) {
            pages->setCurrentIndex(index);
            b->second->setChecked(true);
        }
        return;
    }
    auto a = actions_.find(button);
    // A known button with no action, which is any tab button that fell through, does nothing.
    if (a == actions_.end()) return;
    switch (a->second.second) {
        case Action::refresh:
            start_refresh(a->second.first);
            break;
        case Action::set:
            start_set(a->second.first);
            break;
        case Action::reboot:
            start_command(PageOperation::reboot, " System reboot opration");
            break;
        case Action::factory_reset:
            start_command(PageOperation::factory_reset, " System Recovery factory set opration");
            break;
        case Action::export_log:
            export_log();
            break;
        case Action::test:
            // The flag is reset before each manager call, so only a refusal reported during this
            // call suppresses the log line.
            refused_now_ = false;
            manager_->test(a->second.first);
            if (!refused_now_)
                write_log(a->second.first == "mail" ? " Mail test opration" : " Ftp test opration");
            break;
        case Action::change_user:
            change_user();
            break;
        case Action::scan:
            refused_now_ = false;
            manager_->scan();
            if (!refused_now_) write_log(" Wlan search opration");
            break;
    }
}

// The list always has eight rows, for user1..user8. Its texts come from user_fields_, the copy
// taken in show_values, not from the manager directly.
void CParamtersmaUI::build_users(QWidget *box, QFormLayout *form) {
    user_list_ = new ui::TextList(box);
    user_list_->setObjectName(QStringLiteral("user_list"));
    user_list_->setMinimumHeight(200);
    user_list_->set_columns(
        {QStringLiteral("User"), QStringLiteral("Password"), QStringLiteral("Privilege")});
    user_list_->set_text_callback([this](int r, int c) -> QString {
        // The password column is always masked. The privilege column shows the page's text for
        // 0..2, and empty for other numbers or non-numeric values.
        if (r < 0 || r >= 8 || c < 0 || c > 2) return {};
        const std::string n = "user" + std::to_string(r + 1);
        auto value = [&](const std::string &name) {
            for (const Field &f : user_fields_)
                if (f.name == name) return f.value;
            return std::string();
        };
        if (c == 0) return q(value(n + "_name"));
        if (c == 1) return QStringLiteral("******");
        bool ok = false;
        const int privilege = q(value(n + "_pri")).toInt(&ok);
        return ok ? q(UsersPage::privilege_text(privilege)) : QString();
    });
    user_list_->set_row_count(8);
    // Moving the current row fills the three editors with that account.
    connect(user_list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &index) { choose_user(index.row()); });
    form->addRow(user_list_);
    user_name_ = new QLineEdit(box);
    user_name_->setObjectName(QStringLiteral("user_name"));
    user_pswd_ = new QLineEdit(box);
    user_pswd_->setObjectName(QStringLiteral("user_pswd"));
    user_pswd_->setEchoMode(QLineEdit::Password);
    user_power_ = new QComboBox(box);
    user_power_->setObjectName(QStringLiteral("user_power"));
    // The combo index equals the privilege number 0..2; choose_user and change_user convert
    // between them by index.
    for (int i = 0; i <= 2; ++i) user_power_->addItem(q(UsersPage::privilege_text(i)));
    user_power_->setCurrentIndex(-1);
    form->addRow(tr("User name"), user_name_);
    form->addRow(tr("Password"), user_pswd_);
    form->addRow(tr("Privilege"), user_power_);
}

// A row outside 0..7, such as -1 when nothing is selected, leaves the editors as they are. A
// non-numeric privilege clears the combo.
void CParamtersmaUI::choose_user(int row) {
    if (row < 0 || row >= 8) return;
    const std::string n = "user" + std::to_string(row + 1);
    for (const Field &f : user_fields_) {
        if (f.name == n + "_name") user_name_->setText(q(f.value));
        if (f.name == n + "_pwd") user_pswd_->setText(q(f.value));
        if (f.name == n + "_pri") {
            bool ok = false;
            const int p = q(f.value).toInt(&ok);
            user_power_->setCurrentIndex(ok ? p : -1);
        }
    }
}

void CParamtersmaUI::change_user() {
    const int row = user_list_ ? user_list_->current_row() : -1;
    // The assignment is checked before the row, so without a camera the operator is told even when
    // no row is selected.
    if (manager_->camera() == 0) {
        strip_.notify_strip(QStringLiteral("Select device first !"));
        return;
    }
    if (row < 0 || row >= 8) return;
    const std::string name = user_name_->text().toStdString();
    const std::string password = user_pswd_->text().toStdString();
    // check_change refuses a name or password longer than 12 characters; a 13-character name is
    // refused, a 12-character one passes.
    const std::string refused = UsersPage::check_change(name, password);
    if (!refused.empty()) {
        strip_.notify_strip(q(refused));
        return;
    }
    const std::string n = "user" + std::to_string(row + 1);
    manager_->change("users", n + "_name", name);
    manager_->change("users", n + "_pwd", password);
    // The privilege is changed only when one is chosen; otherwise the account keeps its previous
    // value.
    if (user_power_->currentIndex() >= 0)
        manager_->change("users", n + "_pri", std::to_string(user_power_->currentIndex()));
    write_log(" user change opration");
    // show_values re-reads the users fields so the list shows the new name. Selecting the row
    // again keeps the editors on this account.
    show_values("users");
    user_list_->select_row(row);
}

void CParamtersmaUI::choose_access_point(int row) {
    if (row < 0 || row >= static_cast<int>(access_points_.size())) return;
    // Only the SSID editor is filled; the choice reaches the camera through the wireless Set.
    if (auto *line = qobject_cast<QLineEdit *>(editor("wireless", "ssid")))
        line->setText(q(access_points_[static_cast<size_t>(row)].ssid));
}

// Uses the same refusal check as the other start routines, so a refused reboot or reset writes no
// log line.
void CParamtersmaUI::start_command(PageOperation operation, const std::string &log_text) {
    refused_now_ = false;
    manager_->command(operation);
    if (!refused_now_) write_log(log_text);
}

void CParamtersmaUI::export_log() {
    if (manager_->camera() == 0) {
        strip_.notify_strip(q(make_page("log")->no_device_message()));
        return;
    }
    // An empty name means cancelled and nothing is written.
    QString chosen = choose_file_ ? choose_file_(QStringLiteral("open file (.txt)")) : QString();
    if (chosen.isEmpty()) return;
    // A name without ".txt" in any case gets the suffix: "log" becomes "log.txt", while "LOG.TXT"
    // is kept.
    if (!chosen.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        chosen += QLatin1String(".txt");
    // The file receives the manager's export text, not the rows shown in the view.
    const std::string text = manager_->log_export_text();
    if (!write_file_whole(chosen.toStdString(), text.data(), text.size())) {
        strip_.notify_strip(QStringLiteral("Open file failed"));
        return;
    }
    write_log(make_page("log")->set_log());
}

void CParamtersmaUI::start_refresh(const std::string &page) {
    refused_now_ = false;
    // The button is disabled before the call and re-enabled here only on a refusal reported during
    // it. Otherwise on_event re-enables it when the answer arrives.
    set_refresh_enabled(page, false);
    manager_->refresh(page);
    if (refused_now_) {
        set_refresh_enabled(page, true);
        return;
    }
    write_log(make_page(page)->refresh_log());
}

void CParamtersmaUI::start_set(const std::string &page) {
    // The editors' texts become the page's values first, as the operator typed them.
    if (manager_->camera() == 0) {
        strip_.notify_strip(q(make_page(page)->no_device_message()));
        return;
    }
    auto editors = editors_.find(page);
    // Only editable fields whose shown text differs from the manager's value become changes. The
    // first refusal stops the whole set, and nothing is sent.
    for (const Field &f : manager_->fields(page)) {
        if (editors == editors_.end()) break;  // the users page changes its values itself
        auto e = editors->second.find(f.name);
        if (e == editors->second.end() || e->second.read_only) continue;
        const std::string typed = shown(page, f.name).toStdString();
        if (typed == f.value) continue;
        // An option box the camera did not report stays as it was, and so does a number left
        // empty (nothing chosen): the set sends back what the camera reported.
        if (e->second.box && f.value.empty() && typed == "0") continue;
        // Example: an unchecked box whose reported value is empty shows "0" and is skipped. A
        // number field with nothing chosen in its combo shows "" and is skipped, while an empty
        // text field is still sent.
        if (!e->second.box && f.kind != FieldKind::text && typed.empty()) continue;
        const std::string refused = manager_->change(page, f.name, typed);
        if (!refused.empty()) {
            strip_.notify_strip(q(refused));
            return;
        }
    }
    // Reset only now, so that a refusal reported by the field changes above does not count as a
    // refusal of the set itself.
    refused_now_ = false;
    manager_->set(page);
    if (!refused_now_) write_log(make_page(page)->set_log());
}

void CParamtersmaUI::write_log(const std::string &text) {
    // Empty text is skipped, and no log is written when log_ is null.
    if (log_ && !text.empty())
        log_->write_log(account_.user, account_.host, text, live::kLogOperation);
}

void CParamtersmaUI::set_refresh_enabled(const std::string &page, bool enabled) {
    auto it = refresh_buttons_.find(page);
    if (it != refresh_buttons_.end()) it->second->setEnabled(enabled);
}

void CParamtersmaUI::on_event(const PageEvent &e) {
    // An answer of a camera assigned before the present one never reaches a page.
    if (e.camera != 0 && e.camera != manager_->camera()) return;
    // A refresh result re-enables its button whether it succeeded or not, but only a success
    // updates the editors.
    const bool refresh = e.operation == PageOperation::refresh;
    if (refresh) {
        set_refresh_enabled(e.page, true);
        if (e.ok) show_values(e.page);
    }
    if (e.operation == PageOperation::scan && ap_list_) {
        // A failed scan empties the access point list instead of keeping the old results.
        access_points_ = e.ok ? manager_->access_points() : std::vector<ScannedAccessPoint>();
        ap_list_->set_row_count(static_cast<int>(access_points_.size()));
        ap_list_->refresh();
    }
    if (!e.message.empty()) strip_.notify_strip(q(e.message), q(e.second));
    // Emitted for every event that passes the camera check, after the controls above have been
    // updated.
    emit pageUpdated(q(e.page), refresh, e.ok);
}

void CParamtersmaUI::show_values(const std::string &page) {
    // The users and log pages have their own views and never enter editors_, so for them this
    // function returns after those views are updated.
    if (page == "users" && user_list_) {
        user_fields_ = manager_->fields("users");
        user_list_->refresh();
        choose_user(user_list_->current_row());
    }
    if (page == "log" && log_view_) {
        QStringList lines;
        for (const std::string &row : manager_->log_rows()) lines << q(row);
        log_view_->setPlainText(lines.join(QLatin1Char('\n')));
    }
    auto editors = editors_.find(page);
    if (editors == editors_.end()) return;
    for (const Field &f : manager_->fields(page)) {
        auto e = editors->second.find(f.name);
        if (e == editors->second.end()) continue;
        if (e->second.box) {
            // Only the value "1" checks the box; any other value, including an empty one, unchecks
            // it.
            e->second.box->setChecked(f.value == "1");
        } else if (e->second.combo) {
            // findData gives -1 for a value not in the list, which clears the selection. This
            // happens, for example, to a time zone that DateTimePage left empty because it is not
            // in the table.
            e->second.combo->setCurrentIndex(e->second.combo->findData(q(f.value)));
        } else if (page == "datetime" && f.name == "now" && !f.value.empty()) {
            // The camera's clock as local calendar text.
            bool ok = false;
            // "now" is seconds since the epoch, shown in the computer's local time; a value that
            // is not a number is shown as it came.
            const qint64 seconds = QString::fromStdString(f.value).toLongLong(&ok);
            e->second.line->setText(ok ? QDateTime::fromSecsSinceEpoch(seconds).toString(
                                             QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                       : q(f.value));
        } else {
            e->second.line->setText(q(f.value));
        }
    }
}

// Returns whichever editor the field has; null for an unknown page or name, which includes every
// users field.
QWidget *CParamtersmaUI::editor(const std::string &page, const std::string &name) const {
    auto p = editors_.find(page);
    if (p == editors_.end()) return nullptr;
    auto e = p->second.find(name);
    if (e == p->second.end()) return nullptr;
    if (e->second.box) return e->second.box;
    if (e->second.combo) return e->second.combo;
    return e->second.line;
}

// Gives "1"/"0" for a check box, the text of a line editor, and the item data of a combo box, or
// empty when nothing is chosen or the editor does not exist.
QString CParamtersmaUI::shown(const std::string &page, const std::string &name) const {
    QWidget *w = editor(page, name);
    if (auto *box = qobject_cast<QCheckBox *>(w)) return box->isChecked() ? "1" : "0";
    if (auto *line = qobject_cast<QLineEdit *>(w)) return line->text();
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentIndex() < 0 ? QString() : combo->currentData().toString();
    return {};
}

}  // namespace camvoro::config
