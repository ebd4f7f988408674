// A wake-up counter for threads that wait for "something changed": whoever changes what they wait
// for bumps the counter after the change; a waiter reads the counter before it looks at the state
// and sleeps only while the counter still holds that value, so that no wake-up is lost. Unlike a
// condition variable it needs no lock, and waking costs no system call while nobody sleeps.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace camvoro::protocol::detail {

class WakeCounter {
  public:
    uint32_t value() const { return count_.load(std::memory_order_seq_cst); }

    void wake_all() {
        count_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0)
            futex(FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr);
    }

    // Sleeps until the counter no longer holds seen.
    void wait(uint32_t seen) { wait_until_changed(seen, nullptr); }

    // Sleeps until the counter no longer holds seen, or the time limit has passed.
    void wait(uint32_t seen, std::chrono::milliseconds limit) {
        timespec t{static_cast<time_t>(limit.count() / 1000),
                   static_cast<long>(limit.count() % 1000) * 1000000L};
        wait_until_changed(seen, &t);
    }

  private:
    void wait_until_changed(uint32_t seen, const timespec *limit) {
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        if (count_.load(std::memory_order_seq_cst) == seen) futex(FUTEX_WAIT_PRIVATE, seen, limit);
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
    }

    long futex(int op, uint32_t v, const timespec *t) {
        return ::syscall(SYS_futex, reinterpret_cast<uint32_t *>(&count_), op, v, t, nullptr, 0);
    }

    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    std::atomic<uint32_t> count_{0};
    std::atomic<uint32_t> sleepers_{0};
};

}  // namespace camvoro::protocol::detail
