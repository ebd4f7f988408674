// The system pages: the camera's status with its alias, the date and time, the users and the
// camera's log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "page.h"

namespace camvoro::config {

// "/get_status.cgi": identity, versions and states shown as texts; only the alias is set.
class SystemPage : public Page {
  public:
    SystemPage();
    SetRequest build_set() const override;

  protected:
    void read(std::string_view text) override;
};

// Seconds west of UTC of the time-zone list's entries.
extern const int kTimeZones[29];
// The four NTP servers of the server list; entry 4 is a server typed by the operator.
extern const char *const kNtpServers[4];

// The camera clock, its time zone, daylight saving and NTP.
class DateTimePage : public Page {
  public:
    using Clock = std::chrono::steady_clock;
    DateTimePage();
    SetRequest build_set() const override;
    void clear() override;
    // The computer's time used when pc_time is 1 (seconds since 1970).
    void set_computer_time(std::function<int64_t()> now) { computer_time_ = std::move(now); }
    // The steady clock that tells how long ago "now" was read.
    void set_steady_clock(std::function<Clock::time_point()> clock) {
        steady_clock_ = std::move(clock);
    }

  protected:
    void read(std::string_view text) override;

  private:
    std::function<int64_t()> computer_time_;
    std::function<Clock::time_point()> steady_clock_;
    bool now_known_ = false;  // the camera's clock was read
    int64_t now_read_ = 0;
    Clock::time_point read_at_{};
    int64_t tz_read_ = 0;
    int64_t dst_read_ = 0;
};

// Eight accounts; the set sends all eight and is refused until a refresh has filled them.
class UsersPage : public Page {
  public:
    UsersPage();
    std::string no_device_message() const override { return "Select device first ! !"; }
    SetRequest build_set() const override;
    void clear() override;
    std::string set_result(int code, const char *text) const override;
    // The check of "user_change": name and password of at most 12 bytes ("format error").
    static std::string check_change(std::string_view name, std::string_view password);
    // "visitor", "operator", "administrator" ("" outside the list).
    static std::string privilege_text(int privilege);

  protected:
    void read(std::string_view text) override;

  private:
    bool accounts_read_ = false;  // the last answer held all eight accounts
};

// "/get_log.cgi": the camera's log as rows.
class LogPage : public Page {
  public:
    LogPage();
    std::string no_device_message() const override { return "Select device first ! !"; }
    SetRequest build_set() const override;
    const std::vector<std::string> &rows() const { return rows_; }
    // Also forgets the previous camera's log.
    void clear() override;
    // The log text as a file: every backslash-n becomes a line end.
    std::string export_text() const;
    // The rows of a log text: one per entry ended by backslash-n; text after the last is dropped.
    static std::vector<std::string> split_rows(std::string_view log_text);

  protected:
    void read(std::string_view text) override;

  private:
    std::string text_;
    std::vector<std::string> rows_;
};

}  // namespace camvoro::config
