// The process-wide login state: who is logged in and with which rights. Read by the main window
// (tab and panel checks, the clock line), the event log (the user column of every row) and the
// login window, which is the only writer besides the log-out action.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace camvoro::shell {

// Account levels (column lev of table user).
inline constexpr int kLevelAdministrator = 1;
inline constexpr int kLevelOperator = 2;
inline constexpr int kLevelVisitor = 3;

// "administrator", "operator", "visitor"; an unknown level gets an empty name.
inline const char *level_name(int level) {
    switch (level) {
        case kLevelAdministrator:
            return "administrator";
        case kLevelOperator:
            return "operator";
        case kLevelVisitor:
            return "visitor";
        default:
            return "";
    }
}

class LoginState {
  public:
    // Visitor with no name until the first successful login.
    int level() const { return level_.load(); }
    std::string user() const {
        std::lock_guard g(lock_);
        return user_;
    }
    // Set by the log-out action; level and name stay until the next login.
    bool logged_out() const { return logged_out_.load(); }

    // A successful login: level and name together, and the logged-out state ends.
    void set_login(int level, std::string_view user) {
        {
            std::lock_guard g(lock_);
            user_ = std::string(user);
            level_.store(level);
        }
        logged_out_.store(false);
    }
    void set_logged_out(bool logged_out) { logged_out_.store(logged_out); }

  private:
    mutable std::mutex lock_;
    std::string user_;                       // guarded by lock_
    std::atomic<int> level_{kLevelVisitor};  // written under lock_ together with user_
    std::atomic<bool> logged_out_{false};
};

// The one instance of the process.
inline LoginState &current_login() {
    static LoginState state;
    return state;
}

}  // namespace camvoro::shell
