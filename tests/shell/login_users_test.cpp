/*
 * Tests the login window and the users page by driving their widgets by object name, then checking
 * the results in the settings file, a LoginState, the user table and the strip messages. Each test
 * starts from a database prepared by ShellDbTest, so accounts are inserted with plain SQL first.
 * LoginTest opens a new dialog for every login, so each one sees what the previous login saved.
 * The last test checks the permission functions directly, with no window.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/login_dialog.h"
#include "shell/login_state.h"
#include "shell/permissions.h"
#include "shell/strip_notifier.h"
#include "shell/users_page.h"
#include "store/settings_file.h"
#include "support/strip_messages.h"
#include "ui/controls.h"
#include "ui/text_list.h"
#include "users_log_fixture.h"

namespace camvoro::shell {
namespace {

using testing::ShellDbTest;

// The state member is shared by every Login call in a test, so after several logins it holds
// whatever the last successful login set.
class LoginTest : public ShellDbTest {
  protected:
    // Opens the login window as the program does (settings loaded first), types and presses
    // "login". Returns the window's result: 1 logged in, 0 still open.
    int Login(const QString &name, const QString &password, bool remember,
              QString *error = nullptr) {
        store::CSettingsFile settings;
        settings.load();
        CLoginDlg dlg(data(), settings, state);
        EXPECT_TRUE(dlg.create());
        dlg.show();
        ui::set_text(dlg.find("userid"), name);
        ui::set_text(dlg.find("pass"), password);
        ui::set_selected(dlg.find<QCheckBox>("remenber"), remember);
        dlg.find<QPushButton>("login")->click();
        // Read after the click, because pressing "login" is what fills the error label; a
        // successful login leaves it empty.
        if (error) *error = ui::text(dlg.find("errts"));
        // An open window reports 0 whatever result() holds; a refused password keeps the window
        // shown, so Login returns 0 for it.
        const bool closed = !dlg.widget()->isVisible();
        return closed ? dlg.widget()->result() : 0;
    }
    std::string Setting(const char *section, const char *key) {
        store::CSettingsFile settings;
        settings.load();
        return settings.get_text(section, key, "<none>");
    }

    LoginState state;
};

TEST_F(LoginTest, ChecksNameAndPasswordBeforeLoggingIn) {
    MustExecute("insert into [user]([user],[pwd],[lev]) values('O''Brien','Secret',2)");
    struct Case {
        const char *name;
        const char *password;
        int result;
        const char *error;
    };
    // The checks come in order: an empty name is refused before the name is looked up, and the
    // name before the password. The password must match exactly, so a trailing blank fails too.
    // Only the last case logs in, so the state afterwards belongs to O'Brien.
    const Case cases[] = {
        {"", "", 0, "user name can not be empty !"},   {"nobody", "", 0, "user is not existing !"},
        {"O'Brien", "secret", 0, "password error !"},  // case-sensitive
        {"O'Brien", "Secret ", 0, "password error !"}, {"O'Brien", "Secret", 1, ""},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_EQ(Login(QString::fromUtf8(c.name), QString::fromUtf8(c.password), false, &error),
                  c.result)
            << c.name << "/" << c.password;
        EXPECT_EQ(error.toStdString(), c.error) << c.name << "/" << c.password;
    }
    EXPECT_EQ(state.level(), kLevelOperator);
    EXPECT_EQ(state.user(), "O'Brien");
    // Every failure was shown only in the dialog's error text; the fixture recorded no boxes.
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(LoginTest, StateBeforeLoginIsVisitorWithoutName) {
    LoginState fresh;
    EXPECT_EQ(fresh.level(), kLevelVisitor);
    EXPECT_EQ(fresh.user(), "");
    // set_login clears the logged-out flag that set_logged_out raised.
    fresh.set_logged_out(true);
    fresh.set_login(kLevelAdministrator, "admin");
    EXPECT_FALSE(fresh.logged_out());
}

TEST_F(LoginTest, FailedLoginsRememberNothing) {
    // The name is the delivered administrator, whose password is empty, so "wrong" is refused.
    // Even with remember ticked, no settings file is written.
    Login("admin", "wrong", true);
    EXPECT_FALSE(std::filesystem::exists(store::kSettingsFile));
}

// Traced: admin is remembered as user1, and bob as user2. The two later bob logins without
// remember update user2 in place, so usernum stays 2 and user3 never appears. They also clear
// bob's stored password and flag, and [login] keeps the last login, bob, without a password.
TEST_F(LoginTest, RemembersEachAccountOnce) {
    MustExecute("insert into [user]([user],[pwd],[lev]) values('bob','pw',3)");
    ASSERT_EQ(Login("admin", "", true), 1);
    ASSERT_EQ(Login("bob", "pw", true), 1);
    ASSERT_EQ(Login("bob", "pw", false), 1);
    ASSERT_EQ(Login("bob", "pw", false), 1);

    EXPECT_EQ(Setting("login", "user"), "bob");
    EXPECT_EQ(Setting("login", "pass"), "");
    EXPECT_EQ(Setting("login", "remenber"), "0");
    EXPECT_EQ(Setting("loginrs", "usernum"), "2");
    EXPECT_EQ(Setting("user1", "user"), "admin");
    EXPECT_EQ(Setting("user1", "remenber"), "1");
    EXPECT_EQ(Setting("user2", "user"), "bob");
    EXPECT_EQ(Setting("user2", "pass"), "");
    EXPECT_EQ(Setting("user2", "remenber"), "0");
    EXPECT_EQ(Setting("user3", "user"), "<none>");
}

// After bob (remembered) and then admin (not remembered), the window opens on admin with the box
// unticked. The combo lists both accounts, bob at index 0, and filling it must not select an item.
TEST_F(LoginTest, OpensWithTheLastLoginAndOffersRememberedAccounts) {
    MustExecute("insert into [user]([user],[pwd],[lev]) values('bob','pw',3)");
    ASSERT_EQ(Login("bob", "pw", true), 1);
    ASSERT_EQ(Login("admin", "", false), 1);

    store::CSettingsFile settings;
    ASSERT_TRUE(settings.load());
    CLoginDlg dlg(data(), settings, state);
    ASSERT_TRUE(dlg.create());
    dlg.show();
    EXPECT_EQ(ui::text(dlg.find("userid")), "admin");
    EXPECT_FALSE(ui::is_selected(dlg.find<QCheckBox>("remenber")));
    auto *combo = dlg.find<QComboBox>("accountcombo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "bob");
    EXPECT_EQ(ui::text(dlg.find("userid")), "admin") << "filling the list chose nothing";

    // Choosing an account fills in its remembered password and ticks the box.
    ui::select_item(combo, 0);
    EXPECT_EQ(ui::text(dlg.find("userid")), "bob");
    EXPECT_EQ(ui::text(dlg.find("pass")), "pw");
    EXPECT_TRUE(ui::is_selected(dlg.find<QCheckBox>("remenber")));

    // Enter in the password edit logs in.
    emit dlg.find<QLineEdit>("pass")->returnPressed();
    EXPECT_EQ(dlg.widget()->result(), ui::kCloseOk);
    EXPECT_EQ(state.user(), "bob");
    // Level 3 in the table reads back as kLevelVisitor.
    EXPECT_EQ(state.level(), kLevelVisitor);
}

TEST_F(LoginTest, CloseButtonCancels) {
    store::CSettingsFile settings;
    // No load here, so the dialog opens on empty settings.
    CLoginDlg dlg(data(), settings, state);
    ASSERT_TRUE(dlg.create());
    dlg.show();
    dlg.find<QPushButton>("closebtn")->click();
    EXPECT_EQ(dlg.widget()->result(), ui::kCloseCancel);
    EXPECT_EQ(state.user(), "");
}

TEST_F(LoginTest, TheDialogFitsItsFieldsWithAMarginAllRound) {
    store::CSettingsFile settings;
    CLoginDlg dlg(data(), settings, state);
    ASSERT_TRUE(dlg.create());
    dlg.show();
    QWidget *root = dlg.widget();
    // No label touches the edge, and no large empty part is left below the buttons.
    for (const char *name : {"login_title", "userid_label", "pass_label", "account_label"}) {
        auto *label = dlg.find<QLabel>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        // 12 pixels is the smallest left margin allowed between each label and the window edge.
        EXPECT_GE(label->mapTo(root, QPoint(0, 0)).x(), 12) << name;
    }
    auto *login = dlg.find<QPushButton>("login");
    const QRect button(login->mapTo(root, QPoint(0, 0)), login->size());
    // The login button must end within 40 pixels of the bottom and right edges, and at least 8
    // pixels from the right edge.
    EXPECT_LE(root->height() - button.bottom(), 40);
    EXPECT_LE(root->width() - button.right(), 40);
    EXPECT_GE(root->width() - button.right(), 8);
}

TEST_F(LoginTest, DamagedAccountCountDoesNotHang) {
    {
        store::CSettingsFile settings;
        // A huge account count with only user1 stored; the login must still finish and return 1.
        settings.set_text("loginrs", "usernum", "2000000000");
        settings.set_text("user1", "user", "admin");
        ASSERT_TRUE(settings.save());
    }
    ASSERT_EQ(Login("admin", "", false), 1);
    // user1 is written again with the unticked box of this login.
    EXPECT_EQ(Setting("user1", "remenber"), "0");
}

// Users page: every button in turn on one table, with the exact strip message after each step.
class UsersPageTest : public ShellDbTest {
  protected:
    void SetUp() override {
        ShellDbTest::SetUp();
        // Built after the base SetUp has prepared the database; create() comes before show() so
        // that find works on the built widgets.
        page = std::make_unique<CUserma>(data(), strip);
        ASSERT_TRUE(page->create());
        page->show();
    }
    std::vector<std::string> Accounts() {
        // The expected rows read as name|password|level, e.g. "admin||1" for the administrator
        // with an empty password.
        return Rows("select * from [user]", {"user", "pwd", "lev"});
    }

    testing::StripMessages strip;
    std::unique_ptr<CUserma> page;
};

TEST_F(UsersPageTest, AddDeleteEditRules) {
    enum Action { Add, Delete, Edit };
    struct Step {
        const char *what;
        Action action;
        int row;  // line chosen first (-1: none); the edits are typed afterwards
        const char *name;
        const char *password;
        // Combo index; for added and edited accounts the stored lev is this index plus one, e.g.
        // entry 1 gives "bob|pw|2".
        int level_entry;
        QStringList message;  // empty: no message
        std::vector<std::string> accounts;
    };
    const QStringList none;
    // The steps share one table and run in order, each relying on the one before. A single blank
    // counts as empty, and apostrophes are stored verbatim. The first line can be neither deleted
    // nor lowered from level 1 (entry 2 still stores 1), while renaming it to root later blocks
    // bob from taking that name.
    const Step steps[] = {
        {"empty name", Add, -1, "", "x", 1, {"User can not be empty !"}, {"admin||1"}},
        {"single blank", Add, -1, " ", "x", 1, {"User can not be empty !"}, {"admin||1"}},
        {"duplicate",
         Add,
         -1,
         "admin",
         "x",
         1,
         {"A user account already ", "exists with this name !"},
         {"admin||1"}},
        {"operator",
         Add,
         -1,
         "bob",
         "pw",
         1,
         {" User account added successfully !"},
         {"admin||1", "bob|pw|2"}},
        {"apostrophes",
         Add,
         -1,
         "O'Brien",
         "it's",
         2,
         {" User account added successfully !"},
         {"admin||1", "bob|pw|2", "O'Brien|it's|3"}},
        {"first line undeletable",
         Delete,
         0,
         nullptr,
         nullptr,
         -1,
         none,
         {"admin||1", "bob|pw|2", "O'Brien|it's|3"}},
        {"nothing chosen",
         Delete,
         -1,
         nullptr,
         nullptr,
         -1,
         none,
         {"admin||1", "bob|pw|2", "O'Brien|it's|3"}},
        {"first line stays administrator",
         Edit,
         0,
         "root",
         "s3",
         2,
         {"Change user successfully !"},
         {"root|s3|1", "bob|pw|2", "O'Brien|it's|3"}},
        {"rename onto another account",
         Edit,
         1,
         "root",
         "pw",
         1,
         {"A user account already ", "exists with this name !"},
         {"root|s3|1", "bob|pw|2", "O'Brien|it's|3"}},
        {"rename to empty",
         Edit,
         1,
         "",
         "pw",
         1,
         {"User can not be empty !"},
         {"root|s3|1", "bob|pw|2", "O'Brien|it's|3"}},
        {"same name, new level",
         Edit,
         1,
         "bob",
         "pw2",
         2,
         {"Change user successfully !"},
         {"root|s3|1", "bob|pw2|3", "O'Brien|it's|3"}},
        {"delete",
         Delete,
         2,
         nullptr,
         nullptr,
         -1,
         {"Delete user successfully !"},
         {"root|s3|1", "bob|pw2|3"}},
    };
    auto *list = page->find<ui::TextList>("user_list");
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Cleared so each step counts only its own messages.
        strip.clear();
        list->select_row(s.row);
        // A null field keeps whatever choosing the line put in it.
        if (s.name) ui::set_text(page->find("user_name"), QString::fromUtf8(s.name));
        if (s.password) ui::set_text(page->find("user_password"), QString::fromUtf8(s.password));
        if (s.level_entry >= 0) {
            ui::select_item(page->find<QComboBox>("permissions_combo"), s.level_entry);
        }
        const char *button = s.action == Add      ? "user_add"
                             : s.action == Delete ? "user_del"
                                                  : "user_set";
        page->find<QPushButton>(button)->click();
        const auto messages = strip.messages();
        if (s.message.isEmpty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            // Each message is a list of lines; only the first s.message.size() lines are compared,
            // e.g. the two lines of the duplicate-name message.
            EXPECT_EQ(messages[0].mid(0, s.message.size()), s.message);
        }
        EXPECT_EQ(Accounts(), s.accounts);
        // The shown list must stay in step with the table after every action, including refused
        // ones.
        EXPECT_EQ(list->row_count(), static_cast<int>(s.accounts.size()));
    }
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(UsersPageTest, ListShowsPositionNameAndLevelAndChoosingFillsTheEdits) {
    MustExecute("insert into [user]([user],[pwd],[lev]) values('eve','pw',3)");
    // Needed because the insert happened after the page was built in SetUp.
    page->reload();
    auto *list = page->find<ui::TextList>("user_list");
    ASSERT_EQ(list->row_count(), 2);
    const QAbstractItemModel *model = list->model();
    auto cell = [&](int r, int c) { return model->data(model->index(r, c)).toString(); };
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Permissions");
    // Column 0 is the position counted from 0, column 1 the name and column 2 the level's name:
    // lev 1 shows as administrator and lev 3 as visitor.
    EXPECT_EQ(cell(0, 0), "0");
    EXPECT_EQ(cell(0, 1), "admin");
    EXPECT_EQ(cell(0, 2), "administrator");
    EXPECT_EQ(cell(1, 0), "1");
    EXPECT_EQ(cell(1, 2), "visitor");

    list->select_row(1);
    EXPECT_EQ(ui::text(page->find("user_name")), "eve");
    EXPECT_EQ(ui::text(page->find("user_password")), "pw");
    EXPECT_EQ(page->find<QComboBox>("permissions_combo")->currentText(), "visitor");
}

TEST(Permissions, TabsAndPanelsByLevel) {
    struct Case {
        int level;
        bool tabs[5];
        bool sy, yzd, yt;
    };
    // Only the administrator may use tabs 1 to 4, and the sy and yzd panels go to operators and
    // above. The yt panel is open to all, and out-of-range levels 0 and 7 get what a visitor gets.
    const Case cases[] = {
        {kLevelAdministrator, {true, true, true, true, true}, true, true, true},
        {kLevelOperator, {true, false, false, false, false}, true, true, true},
        {kLevelVisitor, {true, false, false, false, false}, false, false, true},
        {0, {true, false, false, false, false}, false, false, true},
        {7, {true, false, false, false, false}, false, false, true},
    };
    for (const Case &c : cases) {
        for (int tab = 0; tab < 5; ++tab) {
            EXPECT_EQ(may_use_tab(c.level, tab), c.tabs[tab]) << c.level << " tab " << tab;
        }
        // Tab 5 is past the last tab and is refused even to the administrator.
        EXPECT_FALSE(may_use_tab(c.level, 5));
        EXPECT_EQ(may_use_panel(c.level, "syCtrlCon"), c.sy) << c.level;
        EXPECT_EQ(may_use_panel(c.level, "yzdCtrlCon"), c.yzd) << c.level;
        EXPECT_EQ(may_use_panel(c.level, "ytCtrlCon"), c.yt) << c.level;
    }
    // The process-wide login, which the LoginState objects in these tests do not touch, still
    // refuses the PlayBack tab.
    EXPECT_FALSE(may_use_tab(current_login().level(), MainTab::PlayBack)) << "before any login";
    EXPECT_STREQ(kPermissionRefused, "Permissions is not enough !");
}

}  // namespace
}  // namespace camvoro::shell
