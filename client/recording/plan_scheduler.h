// The record-plan scheduler of one camera: once a second it compares the local time with today's
// planned intervals and starts or stops the camera's plan recording through its callback. It
// reloads the plan when the date changes and when asked to (after the plan was saved).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/day_plan.h"
#include "recording/local_time.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::recording {

// 0 starts, 1 stops the plan recording. Runs on the scheduler's thread, or on the thread that
// calls load_day_and_run / stop.
using PlanCallback = void (*)(int start_or_stop, void *user);

class PlanScheduler {
  public:
    // With own_thread false no thread is started and the caller runs step() itself (tests with a
    // clock of their own).
    PlanScheduler(store::CPData &data, const Clock &clock, PlanCallback callback, void *user,
                  bool own_thread = true);
    ~PlanScheduler();  // stop()
    PlanScheduler(const PlanScheduler &) = delete;
    PlanScheduler &operator=(const PlanScheduler &) = delete;

    // Loads today's plan of the camera and runs it.
    void start(const std::string &mac);
    // Ends a running schedule (stopping its recording), loads day `day` (0 Sunday) of the
    // camera's plan and runs it when the camera has a plan row.
    void load_day_and_run(const std::string &mac, int day);
    // Loads today's plan again (after the plan was saved); nothing when never started.
    void reload();
    // Ends the schedule and stops the plan recording (callback 1).
    void stop();

    // One pass of the once-a-second check (the thread's, or the caller's without a thread).
    void step();

    bool running() const;
    bool recording() const;
    std::vector<PlanInterval> intervals() const;

  private:
    void end_thread();
    void thread_loop();
    // Loads the day into the schedule; false when the camera has no plan row.
    bool load(const std::string &mac, int day, const LocalTime &now);

    store::CPData &data_;
    const Clock &clock_;
    const PlanCallback callback_;
    void *const user_;
    const bool own_thread_;

    // Serialises load_day_and_run, reload and stop. They end the thread before they call back, so
    // that callbacks come in order; the thread's step() never takes this lock.
    std::mutex step_lock_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool running_ = false;                 // guarded by lock_
    bool quit_ = false;                    // guarded by lock_; ends the thread
    std::string mac_;                      // guarded by lock_
    std::vector<PlanInterval> intervals_;  // guarded by lock_
    std::size_t current_ = 0;              // guarded by lock_
    bool recording_ = false;               // guarded by lock_
    bool armed_ = true;                    // guarded by lock_
    LocalTime loaded_;                     // guarded by lock_: the date the plan is for
    std::thread thread_;                   // started and joined under step_lock_
};

}  // namespace camvoro::recording
