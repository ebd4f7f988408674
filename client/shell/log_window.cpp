/*
 * Searches the event log table and shows the hits in the log window's list. search() reads the
 * time range and filters on the UI side, then search_log runs on a worker thread and pushes each
 * matching row into results_ under results_lock_. The list holds no copies of the rows: it asks
 * result_cell_text for each cell, and only its row count is set, through lambdas handed to post,
 * with at most one pending while rows arrive and once more when the search ends. searching_ blocks
 * a second search until search_done, and export writes whatever results_ holds at that moment.
 */
#include "shell/log_window.h"

#include <QComboBox>
#include <QDate>
#include <QPushButton>
#include <QSignalBlocker>

#include "shell/event_log_files.h"
#include "shell/strip_notifier.h"
#include "store/cpdata.h"
#include "store/sql_text.h"
#include "store/statements.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/text_list.h"

namespace camvoro::shell {
namespace {

// First entry of each filter combo; FilterValue treats index 0 as no filter, whatever its text.
constexpr char kAllCameras[] = "All cameras";
constexpr char kAllUsers[] = "All users";
// "NO.", "Camera", "Time", "User", "Event", "Remarks": the event takes the room left.
constexpr int kEventColumn = 4;

int number(const store::CRowSet &rows, const char *column) {
    // atoi gives 0 for text that is not a number, so an empty or bad time field reads as 0.
    return std::atoi(rows.get_text(column).c_str());
}

// The filter value of a filter combo: empty for its first entry ("All ...").
std::string FilterValue(const QComboBox *combo) {
    // Index -1 (an empty combo) and index 0 both give empty, meaning no filter.
    if (!combo || combo->currentIndex() <= 0) return {};
    return combo->currentText().toStdString();
}

}  // namespace

int log_type_of_entry(int entry) {
    // Combo entries 1 to 3 pick a log type; entry 0 and any other index give type 1.
    switch (entry) {
        case 1:
            return kLogSystem;
        case 2:
            return kLogOperation;
        case 3:
            return kLogAlarm;
        default:
            return 1;
    }
}

std::optional<LogTime> parse_log_time(const QString &day, const QString &time) {
    // A day as yyyy-MM-dd and a time as hh:mm:ss leave 8 + 6 = 14 digits once dashes and colons
    // are dropped; only the count of characters and that each one is a digit are checked, not
    // where the separators were.
    QString digits = day + time;
    digits.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
    if (digits.size() != 14) return std::nullopt;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    auto part = [&](int at, int n) { return digits.mid(at, n).toInt(); };
    // Fixed slices: year 0-3, month 4-5, day 6-7, hour 8-9, minute 10-11, second 12-13.
    return LogTime{part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), part(12, 2)};
}

bool search_log(store::CPData &data, const LogQuery &query,
                const std::function<void(EventLine)> &each) {
    const std::string address = store::sql_quote(query.address);
    const std::string user = store::sql_quote(query.user);
    int count = 0;
    {
        store::CRowSet rows;
        // The row count is read first with the same arguments, and the search loop below reads no
        // more than that many rows.
        if (!data.Select(rows, store::sql_format(store::sql::kLogCount, address.c_str(),
                                                 user.c_str(), query.type))) {
            // When either statement fails, false is returned before any row is passed on.
            return false;
        }
        count = rows.get_long("count");
    }
    store::CRowSet rows;
    if (!data.Select(rows, store::sql_format(store::sql::kLogSearch, address.c_str(), user.c_str(),
                                             query.type))) {
        return false;
    }
    for (int read = 0; read < count && !rows.is_eof(); ++read, rows.move_next()) {
        // The like-patterns match the filters at the end of the text (and take "%" and "_" as
        // wildcards): only the chosen camera and user themselves are listed.
        const std::string ip = rows.get_text("ip");
        const std::string who = rows.get_text("user");
        if (!query.address.empty() && ip != query.address) continue;
        if (!query.user.empty() && who != query.user) continue;
        const LogTime t{number(rows, "year"), number(rows, "month"),  number(rows, "day"),
                        number(rows, "hour"), number(rows, "minute"), number(rows, "second")};
        // Both ends are inclusive: a row is skipped only when it falls strictly before start or
        // strictly after end.
        if (t < query.start || query.end < t) continue;
        // Called once per matching row, on the caller's thread, which is the worker thread for a
        // window search.
        each(make_event_line(ip, search_time_text(t), rows.get_text("event"),
                             rows.get_text("remark"), who));
    }
    return true;
}

Clog::Clog(store::CPData &data, ui::DialogService &dialogs, StripNotifier &strip, QWidget *parent)
    : ui::Window(QStringLiteral("log.xml"), parent),
      data_(data),
      dialogs_(dialogs),
      strip_(strip) {}

Clog::~Clog() {
    // The worker uses this window's members, so it is joined before anything is torn down.
    if (worker_.joinable()) worker_.join();
    // The list outlives this part of the window: it must not ask for texts any more.
    if (auto *list = find<ui::TextList>("log_list")) list->set_text_callback({});
}

void Clog::notify(const ui::Notification &n) {
    if (n.type == QLatin1String("windowinit")) {
        init();
    } else if (n.type == QLatin1String("click")) {
        if (n.name == QLatin1String("log_seach")) search();
        if (n.name == QLatin1String("log_export")) export_results();
    }
}

void Clog::init() {
    // Runs only once, however many windowinit notifications arrive.
    if (initialised_) return;
    initialised_ = true;
    for (QPushButton *b : widget()->findChildren<QPushButton *>()) b->setAutoDefault(false);
    if (auto *list = find<ui::TextList>("log_list")) {
        list->set_columns(result_columns());
        list->set_text_callback(
            [this](int row, int column) { return result_cell_text(row, column); });
        // The event column takes the width the other columns leave.
        list->fit_columns(kEventColumn);
    }
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    ui::set_text(find("time_s_day"), today);
    ui::set_text(find("time_e_day"), today);
    refill_filters();
}

void Clog::refill_filters() {
    struct Filter {
        const char *combo;
        const char *column;
        const char *all;
    };
    for (const Filter &f :
         {Filter{"logdeviceip", "ip", kAllCameras}, Filter{"loguername", "user", kAllUsers}}) {
        auto *combo = find<QComboBox>(QLatin1String(f.combo));
        if (!combo) continue;
        // The current choice is kept as text, since refilling changes the entries and their
        // indexes.
        const QString chosen = combo->currentIndex() > 0 ? combo->currentText() : QString();
        // Change signals stay blocked while the combo is cleared and refilled.
        const QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItem(QLatin1String(f.all));
        store::CRowSet rows;
        if (data_.Select(rows, store::sql_format(store::sql::kLogSelectDistinct, f.column))) {
            for (; !rows.is_eof(); rows.move_next()) {
                combo->addItem(QString::fromStdString(rows.get_text(f.column)));
            }
        }
        const int again = chosen.isEmpty() ? 0 : combo->findText(chosen, Qt::MatchExactly);
        // A choice that is gone (findText gives -1) falls back to the "All" entry at index 0.
        combo->setCurrentIndex(again > 0 ? again : 0);
    }
}

bool Clog::search() {
    // Returns false while a search runs, and when either time is malformed, after telling the
    // strip.
    if (searching_.load()) return false;
    const auto start =
        parse_log_time(ui::text(find("time_s_day")), ui::text(find("time_s_second")));
    const auto end = parse_log_time(ui::text(find("time_e_day")), ui::text(find("time_e_second")));
    if (!start || !end) {
        strip_.notify_strip(QLatin1String(kLogTimeFormatError));
        return false;
    }
    const auto *type_combo = find<QComboBox>("logtypecombo");
    LogQuery query{log_type_of_entry(type_combo ? type_combo->currentIndex() : 0),
                   FilterValue(find<QComboBox>("logdeviceip")),
                   FilterValue(find<QComboBox>("loguername")), *start, *end};

    // Assigning to a joinable std::thread terminates the program, so the finished worker is joined
    // before worker_ is assigned again.
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard g(results_lock_);
        results_.clear();
        list_update_pending_ = false;
    }
    // The list's row count is set to 0 at once, so it asks for no rows of the cleared results.
    if (auto *list = find<ui::TextList>("log_list")) list->set_row_count(0);
    if (QWidget *button = find("log_seach")) button->setEnabled(false);
    // Set before the thread starts, so a second click is refused from here on.
    searching_.store(true);
    worker_ = std::thread([this, query = std::move(query)] { run_search(query); });
    return true;
}

void Clog::run_search(LogQuery query) {
    search_log(data_, query, [this](EventLine line) {
        {
            std::lock_guard g(results_lock_);
            results_.push_back(std::move(line));
        }
        // Called after the lock is released, since results_grew takes the same lock.
        results_grew();
    });
    post([this] { search_done(); });
}

void Clog::results_grew() {
    {
        std::lock_guard g(results_lock_);
        // While an update is queued, more rows only grow results_; the queued update reads the
        // size when it runs, so a burst of 500 rows can cost a single post.
        if (list_update_pending_) return;
        list_update_pending_ = true;
    }
    post([this] {
        std::size_t rows = 0;
        {
            std::lock_guard g(results_lock_);
            // The flag is cleared before the size is read under the same lock, so a row added
            // after this read posts another update.
            list_update_pending_ = false;
            rows = results_.size();
        }
        if (auto *list = find<ui::TextList>("log_list")) {
            list->set_row_count(static_cast<int>(rows));
        }
    });
}

void Clog::search_done() {
    std::size_t rows = 0;
    {
        std::lock_guard g(results_lock_);
        rows = results_.size();
    }
    if (auto *list = find<ui::TextList>("log_list")) list->set_row_count(static_cast<int>(rows));
    if (QWidget *button = find("log_seach")) button->setEnabled(true);
    // Cleared last, after the final row count and the button are set.
    searching_.store(false);
}

void Clog::export_results() {
    const QString chosen =
        dialogs_.save_file(widget(), QString(), QStringLiteral("open file (.txt)"));
    // An empty name means the dialog was cancelled.
    if (chosen.isEmpty()) return;
    // results() copies the rows under the lock, so an export during a search writes the rows found
    // so far.
    switch (write_export_file(export_file_name(chosen), results())) {
        case FileResult::Ok:
            break;
        case FileResult::OpenFailed:
            strip_.notify_strip(QLatin1String(kExportOpenFailed));
            break;
        case FileResult::WriteFailed:
            strip_.notify_strip(QLatin1String(kExportWriteFailed));
            break;
    }
}

std::vector<EventLine> Clog::results() const {
    std::lock_guard g(results_lock_);
    // Returned by value, so the caller can use the rows without holding the lock.
    return results_;
}

QStringList Clog::result_columns() {
    return {QStringLiteral("NO."),  QStringLiteral("Camera"), QStringLiteral("Time"),
            QStringLiteral("User"), QStringLiteral("Event"),  QStringLiteral("Remarks")};
}

QString Clog::result_cell_text(int row, int column) const {
    std::lock_guard g(results_lock_);
    // A row the list asks for beyond results_ gives empty text.
    if (row < 0 || static_cast<std::size_t>(row) >= results_.size()) return {};
    const EventLine &l = results_[static_cast<std::size_t>(row)];
    switch (column) {
        case 0:
            // The NO. column shows the zero-based row index.
            return QString::number(row);
        case 1:
            return QString::fromStdString(l.address);
        case 2:
            return QString::fromStdString(l.time);
        case 3:
            return QString::fromStdString(l.user);
        case 4:
            return QString::fromStdString(l.event);
        case 5:
            return QString::fromStdString(l.remark);
        default:
            return {};
    }
}

}  // namespace camvoro::shell
