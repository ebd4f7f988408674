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
        Init();
    } else if (n.type == QLatin1String("click")) {
        if (n.name == QLatin1String("user_add")) Add();
        if (n.name == QLatin1String("user_del")) Delete();
        if (n.name == QLatin1String("user_set")) Edit();
    } else if (n.type == QLatin1String("itemselect") && n.name == QLatin1String("user_list")) {
        ChooseLine(n.index);
    }
}

void CUserma::Init() {
    if (initialised_) return;
    initialised_ = true;
    for (QPushButton *b : widget()->findChildren<QPushButton *>()) b->setAutoDefault(false);
    if (auto *list = find<ui::TextList>("user_list")) {
        list->set_columns(
            {QStringLiteral("ID"), QStringLiteral("User"), QStringLiteral("Permissions")});
        list->set_text_callback([this](int row, int column) { return CellText(row, column); });
    }
    Reload();
}

QString CUserma::CellText(int row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= accounts_.size()) return {};
    const Account &a = accounts_[static_cast<std::size_t>(row)];
    switch (column) {
        case 0:
            return QString::number(row);
        case 1:
            return Text(a.name);
        case 2:
            return QString::fromLatin1(LevelName(a.level));
        default:
            return {};
    }
}

void CUserma::Reload() {
    accounts_.clear();
    store::CRowSet rows;
    if (data_.Select(rows, store::sql::kUserSelectAll)) {
        for (; !rows.IsEOF(); rows.MoveNext()) {
            accounts_.push_back({rows.GetText("user"), rows.GetText("pwd"), rows.GetLong("lev")});
        }
    }
    if (auto *list = find<ui::TextList>("user_list")) {
        list->set_row_count(static_cast<int>(accounts_.size()));
    }
}

int CUserma::ChosenRow() const {
    const auto *list = find<ui::TextList>("user_list");
    const int row = list ? list->current_row() : -1;
    return row >= 0 && static_cast<std::size_t>(row) < accounts_.size() ? row : -1;
}

void CUserma::ChooseLine(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= accounts_.size()) return;
    const Account &a = accounts_[static_cast<std::size_t>(row)];
    ui::set_text(find("user_name"), Text(a.name));
    ui::set_text(find("user_password"), Text(a.password));
    ui::set_text(find("user_confirm"), Text(a.password));
    if (a.level >= kLevelAdministrator && a.level <= kLevelVisitor) {
        ui::select_item(find<QComboBox>("permissions_combo"), a.level - 1, false);
    }
}

int CUserma::ChosenLevel() const {
    const auto *combo = find<QComboBox>("permissions_combo");
    const int index = combo ? combo->currentIndex() : -1;
    // No choice gives the fewest rights.
    return index >= 0 && index <= 2 ? index + 1 : kLevelVisitor;
}

bool CUserma::NameAcceptable(const std::string &name, int except_row) {
    if (name.empty() || name == " ") {
        strip_.notify_strip(QLatin1String(kUserEmpty));
        return false;
    }
    store::CRowSet rows;
    if (!data_.Select(rows, store::sql::kUserSelectAll)) return false;
    const std::string except =
        except_row >= 0 ? accounts_[static_cast<std::size_t>(except_row)].name : std::string();
    for (; !rows.IsEOF(); rows.MoveNext()) {
        const std::string existing = rows.GetText("user");
        if (existing == name && !(except_row >= 0 && existing == except)) {
            strip_.notify_strip(QLatin1String(kUserExists1), QLatin1String(kUserExists2));
            return false;
        }
    }
    return true;
}

void CUserma::Add() {
    const std::string name = ui::text(find("user_name")).toStdString();
    const std::string password = ui::text(find("user_password")).toStdString();
    if (!NameAcceptable(name, -1)) return;
    const bool ok =
        data_.Execute(store::SqlFormat(store::sql::kUserInsert, store::SqlQuote(name).c_str(),
                                       store::SqlQuote(password).c_str(), ChosenLevel()));
    if (!ok) {
        strip_.notify_strip(QLatin1String(kUserAddError));
        return;
    }
    Reload();
    strip_.notify_strip(QLatin1String(kUserAdded));
}

void CUserma::Delete() {
    const int row = ChosenRow();
    // The first account can never be deleted.
    if (row <= 0) return;
    const std::string name = accounts_[static_cast<std::size_t>(row)].name;
    if (!data_.Execute(store::SqlFormat(store::sql::kUserDelete, store::SqlQuote(name).c_str()))) {
        strip_.notify_strip(QLatin1String(kUserDeleteError));
        return;
    }
    Reload();
    strip_.notify_strip(QLatin1String(kUserDeleted));
}

void CUserma::Edit() {
    const int row = ChosenRow();
    if (row < 0) return;
    // The first account always stays administrator.
    if (row == 0) ui::select_item(find<QComboBox>("permissions_combo"), 0, false);
    const std::string name = ui::text(find("user_name")).toStdString();
    const std::string password = ui::text(find("user_password")).toStdString();
    if (!NameAcceptable(name, row)) return;
    const std::string old_name = accounts_[static_cast<std::size_t>(row)].name;
    const bool ok = data_.Execute(store::SqlFormat(
        store::sql::kUserUpdate, store::SqlQuote(name).c_str(), store::SqlQuote(password).c_str(),
        ChosenLevel(), store::SqlQuote(old_name).c_str()));
    if (!ok) {
        strip_.notify_strip(QLatin1String(kUserChangeError));
        return;
    }
    Reload();
    strip_.notify_strip(QLatin1String(kUserChanged));
}

}  // namespace camvoro::shell
