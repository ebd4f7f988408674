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

int RememberedCount(const store::CSettingsFile &settings) {
    return std::clamp(settings.GetNumber("loginrs", "usernum"), 0, kMaxRemembered);
}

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
        Init();
    } else if (n.type == QLatin1String("click")) {
        if (n.name == QLatin1String("login")) TryLogin();
        if (n.name == QLatin1String("closebtn")) close(ui::kCloseCancel);
    } else if (n.type == QLatin1String("return")) {
        if (n.name == QLatin1String("userid") || n.name == QLatin1String("pass")) TryLogin();
    } else if (n.type == QLatin1String("itemselect") && n.name == QLatin1String("accountcombo")) {
        ChooseAccount(n.index);
    }
}

void CLoginDlg::Init() {
    if (initialised_) return;
    initialised_ = true;
    // Enter is handled by the edits; no button may take it as the dialog's default.
    for (QPushButton *b : widget()->findChildren<QPushButton *>()) b->setAutoDefault(false);
    for (const char *unused : {"regest", "addpass", "addlogin"}) {
        if (QWidget *w = find(QLatin1String(unused))) w->hide();
    }

    const std::string user = settings_.GetText("login", "user");
    ui::set_text(find("userid"), Text(user));
    if (!user.empty()) {
        ui::set_selected(find<QAbstractButton>("remenber"),
                         settings_.GetNumber("login", "remenber") != 0, false);
        ui::set_text(find("pass"), Text(settings_.GetText("login", "pass")));
    }
    if (auto *combo = find<QComboBox>("accountcombo")) {
        const QSignalBlocker quiet(combo);
        combo->clear();
        const int n = RememberedCount(settings_);
        for (int i = 1; i <= n; ++i) {
            const std::string section = AccountSection(i);
            combo->addItem(Text(settings_.GetText(section, "user")));
            combo->setItemData(combo->count() - 1, Text(settings_.GetText(section, "pass")),
                               kPassRole);
            combo->setItemData(combo->count() - 1, settings_.GetNumber(section, "remenber") != 0,
                               kRememberRole);
        }
        combo->setCurrentIndex(-1);
    }
}

void CLoginDlg::ChooseAccount(int index) {
    auto *combo = find<QComboBox>("accountcombo");
    if (!combo || index < 0 || index >= combo->count()) return;
    ui::set_text(find("userid"), combo->itemText(index));
    ui::set_text(find("pass"), combo->itemData(index, kPassRole).toString());
    ui::set_selected(find<QAbstractButton>("remenber"),
                     combo->itemData(index, kRememberRole).toBool(), false);
}

void CLoginDlg::TryLogin() {
    const QString name = ui::text(find("userid"));
    const QString password = ui::text(find("pass"));
    if (name.isEmpty()) {
        ui::set_text(find("errts"), QLatin1String(kLoginNameEmpty));
        if (QWidget *w = find("userid")) w->setFocus();
        return;
    }
    const std::string user = Utf8(name);
    store::CRowSet rows;
    if (!data_.Select(
            rows, store::SqlFormat(store::sql::kUserSelectByName, store::SqlQuote(user).c_str()))) {
        return;  // the store has shown "Select err!"; the window stays open
    }
    if (rows.GetRecordCount() == 0 || rows.IsEOF()) {
        ui::set_text(find("errts"), QLatin1String(kLoginNoSuchUser));
        return;
    }
    if (rows.GetText("pwd") != Utf8(password)) {
        ui::set_text(find("errts"), QLatin1String(kLoginWrongPassword));
        return;
    }
    const int level = rows.GetLong("lev");
    rows.Close();

    login_.set_login(level, user);
    Remember(user, Utf8(password), ui::is_selected(find<QAbstractButton>("remenber")));
    ui::set_text(find("errts"), QString());
    close(ui::kCloseOk);
}

void CLoginDlg::Remember(const std::string &name, const std::string &password, bool remember) {
    const std::string pass = remember ? password : std::string();
    const char *flag = remember ? "1" : "0";
    settings_.SetText("login", "user", name);
    settings_.SetText("login", "pass", pass);
    settings_.SetText("login", "remenber", flag);

    int n = RememberedCount(settings_);
    bool found = false;
    for (int i = 1; i <= n && !found; ++i) {
        const std::string section = AccountSection(i);
        if (settings_.GetText(section, "user") != name) continue;
        settings_.SetText(section, "pass", pass);
        settings_.SetText(section, "remenber", flag);
        found = true;
    }
    if (!found) {
        ++n;
        const std::string section = AccountSection(n);
        settings_.SetText(section, "user", name);
        settings_.SetText(section, "pass", pass);
        settings_.SetText(section, "remenber", flag);
    }
    settings_.SetText("loginrs", "usernum", std::to_string(n));
    settings_.Save();
}

}  // namespace camvoro::shell
