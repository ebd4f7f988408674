// Rows per second of the event-log insert template through CPData, from 1 and from 8
// threads, against the same statements through the sqlite3 C API on one connection under one
// mutex, with the same journal and sync settings (WAL, synchronous=NORMAL), in the same run.
// Also, for reference, the driver's defaults (rollback journal), 1 thread.
//
// Usage: store_bench [rows per run]   (default 20000; works on copies of the delivered Dazov.fs in
// a temporary folder; prints the median of 3 runs)
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/cpdata.h"
#include "store/sql_text.h"
#include "store/statements.h"

using namespace camvoro;

namespace {

namespace fs = std::filesystem;
// Each configuration is measured this many times and the middle value is printed, so one slow run
// does not set the reported rate.
constexpr int kRuns = 3;

// The statement a camera thread writes on a status change, values through the quoting helper.
std::string LogInsert(int thread, int i) {
    const std::string ip = "192.168.1." + std::to_string(thread + 10);
    // Every value, the empty one included, goes through sql_quote before it is spliced into the
    // template; the date, hour and the 11 are the same in every row.
    return store::sql_format(store::sql::kLogInsert, store::sql_quote(ip).c_str(),
                            store::sql_quote(" connect success !").c_str(), 2024, 3, 5, 14,
                            i / 60 % 60, i % 60, 11, store::sql_quote("").c_str(),
                            store::sql_quote("admin").c_str());
}

// Runs rows inserts spread over threads; returns rows per second.
double Measure(int threads, int rows, const std::function<bool(const std::string &)> &insert) {
    // Integer division drops the remainder: 20000 over 8 gives 2500 each, while 20001 over 8 also
    // gives 2500 and one row is never inserted, so the rate is computed from per_thread * threads
    // rather than from rows.
    const int per_thread = rows / threads;
    // Workers only write ok under ok_lock; the read after the joins needs no lock because join
    // orders it.
    bool ok = true;
    std::mutex ok_lock;
    // The clock starts before the threads are created, so thread start-up is part of the measured
    // time.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                // A failed insert does not stop its worker; the run finishes and the failure is
                // reported once after all threads are joined.
                if (!insert(LogInsert(t, i))) {
                    std::lock_guard lock(ok_lock);
                    ok = false;
                }
            }
        });
    }
    for (std::thread &worker : workers) worker.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Any failed insert ends the program with status 1, so every printed rate comes from a run in
    // which all inserts succeeded.
    if (!ok) {
        std::fprintf(stderr, "store_bench: an insert failed\n");
        std::exit(1);
    }
    return per_thread * threads / took.count();
}

// The vector is taken by value so sorting leaves the caller's order alone; it needs at least one
// value, and with kRuns = 3 it returns the second smallest.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The baseline: the same SQL text through sqlite3_exec on one connection serialised by a mutex, so
// the comparison with CPData measures what the ODBC path adds.
class CApiLog {
  public:
    explicit CApiLog(const std::string &file) {
        // SQLITE_OPEN_CREATE is not passed, so the copied file must already exist; WAL and
        // synchronous=NORMAL match the settings named for the CPData run. Any failure exits the
        // program.
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            !Run("PRAGMA journal_mode=WAL") || !Run("PRAGMA synchronous=NORMAL")) {
            std::fprintf(stderr, "store_bench: sqlite3 open failed\n");
            std::exit(1);
        }
    }
    ~CApiLog() { sqlite3_close(db_); }
    CApiLog(const CApiLog &) = delete;
    CApiLog &operator=(const CApiLog &) = delete;

    bool Insert(const std::string &sql) {
        // All threads share the one sqlite3 handle, so in the 8-thread run the inserts are
        // serialised by this lock.
        std::lock_guard lock(lock_);
        return Run(sql.c_str());
    }

  private:
    bool Run(const char *sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3 *db_ = nullptr;
    std::mutex lock_;  // one connection shared by all threads, as CPData shares its own
};

// The SQLite3 ODBC driver with its own defaults: what the store did before its connect options.
class DriverDefaults {
  public:
    explicit DriverDefaults(const std::string &file) {
        SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                      reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_OV_ODBC3)), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        std::string connect = std::string("DRIVER={") + CAMVORO_SQLITE_ODBC_DRIVER +
                              "};Database=" + file + ";NoCreat=1";
        if (!SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr,
                                            reinterpret_cast<SQLCHAR *>(connect.data()), SQL_NTS,
                                            nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
            std::fprintf(stderr, "store_bench: driver connect failed\n");
            std::exit(1);
        }
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_);
    }
    ~DriverDefaults() {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    DriverDefaults(const DriverDefaults &) = delete;
    DriverDefaults &operator=(const DriverDefaults &) = delete;

    bool Insert(const std::string &sql) {
        // SQLExecDirect takes a non-const SQLCHAR pointer, hence the mutable copy.
        std::string text = sql;
        SQLRETURN rc = SQLExecDirect(stmt_, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS);
        // Closing the cursor after each statement lets the same statement handle run the next
        // insert; there is no lock because main only measures this class from one thread.
        SQLFreeStmt(stmt_, SQL_CLOSE);
        return SQL_SUCCEEDED(rc);
    }

  private:
    SQLHANDLE env_ = nullptr;
    SQLHANDLE dbc_ = nullptr;
    SQLHANDLE stmt_ = nullptr;
};

// Anything the store would show in a message box is printed to stderr instead.
class Sink final : public store::MessageSink {
  public:
    void show(const std::string &text, const std::string &) override {
        std::fprintf(stderr, "store_bench: box: %s\n", text.c_str());
    }
};

}  // namespace

int main(int argc, char **argv) {
    // At least 8 rows so each of the 8 threads inserts at least one; a non-numeric argument gives
    // atoi 0 and so 8.
    const int rows = argc > 1 ? std::max(8, std::atoi(argv[1])) : 20000;
    std::string pattern = (fs::temp_directory_path() / "camvoro-store-bench-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why pattern is a mutable string; each run
    // gets a new folder.
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path folder = pattern;
    const fs::path odbc_file = folder / "odbc" / store::kDatabaseFile;
    const fs::path capi_file = folder / "capi" / store::kDatabaseFile;
    const fs::path defaults_file = folder / "defaults" / store::kDatabaseFile;
    // Each path writes to its own copy of the delivered database, so rows from one path never grow
    // the table another path inserts into.
    for (const fs::path &file : {odbc_file, capi_file, defaults_file}) {
        fs::create_directories(file.parent_path());
        fs::copy_file(CAMVORO_DELIVERED_DB, file);
    }

    Sink sink;
    // The sink is set before Connect so a connection failure also reaches it.
    store::CPData data(odbc_file.string());
    data.set_message_sink(&sink);
    if (!data.Connect()) return 1;
    CApiLog capi(capi_file.string());

    std::printf(
        "store_bench: event-log insert template, WAL + synchronous=NORMAL, %d rows per run, "
        "median of %d runs\n",
        rows, kRuns);
    std::printf("%-44s %7s %12s\n", "path", "threads", "rows/s");
    // Within each round the ODBC run and the C API run follow each other, so slow changes in the
    // machine affect both alike; rows keep accumulating in each file across rounds.
    for (int threads : {1, 8}) {
        std::vector<double> odbc, direct;
        for (int run = 0; run < kRuns; ++run) {
            odbc.push_back(
                Measure(threads, rows, [&](const std::string &sql) { return data.Execute(sql); }));
            direct.push_back(
                Measure(threads, rows, [&](const std::string &sql) { return capi.Insert(sql); }));
        }
        const double o = Median(odbc), d = Median(direct);
        std::printf("%-44s %7d %12.0f\n", "CPData::Execute (unixODBC + SQLite3 driver)", threads,
                    o);
        std::printf("%-44s %7d %12.0f\n", "sqlite3 C API (sqlite3_exec, one connection)", threads,
                    d);
        std::printf("%-44s %7d %11.2fx\n", "ratio C API / CPData", threads, d / o);
    }

    {
        DriverDefaults defaults(defaults_file.string());
        // The rollback-journal reference is capped at 1000 rows to keep it short; its rate is
        // printed with the row count used.
        const int few = std::min(rows, 1000);
        const double rate =
            Measure(1, few, [&](const std::string &sql) { return defaults.Insert(sql); });
        std::printf("%-44s %7d %12.0f   (reference, %d rows)\n",
                    "ODBC driver defaults (rollback journal)", 1, rate, few);
    }
    // Removal errors are ignored; the results are already printed.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
