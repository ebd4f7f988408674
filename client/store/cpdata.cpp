/*
 * Wraps one ODBC connection to an SQLite file. The constructor prepares the environment and
 * connection handles, and Connect() opens the file and proves it with a schema read. Execute()
 * runs statements without rows on one reused statement handle, while Select() hands a fresh
 * statement handle to each CRowSet. ODBC calls run under statement_lock_, where errors are
 * collected; they are shown through the message sink only after the lock is released. Open row
 * sets are tracked in open_row_sets_, so the destructor can free their statements before the
 * connection closes.
 */
#include "store/cpdata.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "store/odbc_handle.h"
#include "store/sql_dialect.h"

#ifndef CAMVORO_SQLITE_ODBC_DRIVER
#error "CAMVORO_SQLITE_ODBC_DRIVER must name the SQLite3 ODBC driver library"
#endif

namespace camvoro::store {
namespace {

// The driver library named by its path: unixODBC loads it without any odbcinst registration.
// NoCreat: a missing file is a connect error, the program never creates the database.
// JournalMode=WAL, SyncPragma=NORMAL: the event log is written on every camera status change;
// a write-ahead log synced at checkpoints keeps that fast and survives a crash of the program.
constexpr char kConnectFormat[] =
    "DRIVER={%s};UID=sa;PWD=;Database=%s;NoCreat=1;JournalMode=WAL;SyncPragma=NORMAL";

// Reading the schema proves the file is an SQLite database: the driver opens any file lazily.
constexpr char kProbe[] = "select count(*) from sqlite_master";

// Reported when the constructor could not allocate the environment or the connection handle.
constexpr char kNoEnvironment[] = "ODBC environment not available";

SQLCHAR *SqlChars(const std::string &text) {
    // ODBC takes non-const SQLCHAR pointers; the cast lets std::string text be passed as input.
    return reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.c_str()));
}

std::string DatabaseInCurrentFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    // When the current folder cannot be read, the bare file name is returned instead.
    if (error) return kDatabaseFile;
    return (folder / kDatabaseFile).string();
}

std::string ConnectString(const std::string &file) {
    // The sizes of the format and the driver-name literal each count a terminator, plus the file
    // name's length. That always exceeds the formatted length, because each %s is replaced by a
    // text already counted.
    std::string text(sizeof kConnectFormat + sizeof CAMVORO_SQLITE_ODBC_DRIVER + file.size(), '\0');
    int length = std::snprintf(text.data(), text.size(), kConnectFormat, CAMVORO_SQLITE_ODBC_DRIVER,
                               file.c_str());
    // snprintf returns the length without the terminator. Resizing drops the unused tail, and a
    // negative result gives an empty string.
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
}

}  // namespace

std::string diag_text(SQLSMALLINT type, SQLHANDLE handle) {
    std::string text;
    // Diagnostic records are numbered from 1; the loop stops at the first record SQLGetDiagRec
    // does not return.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6];
        SQLINTEGER native = 0;
        SQLCHAR message[SQL_MAX_MESSAGE_LENGTH];
        SQLSMALLINT length = 0;
        SQLRETURN rc =
            SQLGetDiagRec(type, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc)) break;
        if (!text.empty()) text += '\n';
        // length is the full message length, which may exceed the buffer when the text was
        // truncated, so at most the buffer minus its terminator is copied.
        size_t stored = std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)),
                                         sizeof message - 1);
        text.append(reinterpret_cast<const char *>(message), stored);
    }
    return text;
}

struct CPData::Handles {
    OdbcHandle env;
    OdbcHandle dbc;
    OdbcHandle exec;  // the statement of Execute, allocated once while connected
};

CPData::CPData() : CPData(std::string()) {}

CPData::CPData(std::string database_file)
    : database_file_(std::move(database_file)),
      sink_(&stderr_message_sink()),
      handles_(std::make_unique<Handles>()) {
    handles_->env = OdbcHandle::allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    if (!handles_->env) return;
    // The ODBC version must be set on the environment before a connection handle is allocated from
    // it. If the environment fails, dbc stays empty and later calls report kNoEnvironment.
    SQLSetEnvAttr(handles_->env.get(), SQL_ATTR_ODBC_VERSION,
                  reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_OV_ODBC3)), 0);
    handles_->dbc = OdbcHandle::allocate(SQL_HANDLE_DBC, handles_->env.get());
}

CPData::~CPData() {
    std::lock_guard lock(statement_lock_);
    while (!open_row_sets_.empty()) close_row_set_locked(*open_row_sets_.back());
    // Child handles go first: statements before the disconnect, then the connection, then the
    // environment.
    handles_->exec.reset();
    if (connected_.load()) SQLDisconnect(handles_->dbc.get());
    connected_.store(false);
    handles_->dbc.reset();
    handles_->env.reset();
}

void CPData::set_message_sink(MessageSink *sink) {
    // A null sink falls back to the standard-error sink, so show_box() always has a sink to call.
    sink_.store(sink != nullptr ? sink : &stderr_message_sink());
}

void CPData::show_box(const std::string &text) const {
    sink_.load()->show(text, kMessageBoxCaption);
}

bool CPData::Connect() {
    std::string error;
    {
        std::lock_guard lock(statement_lock_);
        // When already connected it returns true without touching the handles, so repeated calls
        // do nothing more.
        if (connected_.load()) return true;
        if (!handles_->dbc) {
            error = kNoEnvironment;
        } else {
            const std::string file =
                database_file_.empty() ? DatabaseInCurrentFolder() : database_file_;
            const std::string connect = ConnectString(file);
            SQLRETURN rc = SQLDriverConnect(handles_->dbc.get(), nullptr, SqlChars(connect),
                                            SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            if (!SQL_SUCCEEDED(rc)) {
                error = diag_text(SQL_HANDLE_DBC, handles_->dbc.get());
            } else {
                // The probe runs on the statement that becomes handles_->exec, so an open
                // connection always has its Execute statement ready.
                OdbcHandle exec = OdbcHandle::allocate(SQL_HANDLE_STMT, handles_->dbc.get());
                const std::string probe = kProbe;
                if (!exec) {
                    error = diag_text(SQL_HANDLE_DBC, handles_->dbc.get());
                } else if (!SQL_SUCCEEDED(SQLExecDirect(exec.get(), SqlChars(probe), SQL_NTS))) {
                    error = diag_text(SQL_HANDLE_STMT, exec.get());
                } else {
                    // Closing the probe's cursor leaves exec free for the first Execute().
                    SQLFreeStmt(exec.get(), SQL_CLOSE);
                    handles_->exec = std::move(exec);
                    connected_.store(true);
                    return true;
                }
                exec.reset();
                // After any failure past the driver connect, the connection is dropped so a later
                // Connect() starts again from a closed handle.
                SQLDisconnect(handles_->dbc.get());
            }
        }
    }
    // The box is shown after statement_lock_ is released, so a sink that waits for another thread
    // does not hold up database calls.
    show_box("connet err!" + error);
    return false;
}

bool CPData::Execute(const std::string &sql) {
    std::string error;
    {
        std::lock_guard lock(statement_lock_);
        rows_found_.store(0);
        if (!connected_.load()) return true;
        // Statements run in the form produced by to_sqlite_dialect(), but a failure shows the sql
        // as it was given.
        const std::string text = to_sqlite_dialect(sql);
        SQLHSTMT stmt = handles_->exec.get();
        SQLRETURN rc = SQLExecDirect(stmt, SqlChars(text), SQL_NTS);
        // SQL_NO_DATA, which ODBC returns for an update or delete that touched no rows, counts as
        // success.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) error = diag_text(SQL_HANDLE_STMT, stmt);
        // The cursor is closed on success and failure alike, so the shared statement is ready for
        // the next call.
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return true;
        rows_found_.store(0);
    }
    show_box("Execute err!" + error);
    show_box(sql);
    return false;
}

bool CPData::Select(CRowSet &rows, const std::string &sql) {
    rows.close();
    std::string error;
    {
        std::lock_guard lock(statement_lock_);
        rows_found_.store(0);
        result_columns_.store(0);
        // Each Select gets its own statement, so several row sets can be read at once while
        // Execute() keeps using exec.
        OdbcHandle stmt;
        if (!handles_->dbc) {
            error = kNoEnvironment;
        } else if (!(stmt = OdbcHandle::allocate(SQL_HANDLE_STMT, handles_->dbc.get()))) {
            // Not connected: the driver manager's own text ("Connection not open").
            error = diag_text(SQL_HANDLE_DBC, handles_->dbc.get());
        } else {
            const std::string text = to_sqlite_dialect(sql);
            SQLSMALLINT columns = 0;
            if (!SQL_SUCCEEDED(SQLExecDirect(stmt.get(), SqlChars(text), SQL_NTS)) ||
                !SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns))) {
                error = diag_text(SQL_HANDLE_STMT, stmt.get());
            } else {
                rows.owner_ = this;
                // Ownership of the statement passes to rows. Registering it in open_row_sets_ lets
                // the destructor free it if it is still open then.
                rows.stmt_ = stmt.release();
                open_row_sets_.push_back(&rows);
                for (SQLUSMALLINT column = 1; column <= columns; ++column) {
                    SQLCHAR name[256];
                    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
                    SQLULEN size = 0;
                    SQLDescribeCol(rows.stmt_, column, name, sizeof name, &length, &type, &size,
                                   &digits, &nullable);
                    // Column names are kept in result order, one for each result column.
                    rows.names_.emplace_back(reinterpret_cast<const char *>(name));
                }
                // A first row sets eof_ false and the count to 1. An empty result without error
                // leaves rows open at its end with count 0 and still returns true. A fetch error
                // closes rows.
                if (columns > 0 && rows.fetch_row(&error)) {
                    rows.eof_ = false;
                    rows.record_count_ = 1;
                } else if (!error.empty()) {
                    close_row_set_locked(rows);
                }
                if (error.empty()) {
                    rows_found_.store(rows.record_count_);
                    result_columns_.store(columns);
                    return true;
                }
            }
        }
        // diag_text() can return an empty text, so a fixed text keeps the box from holding only
        // the prefix.
        if (error.empty()) error = "unknown error";
    }
    show_box("Select err!" + error);
    return false;
}

void CPData::close_row_set_locked(CRowSet &rows) {
    std::erase(open_row_sets_, &rows);
    // Freeing the statement handle also closes its cursor; reset() then clears the row set's own
    // state.
    if (rows.stmt_ != nullptr) SQLFreeHandle(SQL_HANDLE_STMT, rows.stmt_);
    rows.reset();
}

CPData &process_data() {
    // A function-local static is built on the first call in a thread-safe way and destroyed at
    // process exit, which runs ~CPData.
    static CPData data;
    return data;
}

}  // namespace camvoro::store
