/*
 * Records each event in table log and mirrors some of them in a bounded in-memory list, which a
 * ui::TextList reads through live_cell_text(). Writers on any thread append under log_lock_.
 * list_grew() then posts at most one queued update to ui_receiver_, and that update copies the
 * current count into the bound list on ui_receiver_'s thread. ui_receiver_ is created in
 * bind_live_list(), so no update is posted before a list has been bound.
 */
#include "shell/write_log.h"

#include "store/cpdata.h"
#include "store/sql_text.h"
#include "store/statements.h"
#include "ui/text_list.h"

namespace camvoro::shell {

WriteLog::WriteLog(store::CPData &data, Clock clock) : data_(data), clock_(std::move(clock)) {}

WriteLog::~WriteLog() {
    // The list may outlive this object; clearing its callback stops it from calling
    // live_cell_text() on a destroyed WriteLog.
    if (list_) list_->set_text_callback({});
}

bool WriteLog::write(std::string_view address, std::string_view event, std::string_view remark,
                     std::string_view user, int type) {
    // The injected clock, when set, replaces the system time for the stored date and the live
    // list's time text.
    const LogTime t = local_log_time(clock_ ? clock_() : std::time(nullptr));
    const std::string sql = store::sql_format(
        store::sql::kLogInsert, store::sql_quote(address).c_str(), store::sql_quote(event).c_str(),
        t.year, t.month, t.day, t.hour, t.minute, t.second, type, store::sql_quote(remark).c_str(),
        store::sql_quote(user).c_str());
    // The insert runs outside log_lock_: a failing insert shows message boxes, which wait for
    // the UI thread, and the UI thread may be waiting here for log_lock_ meanwhile.
    if (!data_.Execute(sql)) return false;
    // Types that shown_live() rejects are stored in the table but never reach the live list.
    if (!shown_live(type)) return true;

    EventLine line = make_event_line(address, live_time_text(t), event, remark, user);
    {
        std::lock_guard g(log_lock_);
        live_.push_back(std::move(line));
        // With kLiveListLines at 2000, appending record 2001 drops the oldest, so every row's "No"
        // shifts down by one.
        if (live_.size() > kLiveListLines) live_.pop_front();
    }
    // Called after log_lock_ is released, because list_grew() takes the same non-recursive mutex.
    list_grew();
    return true;
}

void WriteLog::write_log(std::string_view user, std::string_view address, std::string_view text,
                         int type) {
    write(address, text, {}, user, type);
}

std::size_t WriteLog::live_count() const {
    std::lock_guard g(log_lock_);
    return live_.size();
}

EventLine WriteLog::live_record(std::size_t row) const {
    std::lock_guard g(log_lock_);
    // A row past the end yields a default EventLine instead of failing.
    return row < live_.size() ? live_[row] : EventLine{};
}

std::vector<EventLine> WriteLog::live_records() const {
    std::lock_guard g(log_lock_);
    // Returns a copy, so the caller reads it without holding log_lock_.
    return {live_.begin(), live_.end()};
}

QStringList WriteLog::live_columns() {
    return {QString(),
            QStringLiteral("No"),
            QStringLiteral("IP"),
            QStringLiteral("User"),
            QStringLiteral("Time"),
            QStringLiteral("Event"),
            QStringLiteral("Remark")};
}

QString WriteLog::live_cell_text(int row, int column) const {
    std::lock_guard g(log_lock_);
    if (row < 0 || static_cast<std::size_t>(row) >= live_.size()) return {};
    const EventLine &l = live_[static_cast<std::size_t>(row)];
    switch (column) {
        case 1:
            return QString::number(row);
        case 2:
            return QString::fromStdString(l.address);
        case 3:
            return QString::fromStdString(l.user);
        case 4:
            return QString::fromStdString(l.time);
        case 5:
            return QString::fromStdString(l.event);
        case 6:
            return QString::fromStdString(l.remark);
        default:
            return {};
    }
}

void WriteLog::bind_live_list(ui::TextList *list) {
    // The previous list is detached first, so it no longer reads records it is not bound to show.
    if (list_ && list_ != list) list_->set_text_callback({});
    list_ = list;
    if (list) {
        list->set_columns(live_columns());
        list->set_text_callback(
            [this](int row, int column) { return live_cell_text(row, column); });
    }
    {
        std::lock_guard g(log_lock_);
        if (!ui_receiver_) ui_receiver_ = std::make_unique<QObject>();
        // Clearing the flag lets the list_grew() below post a fresh update for this list, even if
        // one was still queued for the old list.
        list_update_pending_ = false;
    }
    list_grew();
}

void WriteLog::list_grew() {
    std::lock_guard g(log_lock_);
    // One queued update at a time: it reads the count when it runs.
    if (!ui_receiver_ || list_update_pending_) return;
    list_update_pending_ = true;
    QMetaObject::invokeMethod(
        ui_receiver_.get(),
        [this] {
            std::size_t rows = 0;
            {
                std::lock_guard later(log_lock_);
                // The flag is cleared before the count is read, so a record added after this point
                // posts a new update instead of being missed.
                list_update_pending_ = false;
                rows = live_.size();
            }
            // list_ is a QPointer, so a list that was already destroyed is skipped.
            if (list_) list_->set_row_count(static_cast<int>(rows));
        },
        Qt::QueuedConnection);
}

}  // namespace camvoro::shell
