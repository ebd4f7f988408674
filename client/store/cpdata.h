// CPData: the one database connection of the process, an ODBC client of the SQLite3
// ODBC driver on the file "Dazov.fs" delivered with its tables.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/message_sink.h"
#include "store/row_set.h"

namespace camvoro::store {

inline constexpr char kDatabaseFile[] = "Dazov.fs";

class CPData {
  public:
    // The database is "Dazov.fs" in the current folder at the moment Connect() runs.
    CPData();
    // Another database file (tools, tests).
    explicit CPData(std::string database_file);
    // Closes the connection and every row set still open on it.
    ~CPData();
    CPData(const CPData &) = delete;
    CPData &operator=(const CPData &) = delete;

    // Opens the connection (shared, read-write, WAL journal with normal sync). On failure shows
    // "connet err!" followed by the driver's text and stays closed. True when open.
    bool Connect();
    // Runs a statement that returns no rows. Not connected: does nothing and returns true. On
    // failure shows "Execute err!" + driver text, then the SQL text, and returns false.
    bool Execute(const std::string &sql);
    // Opens rows (closing it first if open) forward-only and read-only, fetching the first row.
    // On failure shows "Select err!" + driver text and returns false with the count at 0.
    bool Select(CRowSet &rows, const std::string &sql);

    // Rows-found count set by the last Select (1 or 0), cleared at the start of every Execute and
    // Select and on their failure. Shared by all threads: a caller reads its own row set's
    // get_record_count() to be safe from other threads' statements.
    int32_t rows_found() const { return rows_found_.load(); }
    // Result columns of the last Select (kept, read by nobody).
    int16_t result_columns() const { return result_columns_.load(); }
    bool is_open() const { return connected_.load(); }

    // Where the boxes go; nullptr restores the default (standard error). The sink must outlive
    // this object or be replaced first.
    void set_message_sink(MessageSink *sink);

  private:
    friend class CRowSet;
    struct Handles;

    void show_box(const std::string &text) const;
    void close_row_set_locked(CRowSet &rows);  // requires statement_lock_

    const std::string database_file_;  // immutable; empty = current folder + "/Dazov.fs"
    std::atomic<MessageSink *> sink_;
    std::atomic<int32_t> rows_found_{0};
    std::atomic<int16_t> result_columns_{0};
    std::atomic<bool> connected_{false};  // written under statement_lock_

    std::mutex statement_lock_;
    // guarded by statement_lock_:
    std::unique_ptr<Handles> handles_;
    std::vector<CRowSet *> open_row_sets_;
};

// The process-wide instance, created on first use and closed at process exit.
CPData &process_data();

}  // namespace camvoro::store
