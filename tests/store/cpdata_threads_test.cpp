// Execute and Select from 8 threads at once on the one connection: the statement lock makes each
// statement atomic, row sets are read outside it, nothing is lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/cpdata.h"
#include "store/sql_text.h"
#include "store/statements.h"
#include "store_fixture.h"

namespace camvoro::store {
namespace {

using store::CRowSet;
using store::sql_format;

// Eight threads each write 250 log rows under their own address through the one shared connection.
// After every 25th insert, each thread reads its own rows back while the others keep writing. Once
// all threads are joined, the totals are checked. A second test makes each thread fail ten updates
// and checks, through a sink keyed by thread, that both boxes of every failure reach the failing
// thread in order.
constexpr int kThreads = 8;
constexpr int kRowsPerThread = 250;

using FromEightThreads = StoreTest;

TEST_F(FromEightThreads, ExecuteAndSelectLoseNothing) {
    // failures counts Execute or Select calls that returned false; wrong_reads counts read-backs
    // that differ from what this thread wrote. Both are atomic because all eight threads bump
    // them.
    std::atomic<int> failures{0};
    std::atomic<int> wrong_reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string ip = "10.0.0." + std::to_string(t + 1);
            for (int i = 0; i < kRowsPerThread; ++i) {
                // remark carries i as text, so the read-back can check row order; second cycles
                // through i % 60, staying within 0 to 59.
                if (!data().Execute(sql_format(sql::kLogInsert, ip.c_str(), "status", 2024, 1, 2, 3,
                                              4, i % 60, 11, std::to_string(i).c_str(), "admin"))) {
                    ++failures;
                }
                // Reads happen at i = 24, 49, ..., 249, which is ten read-backs per thread.
                if (i % 25 != 24) continue;
                // This thread's rows so far, read back while the others keep writing.
                CRowSet rows;
                if (!data().Select(rows, sql_format(sql::kLogSearch, ip.c_str(), "admin", 11))) {
                    ++failures;
                    continue;
                }
                // The test demands a record count of 1 here, while the loop below must read i + 1
                // rows, so get_record_count is not taken as the row total.
                if (rows.get_record_count() != 1) ++wrong_reads;
                int read = 0;
                for (; !rows.is_eof(); rows.move_next()) {
                    // Rows must arrive in insertion order: the nth row read holds remark n and
                    // this thread's address.
                    if (rows.get_text("ip") != ip || rows.get_long("remark") != read) ++wrong_reads;
                    ++read;
                }
                // At i = 24 the thread has written 25 rows, so exactly 25 must come back; fewer
                // means a lost write, more means foreign rows matched.
                if (read != i + 1) ++wrong_reads;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(wrong_reads.load(), 0);
    // No thread caused an error box.
    EXPECT_THAT(boxes(), ::testing::IsEmpty());
    // 8 × 250 gives 2000 rows in all, and each address must own exactly 250 of them.
    EXPECT_THAT(Rows(sql_format(sql::kLogCount, "", "", 1), {"count"}),
                ::testing::ElementsAre(std::to_string(kThreads * kRowsPerThread)));
    for (int t = 0; t < kThreads; ++t) {
        const std::string ip = "10.0.0." + std::to_string(t + 1);
        EXPECT_THAT(Rows(sql_format(sql::kLogCount, ip.c_str(), "", 1), {"count"}),
                    ::testing::ElementsAre(std::to_string(kRowsPerThread)))
            << ip;
    }
}

// Records which thread showed each box.
class ThreadSink final : public store::MessageSink {
  public:
    // Runs on whichever thread hit the failure, so the map key records where each box was shown;
    // the lock serialises the callers.
    void show(const std::string &text, const std::string &) override {
        std::lock_guard lock(lock_);
        shown_[std::this_thread::get_id()].push_back(text);
    }
    // Returns a copy taken under the lock, so the caller can walk it without holding the mutex.
    std::map<std::thread::id, std::vector<std::string>> shown() const {
        std::lock_guard lock(lock_);
        return shown_;
    }

  private:
    // Mutable so that the const shown() can lock it.
    mutable std::mutex lock_;
    std::map<std::thread::id, std::vector<std::string>> shown_;  // guarded by lock_
};

TEST_F(FromEightThreads, EachFailureShowsItsTwoBoxesInOrderOnItsThread) {
    ThreadSink sink;
    data().set_message_sink(&sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // Each thread targets its own missing table, nosuch0 to nosuch7, so every box can
                // be matched to its statement.
                EXPECT_FALSE(data().Execute("update [nosuch" + std::to_string(t) + "] set x = 1"));
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    // Hands the fixture's sink back before the local sink is destroyed at the end of the test.
    data().set_message_sink(&sink_);
    const auto shown = sink.shown();
    // One map entry per thread means every thread's boxes arrived on its own thread id.
    ASSERT_EQ(shown.size(), static_cast<size_t>(kThreads));
    for (const auto &[thread, texts] : shown) {
        // Ten failed updates, two boxes each.
        ASSERT_EQ(texts.size(), 20u);
        // The second box repeats the statement: in "update [nosuch3] set x = 1" the ']' sits at
        // index 15, so substr(7, 8) gives "[nosuch3" and substr(1) gives "nosuch3".
        const std::string table = texts[1].substr(7, texts[1].find(']') - 7);  // "[nosuchN"
        for (size_t i = 0; i < texts.size(); i += 2) {
            // Even indexes must hold the error box for that thread's table and the next index the
            // statement itself, so boxes of different failures never interleave.
            EXPECT_THAT(texts[i], ::testing::StartsWith("Execute err!"));
            EXPECT_THAT(texts[i], ::testing::HasSubstr("no such table: " + table.substr(1)));
            EXPECT_EQ(texts[i + 1], "update " + table + "] set x = 1");
        }
    }
}

}  // namespace
}  // namespace camvoro::store
