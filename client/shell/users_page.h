// CUserma: the users page ("users.xml") of the management window: add, change and delete local
// accounts. Results go to the notification strip.
#pragma once

#include <string>
#include <vector>

#include "ui/window.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::shell {

class StripNotifier;

inline constexpr char kUserEmpty[] = "User can not be empty !";
inline constexpr char kUserExists1[] = "A user account already ";
inline constexpr char kUserExists2[] = "exists with this name !";
inline constexpr char kUserAdded[] = " User account added successfully !";
inline constexpr char kUserAddError[] = " Add user error !";
inline constexpr char kUserDeleted[] = "Delete user successfully !";
inline constexpr char kUserDeleteError[] = " Delete user error !";
inline constexpr char kUserChanged[] = "Change user successfully !";
inline constexpr char kUserChangeError[] = "Change user error !";

class CUserma : public ui::Window {
    Q_OBJECT
  public:
    struct Account {
        std::string name;
        std::string password;
        int level = 0;
        bool operator==(const Account &) const = default;
    };

    CUserma(store::CPData &data, StripNotifier &strip, QWidget *parent = nullptr);
    ~CUserma() override;

    // Reads table user into the list.
    void reload();
    const std::vector<Account> &accounts() const { return accounts_; }

    // The buttons "user_add", "user_del" and "user_set".
    void add_user();
    void delete_user();
    void edit_user();

  protected:
    void notify(const ui::Notification &n) override;

  private:
    void init();
    void choose_line(int row);
    QString cell_text(int row, int column) const;
    int chosen_level() const;
    // Checks a name for an account: not empty, not taken by another account than `except`.
    // Shows the refusal and returns false.
    bool name_acceptable(const std::string &name, int except_row);
    int chosen_row() const;

    store::CPData &data_;
    StripNotifier &strip_;
    std::vector<Account> accounts_;  // UI thread only
    bool initialised_ = false;
};

}  // namespace camvoro::shell
