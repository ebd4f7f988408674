/*
 * Runs the login dialog. On window start it hides the unused buttons and fills the name, password
 * and remember box from the settings' "login" section. It lists the remembered accounts (sections
 * "user1" to "userN") in the account combo, keeping each one's password and remember flag as item
 * data. Choosing an account copies those values into the edits. A login, from the button or Enter
 * in either edit, looks the name up in table user and compares the password. On a match it stores
 * level and name in the login state, rewrites the remembered accounts, saves the settings and
 * closes with the OK result.
 */
#include "shell/login_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "store/cpdata.h"
#include "store/settings_file.h"
#include "store/sql_text.h"
#include "store/statements.h"
#include "ui/controls.h"

namespace camvoro::shell {
namespace {

// Item-data roles of the account combo: each entry carries its remembered password and remember
// flag beside its display text.
constexpr int kPassRole = Qt::UserRole;
constexpr int kRememberRole = Qt::UserRole + 1;

std::string Utf8(const QString &s) {
    return s.toStdString();
}

QString Text(const std::string &s) {
    return QString::fromStdString(s);
}

// Remembered accounts read from the file: a damaged count must not run the loops for ever.
constexpr int kMaxRemembered = 1000;

// Reads "loginrs"/"usernum" and clamps it to 0..1000. A stored -5 gives no accounts; a stored
// 50000 gives 1000 loop passes.
int RememberedCount(const store::CSettingsFile &settings) {
    return std::clamp(settings.get_number("loginrs", "usernum"), 0, kMaxRemembered);
}

// Account sections are numbered from 1, so AccountSection(3) is "user3".
std::string AccountSection(int i) {
    return "user" + std::to_string(i);
}

}  // namespace

CLoginDlg::CLoginDlg(store::CPData &data, store::CSettingsFile &settings, LoginState &login,
                     QWidget *parent)
    : ui::Window(QStringLiteral("login.xml"), parent),
      data_(data),
      settings_(settings),
      login_(login) {}

void CLoginDlg::notify(const ui::Notification &n) {
    if (n.type == QLatin1String("windowinit")) {
        init();
    } else if (n.type == QLatin1String("click")) {
        if (n.name == QLatin1String("login")) try_login();
        if (n.name == QLatin1String("closebtn")) close(ui::kCloseCancel);
    } else if (n.type == QLatin1String("return")) {
        if (n.name == QLatin1String("userid") || n.name == QLatin1String("pass")) try_login();
    } else if (n.type == QLatin1String("itemselect") && n.name == QLatin1String("accountcombo")) {
        choose_account(n.index);
    }
}

void CLoginDlg::init() {
    // Later windowinit notifications do nothing, so the edits and the combo are filled only once.
    if (initialised_) return;
    initialised_ = true;
    // Enter is handled by the edits; no button may take it as the dialog's default.
    for (QPushButton *b : widget()->findChildren<QPushButton *>()) b->setAutoDefault(false);
    for (const char *unused : {"regest", "addpass", "addlogin"}) {
        if (QWidget *w = find(QLatin1String(unused))) w->hide();
    }

    const std::string user = settings_.get_text("login", "user");
    ui::set_text(find("userid"), Text(user));
    // The remember box and the password are restored only when a name was remembered.
    if (!user.empty()) {
        ui::set_selected(find<QAbstractButton>("remenber"),
                         settings_.get_number("login", "remenber") != 0, false);
        ui::set_text(find("pass"), Text(settings_.get_text("login", "pass")));
    }
    if (auto *combo = find<QComboBox>("accountcombo")) {
        // Blocking signals keeps the filling from raising itemselect, which would overwrite the
        // edits through choose_account. Index -1 afterwards leaves no account chosen.
        const QSignalBlocker quiet(combo);
        combo->clear();
        const int n = RememberedCount(settings_);
        for (int i = 1; i <= n; ++i) {
            const std::string section = AccountSection(i);
            combo->addItem(Text(settings_.get_text(section, "user")));
            combo->setItemData(combo->count() - 1, Text(settings_.get_text(section, "pass")),
                               kPassRole);
            combo->setItemData(combo->count() - 1, settings_.get_number(section, "remenber") != 0,
                               kRememberRole);
        }
        combo->setCurrentIndex(-1);
    }
}

void CLoginDlg::choose_account(int index) {
    auto *combo = find<QComboBox>("accountcombo");
    // Index -1 (no entry chosen) and indexes past the list are ignored.
    if (!combo || index < 0 || index >= combo->count()) return;
    ui::set_text(find("userid"), combo->itemText(index));
    ui::set_text(find("pass"), combo->itemData(index, kPassRole).toString());
    ui::set_selected(find<QAbstractButton>("remenber"),
                     combo->itemData(index, kRememberRole).toBool(), false);
}

void CLoginDlg::try_login() {
    const QString name = ui::text(find("userid"));
    const QString password = ui::text(find("pass"));
    if (name.isEmpty()) {
        ui::set_text(find("errts"), QLatin1String(kLoginNameEmpty));
        if (QWidget *w = find("userid")) w->setFocus();
        return;
    }
    const std::string user = Utf8(name);
    store::CRowSet rows;
    // The typed name goes into the statement through sql_quote.
    if (!data_.Select(
            rows, store::sql_format(store::sql::kUserSelectByName, store::sql_quote(user).c_str()))) {
        return;  // the store has shown "Select err!"; the window stays open
    }
    // An empty set or a cursor already at its end both count as an unknown user. Only the current
    // row is compared.
    if (rows.get_record_count() == 0 || rows.is_eof()) {
        ui::set_text(find("errts"), QLatin1String(kLoginNoSuchUser));
        return;
    }
    // The password is compared as plain text, column pwd against the typed text in UTF-8.
    if (rows.get_text("pwd") != Utf8(password)) {
        ui::set_text(find("errts"), QLatin1String(kLoginWrongPassword));
        return;
    }
    const int level = rows.get_long("lev");
    // The level is read before the row set is closed.
    rows.close();

    login_.set_login(level, user);
    remember(user, Utf8(password), ui::is_selected(find<QAbstractButton>("remenber")));
    ui::set_text(find("errts"), QString());
    close(ui::kCloseOk);
}

void CLoginDlg::remember(const std::string &name, const std::string &password, bool remember) {
    // Without remember, an empty password and flag "0" are stored, both under "login" and in the
    // account's section. The name itself stays listed.
    const std::string pass = remember ? password : std::string();
    const char *flag = remember ? "1" : "0";
    settings_.set_text("login", "user", name);
    settings_.set_text("login", "pass", pass);
    settings_.set_text("login", "remenber", flag);

    int n = RememberedCount(settings_);
    bool found = false;
    // The first section with the same name is updated in place. Otherwise the account is appended:
    // with 3 remembered and a new name, "user4" is written and usernum becomes 4.
    for (int i = 1; i <= n && !found; ++i) {
        const std::string section = AccountSection(i);
        if (settings_.get_text(section, "user") != name) continue;
        settings_.set_text(section, "pass", pass);
        settings_.set_text(section, "remenber", flag);
        found = true;
    }
    if (!found) {
        ++n;
        const std::string section = AccountSection(n);
        settings_.set_text(section, "user", name);
        settings_.set_text(section, "pass", pass);
        settings_.set_text(section, "remenber", flag);
    }
    settings_.set_text("loginrs", "usernum", std::to_string(n));
    // Every change above reaches the file only through this save.
    settings_.save();
}

}  // namespace camvoro::shell
