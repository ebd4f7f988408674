/*
 * Guards the message deque with one mutex and wakes waiters through one condition variable. post
 * and request_quit notify after unlocking; take returns at once, while wait_for and wait_take
 * sleep until a message or a quit arrives. SteadyPlayerClock waits through the queue, so any
 * message ends its wait early.
 */
#include "playback/player_queue.h"

namespace camvoro::playback {

bool PlayerQueue::post(const PlayerCommand &command) {
    {
        std::lock_guard g(lock_);
        if (messages_.size() >= kCapacity) return false;
        messages_.push_back(command);
    }
    changed_.notify_all();
    return true;
}

void PlayerQueue::request_quit() {
    {
        std::lock_guard g(lock_);
        // Set under the lock so a waiter cannot check its predicate, miss the store and then sleep
        // through the notify.
        quit_.store(true);
    }
    changed_.notify_all();
}

void PlayerQueue::clear() {
    std::lock_guard g(lock_);
    messages_.clear();
    quit_.store(false);
}

std::optional<PlayerCommand> PlayerQueue::take() {
    std::lock_guard g(lock_);
    if (messages_.empty()) return std::nullopt;
    PlayerCommand c = messages_.front();
    messages_.pop_front();
    return c;
}

void PlayerQueue::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock g(lock_);
    changed_.wait_for(g, timeout, [&] { return quit_.load() || !messages_.empty(); });
}

std::optional<PlayerCommand> PlayerQueue::wait_take() {
    std::unique_lock g(lock_);
    changed_.wait(g, [&] { return quit_.load() || !messages_.empty(); });
    // A quit wins over any queued messages.
    if (quit_.load()) return std::nullopt;
    PlayerCommand c = messages_.front();
    messages_.pop_front();
    return c;
}

std::int64_t SteadyPlayerClock::now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SteadyPlayerClock::wait(PlayerQueue &queue, std::int64_t ms) {
    // Zero or negative waits return at once.
    if (ms > 0) queue.wait_for(std::chrono::milliseconds(ms));
}

}  // namespace camvoro::playback
