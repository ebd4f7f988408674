// Clog: the log window ("log.xml", shown by the Log tab): searches table log by type, camera,
// user and time on a worker thread and exports the result to a text file.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/event_log.h"
#include "ui/window.h"

namespace camvoro::store {
class CPData;
}
namespace camvoro::ui {
class DialogService;
}

namespace camvoro::shell {

class StripNotifier;

inline constexpr char kLogTimeFormatError[] = "Time format error !";

// What one search looks for.
struct LogQuery {
    int type = 1;         // leading digits of the type: 1 all, 11 system, 13 operation, 12 alarm
    std::string address;  // empty: every camera
    std::string user;     // empty: every user
    LogTime start, end;   // both inclusive
};

// The type value of an entry of "logtypecombo".
int log_type_of_entry(int entry);
// "2024-01-05" + "09:03:07" -> the calendar time; nothing unless exactly 14 digits remain after
// removing "-" and ":".
std::optional<LogTime> parse_log_time(const QString &day, const QString &time);

// Runs the search (any thread): each matching row becomes a result record, in table order.
// False when a query failed (the store has shown its box).
bool search_log(store::CPData &data, const LogQuery &query,
               const std::function<void(EventLine)> &each);

class Clog : public ui::Window {
    Q_OBJECT
  public:
    Clog(store::CPData &data, ui::DialogService &dialogs, StripNotifier &strip,
         QWidget *parent = nullptr);
    // Waits for a running search.
    ~Clog() override;

    // Refills "logdeviceip" and "loguername" from the table (also done at window start; the
    // main window calls it whenever the Log tab is chosen).
    void refill_filters();

    // "log_seach": starts a search with the window's filters; false when one is running or the
    // times are not valid.
    bool search();
    bool searching() const { return searching_.load(); }
    // "log_export".
    void export_results();

    // The current results.
    std::vector<EventLine> results() const;
    static QStringList result_columns();
    QString result_cell_text(int row, int column) const;

  protected:
    void notify(const ui::Notification &n) override;

  private:
    void init();
    void run_search(LogQuery query);
    void results_grew();
    void search_done();

    store::CPData &data_;
    ui::DialogService &dialogs_;
    StripNotifier &strip_;
    bool initialised_ = false;  // UI thread

    std::thread worker_;  // UI thread: started by Search, joined by the next Search and at the end
    std::atomic<bool> searching_{false};

    mutable std::mutex results_lock_;
    std::vector<EventLine> results_;    // guarded by results_lock_
    bool list_update_pending_ = false;  // guarded by results_lock_
};

}  // namespace camvoro::shell
