// WriteLog: every event becomes a row of table log; system and alarm events also become records
// of the main window's live list "loglist". Called from camera channel threads, the settings
// pages and the UI thread at once.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "live/log_writer.h"
#include "shell/event_log.h"

namespace camvoro::store {
class CPData;
}
namespace camvoro::ui {
class TextList;
}

namespace camvoro::shell {

// The live list keeps the newest lines only (the program runs for months); table log keeps every
// event.
inline constexpr std::size_t kLiveListLines = 2000;

class WriteLog final : public live::LogWriter {
  public:
    using Clock = std::function<std::time_t()>;

    // clock: the local time source (the system clock when empty).
    explicit WriteLog(store::CPData &data, Clock clock = {});
    ~WriteLog() override;
    WriteLog(const WriteLog &) = delete;
    WriteLog &operator=(const WriteLog &) = delete;

    // Inserts the row (time: now); when the insert worked and the type is 11 or 12, appends a
    // live list record. False when the insert failed: the event is then neither stored nor
    // listed (the store has shown its boxes). Past kLiveListLines the oldest record leaves the
    // live list.
    bool write(std::string_view address, std::string_view event, std::string_view remark,
               std::string_view user, int type);

    // For the live channels: an empty remark.
    void write_log(std::string_view user, std::string_view address, std::string_view text,
                   int type) override;

    // The live list's records (the newest kLiveListLines), oldest first.
    std::size_t live_count() const;
    EventLine live_record(std::size_t row) const;
    std::vector<EventLine> live_records() const;

    // Column headers of "loglist".
    static QStringList live_columns();
    // Text of a cell of "loglist": blank, "No" (position from 0), address, user, time, event,
    // remark; shown as it stands. Empty for a row or column that does not exist.
    QString live_cell_text(int row, int column) const;

    // Makes `list` show the live records: columns, text callback, and its row count follows new
    // records (updated on the list's thread). One list at a time; the list may be destroyed
    // first. Call on the UI thread.
    void bind_live_list(ui::TextList *list);

  private:
    void list_grew();

    store::CPData &data_;
    const Clock clock_;

    QPointer<ui::TextList> list_;  // UI thread only

    mutable std::mutex log_lock_;
    std::deque<EventLine> live_;  // guarded by log_lock_; at most kLiveListLines
    // Lives on the UI thread; list updates are queued to it, so none runs after this object is
    // gone. Set while a list is bound.
    std::unique_ptr<QObject> ui_receiver_;  // guarded by log_lock_
    bool list_update_pending_ = false;      // guarded by log_lock_
};

}  // namespace camvoro::shell
