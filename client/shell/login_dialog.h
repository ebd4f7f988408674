// CLoginDlg: the modal login window ("login.xml"). Result 1 after a successful login, 2 when
// closed. Remembers accounts in the settings file.
#pragma once

#include "shell/login_state.h"
#include "ui/window.h"

class QComboBox;
class QAbstractButton;
class QLabel;
class QLineEdit;

namespace camvoro::store {
class CPData;
class CSettingsFile;
}  // namespace camvoro::store

namespace camvoro::shell {

inline constexpr char kLoginNameEmpty[] = "user name can not be empty !";
inline constexpr char kLoginNoSuchUser[] = "user is not existing !";
inline constexpr char kLoginWrongPassword[] = "password error !";

class CLoginDlg : public ui::Window {
    Q_OBJECT
  public:
    // settings: already loaded (an unreadable file leaves it empty); saved after a login.
    CLoginDlg(store::CPData &data, store::CSettingsFile &settings,
              LoginState &login = current_login(), QWidget *parent = nullptr);

    // The login check of the "login" button and the Enter key.
    void try_login();

  protected:
    void notify(const ui::Notification &n) override;

  private:
    void init();
    void choose_account(int index);
    void remember(const std::string &name, const std::string &password, bool remember);

    store::CPData &data_;
    store::CSettingsFile &settings_;
    LoginState &login_;
    bool initialised_ = false;
};

}  // namespace camvoro::shell
