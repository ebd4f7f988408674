/*
 * Runs one camera's day plan as a small state machine over recording_ and armed_. step() checks it
 * once a second, either on the scheduler's own thread or when the caller runs it. load fetches the
 * day's intervals and builds them, while load_day_and_run and stop end the thread before they
 * change any state. Callbacks are made only after lock_ is released, so a callback that calls
 * running() or recording() does not block on lock_.
 */
#include "recording/plan_scheduler.h"

#include <chrono>

namespace camvoro::recording {

PlanScheduler::PlanScheduler(store::CPData &data, const Clock &clock, PlanCallback callback,
                             void *user, bool own_thread)
    : data_(data), clock_(clock), callback_(callback), user_(user), own_thread_(own_thread) {}

// Destruction always makes a stop callback, even when nothing was started.
PlanScheduler::~PlanScheduler() {
    stop();
}

bool PlanScheduler::running() const {
    std::lock_guard g(lock_);
    return running_;
}

bool PlanScheduler::recording() const {
    std::lock_guard g(lock_);
    return recording_;
}

std::vector<PlanInterval> PlanScheduler::intervals() const {
    std::lock_guard g(lock_);
    return intervals_;
}

void PlanScheduler::start(const std::string &mac) {
    load_day_and_run(mac, clock_.now().weekday);
}

void PlanScheduler::end_thread() {
    {
        std::lock_guard g(lock_);
        quit_ = true;
        running_ = false;
    }
    // The thread is joined outside lock_, because its wait needs the lock to see quit_. quit_ is
    // cleared afterwards so that the next thread does not exit at once.
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard g(lock_);
    quit_ = false;
}

bool PlanScheduler::load(const std::string &mac, int day, const LocalTime &now) {
    // The database is read before lock_ is taken, so a slow query does not hold up the getters.
    const std::optional<std::string> text = read_day_text(data_, mac, day);
    std::lock_guard g(lock_);
    mac_ = mac;
    intervals_ = text ? build_intervals(parse_day_text(*text)) : std::vector<PlanInterval>{};
    // current_ starts at the interval holding the current whole minute, or at 0 when none does;
    // step corrects it later.
    const auto found = find_interval(intervals_, now.hour * 3600 + now.minute * 60);
    current_ = found.value_or(0);
    loaded_ = now;
    return text.has_value();
}

void PlanScheduler::load_day_and_run(const std::string &mac, int day) {
    std::lock_guard s(step_lock_);
    end_thread();
    bool was_recording = false;
    {
        std::lock_guard g(lock_);
        intervals_.clear();
        was_recording = recording_;
        recording_ = false;
        armed_ = true;
    }
    // A recording of the old schedule is stopped before the new day is loaded. Setting armed_ to
    // true lets the new plan start a recording straight away.
    if (was_recording) callback_(1, user_);
    // Without a plan row, running_ stays false and step does nothing until a later load finds a
    // row.
    if (!load(mac, day, clock_.now())) return;
    {
        std::lock_guard g(lock_);
        running_ = true;
    }
    if (own_thread_) thread_ = std::thread(&PlanScheduler::thread_loop, this);
}

void PlanScheduler::reload() {
    std::string mac;
    {
        std::lock_guard g(lock_);
        mac = mac_;
    }
    // An empty mac means nothing was ever loaded.
    if (!mac.empty()) load_day_and_run(mac, clock_.now().weekday);
}

void PlanScheduler::stop() {
    std::lock_guard s(step_lock_);
    end_thread();
    {
        std::lock_guard g(lock_);
        recording_ = false;
        armed_ = true;
    }
    // Stops a plan recording however it was started.
    callback_(1, user_);
}

void PlanScheduler::thread_loop() {
    std::unique_lock g(lock_);
    while (!quit_) {
        // step runs without lock_ because it takes lock_ itself and makes callbacks. wait_for
        // returns early when end_thread sets quit_.
        g.unlock();
        step();
        g.lock();
        wake_.wait_for(g, std::chrono::milliseconds(1000), [&] { return quit_; });
    }
}

void PlanScheduler::step() {
    const LocalTime now = clock_.now();
    const int t = now.seconds_of_day();
    int call = -1;  // the callback to make: 0 start, 1 stop
    std::string mac;
    bool new_day = false;
    {
        std::lock_guard g(lock_);
        if (!running_) return;
        // loaded_ holds the date the plan was built for, so a different date means midnight has
        // passed.
        new_day = !now.same_date(loaded_);
        mac = mac_;
    }
    if (new_day) {
        // Today's plan replaces yesterday's; a recording outside the new plan stops.
        load(mac, now.weekday, now);
        std::lock_guard g(lock_);
        // After the reload, a recording is stopped only when no interval of the new day holds t.
        // Setting call to 1 then skips the regular check for this pass.
        if (recording_ && !find_interval(intervals_, t)) {
            recording_ = false;
            armed_ = true;
            call = 1;
        }
    }
    if (call == -1) {
        std::lock_guard g(lock_);
        if (intervals_.empty()) return;
        // When t lies in no interval, current_ keeps its last one, so a time past it triggers the
        // stop below. With {3600, 5400}, an armed scheduler starts at t 3600 (call 0); at t 5401
        // no interval holds t, t > 5400 stops the recording and it is rearmed.
        if (auto found = find_interval(intervals_, t)) current_ = *found;
        const PlanInterval &in = intervals_[current_];
        if (t > in.end) {
            if (recording_) {
                recording_ = false;
                armed_ = true;
                if (auto found = find_interval(intervals_, t)) current_ = *found;
                call = 1;
            }
        } else if (t >= in.start && armed_) {
            armed_ = false;
            recording_ = true;
            call = 0;
        }
    }
    // Made after lock_ is released.
    if (call != -1) callback_(call, user_);
}

}  // namespace camvoro::recording
