/*
 * Manages the local user accounts on a page built from "users.xml". reload() copies table user
 * into accounts_, and "user_list" draws its cells by calling cell_text() back into that vector.
 * notify() routes the window's notifications: "windowinit" sets the page up once, a click runs
 * add, delete or change, and a list selection copies the chosen account into the edit fields. Each
 * change checks the name through name_acceptable() and runs one SQL statement through data_. On
 * success it reloads accounts_, and every outcome is reported on the strip. Row 0 of accounts_
 * cannot be deleted and keeps the first permission entry.
 */
#include "shell/users_page.h"

#include <QComboBox>
#include <QPushButton>

#include "shell/login_state.h"
#include "shell/strip_notifier.h"
#include "store/cpdata.h"
#include "store/sql_text.h"
#include "store/statements.h"
#include "ui/controls.h"
#include "ui/text_list.h"

namespace camvoro::shell {
namespace {
QString Text(const std::string &s) {
    return QString::fromStdString(s);
}
}  // namespace

CUserma::CUserma(store::CPData &data, StripNotifier &strip, QWidget *parent)
    : ui::Window(QStringLiteral("users.xml"), parent), data_(data), strip_(strip) {}

CUserma::~CUserma() {
    // The list outlives this part of the window: it must not ask for texts any more.
    if (auto *list = find<ui::TextList>("user_list")) list->set_text_callback({});
}

void CUserma::notify(const ui::Notification &n) {
    if (n.type == QLatin1String("windowinit")) {
        init();
    } else if (n.type == QLatin1String("click")) {
        if (n.name == QLatin1String("user_add")) add_user();
        if (n.name == QLatin1String("user_del")) delete_user();
        if (n.name == QLatin1String("user_set")) edit_user();
    } else if (n.type == QLatin1String("itemselect") && n.name == QLatin1String("user_list")) {
        choose_line(n.index);
    }
}

void CUserma::init() {
    // "windowinit" may arrive more than once; the flag keeps the columns, the callback and the
    // first reload from being set up twice.
    if (initialised_) return;
    initialised_ = true;
    // Turning auto-default off keeps a focused button from becoming the dialog's default, which
    // Enter would press.
    for (QPushButton *b : widget()->findChildren<QPushButton *>()) b->setAutoDefault(false);
    if (auto *list = find<ui::TextList>("user_list")) {
        list->set_columns(
            {QStringLiteral("ID"), QStringLiteral("User"), QStringLiteral("Permissions")});
        list->set_text_callback([this](int row, int column) { return cell_text(row, column); });
    }
    reload();
}

QString CUserma::cell_text(int row, int column) const {
    // A row outside accounts_ gives an empty cell instead of indexing past the vector.
    if (row < 0 || static_cast<std::size_t>(row) >= accounts_.size()) return {};
    const Account &a = accounts_[static_cast<std::size_t>(row)];
    switch (column) {
        case 0:
            // The ID column shows the row position counted from 0, not a value read from table
            // user.
            return QString::number(row);
        case 1:
            return Text(a.name);
        case 2:
            return QString::fromLatin1(level_name(a.level));
        default:
            return {};
    }
}

void CUserma::reload() {
    // accounts_ is rebuilt from scratch; when Select fails it stays empty and the list shows no
    // rows.
    accounts_.clear();
    store::CRowSet rows;
    if (data_.Select(rows, store::sql::kUserSelectAll)) {
        for (; !rows.is_eof(); rows.move_next()) {
            accounts_.push_back({rows.get_text("user"), rows.get_text("pwd"), rows.get_long("lev")});
        }
    }
    if (auto *list = find<ui::TextList>("user_list")) {
        list->set_row_count(static_cast<int>(accounts_.size()));
    }
}

int CUserma::chosen_row() const {
    const auto *list = find<ui::TextList>("user_list");
    const int row = list ? list->current_row() : -1;
    return row >= 0 && static_cast<std::size_t>(row) < accounts_.size() ? row : -1;
}

void CUserma::choose_line(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= accounts_.size()) return;
    const Account &a = accounts_[static_cast<std::size_t>(row)];
    ui::set_text(find("user_name"), Text(a.name));
    ui::set_text(find("user_password"), Text(a.password));
    ui::set_text(find("user_confirm"), Text(a.password));
    // Only levels within the combo's range move it: level L selects entry L - 1, the reverse of
    // chosen_level(). Other levels leave the combo as it was.
    if (a.level >= kLevelAdministrator && a.level <= kLevelVisitor) {
        ui::select_item(find<QComboBox>("permissions_combo"), a.level - 1, false);
    }
}

// Maps combo entries 0, 1 and 2 to levels 1, 2 and 3; for example entry 1 gives level 2.
int CUserma::chosen_level() const {
    const auto *combo = find<QComboBox>("permissions_combo");
    const int index = combo ? combo->currentIndex() : -1;
    // No choice gives the fewest rights.
    return index >= 0 && index <= 2 ? index + 1 : kLevelVisitor;
}

bool CUserma::name_acceptable(const std::string &name, int except_row) {
    // Only an empty name or a name of exactly one space is refused as empty.
    if (name.empty() || name == " ") {
        strip_.notify_strip(QLatin1String(kUserEmpty));
        return false;
    }
    store::CRowSet rows;
    // Duplicates are checked against the table as it is now, not against accounts_. A failed
    // Select refuses the name after the store has shown its own box.
    if (!data_.Select(rows, store::sql::kUserSelectAll)) return false;
    const std::string except =
        except_row >= 0 ? accounts_[static_cast<std::size_t>(except_row)].name : std::string();
    for (; !rows.is_eof(); rows.move_next()) {
        const std::string existing = rows.get_text("user");
        // When row except_row is being changed, matching that row's own old name is allowed.
        // Changing name A to A passes, while changing A to a name B held by another account is
        // refused.
        if (existing == name && !(except_row >= 0 && existing == except)) {
            strip_.notify_strip(QLatin1String(kUserExists1), QLatin1String(kUserExists2));
            return false;
        }
    }
    return true;
}

void CUserma::add_user() {
    const std::string name = ui::text(find("user_name")).toStdString();
    const std::string password = ui::text(find("user_password")).toStdString();
    if (!name_acceptable(name, -1)) return;
    const bool ok =
        data_.Execute(store::sql_format(store::sql::kUserInsert, store::sql_quote(name).c_str(),
                                       store::sql_quote(password).c_str(), chosen_level()));
    if (!ok) {
        strip_.notify_strip(QLatin1String(kUserAddError));
        return;
    }
    // Reloading after success keeps accounts_ and the list's row count in step with the table.
    reload();
    strip_.notify_strip(QLatin1String(kUserAdded));
}

void CUserma::delete_user() {
    const int row = chosen_row();
    // The first account can never be deleted.
    if (row <= 0) return;
    const std::string name = accounts_[static_cast<std::size_t>(row)].name;
    if (!data_.Execute(store::sql_format(store::sql::kUserDelete, store::sql_quote(name).c_str()))) {
        strip_.notify_strip(QLatin1String(kUserDeleteError));
        return;
    }
    reload();
    strip_.notify_strip(QLatin1String(kUserDeleted));
}

void CUserma::edit_user() {
    const int row = chosen_row();
    if (row < 0) return;
    // The first account always stays administrator.
    if (row == 0) ui::select_item(find<QComboBox>("permissions_combo"), 0, false);
    const std::string name = ui::text(find("user_name")).toStdString();
    const std::string password = ui::text(find("user_password")).toStdString();
    if (!name_acceptable(name, row)) return;
    // The update finds the row by the old name taken from accounts_, which is what lets the name
    // itself be changed.
    const std::string old_name = accounts_[static_cast<std::size_t>(row)].name;
    const bool ok = data_.Execute(store::sql_format(
        store::sql::kUserUpdate, store::sql_quote(name).c_str(), store::sql_quote(password).c_str(),
        chosen_level(), store::sql_quote(old_name).c_str()));
    if (!ok) {
        strip_.notify_strip(QLatin1String(kUserChangeError));
        return;
    }
    reload();
    strip_.notify_strip(QLatin1String(kUserChanged));
}

}  // namespace camvoro::shell
