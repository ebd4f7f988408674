// The messages a playback window sends its reader thread, and the thread's own queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace camvoro::playback {

enum class PlayerMessage : int {
    Quit = 18,
    Seek = 100,    // hour, minute * 60 + second
    Slower = 101,  // halve the speed down to 1/16
    Faster = 102,  // double the speed up to 16
    Capture = 103,
    Reverse = 104,      // the reverse button released: no meaning yet
    ReverseHeld = 105,  // the reverse button pressed: no meaning yet
    Pause = 107,
    Resume = 110,  // pacing starts afresh (sent on resume after a pause)
};

struct PlayerCommand {
    PlayerMessage message = PlayerMessage::Resume;
    int hour = 0;
    int minute_second = 0;
};

// A bounded queue: a window's clicks fill it, the reader thread takes one message per frame.
// When it is full a new message is refused (post returns false); quit never goes through the
// queue and is never refused.
class PlayerQueue {
  public:
    static constexpr std::size_t kCapacity = 32;

    bool post(const PlayerCommand &command);
    void request_quit();
    bool quit_requested() const { return quit_.load(); }
    void clear();

    // The oldest message, if any.
    std::optional<PlayerCommand> take();
    // Waits up to `timeout` for a message or a quit; the message is not taken.
    void wait_for(std::chrono::milliseconds timeout);
    // Waits until a message or a quit arrives and takes the message (nothing on quit).
    std::optional<PlayerCommand> wait_take();

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<PlayerCommand> messages_;  // guarded by lock_
    std::atomic<bool> quit_{false};
};

// The reader thread's time: the millisecond clock it paces by and the wait between frames, which
// a message or a quit cuts short. Tests replace it with a clock that does not really wait.
class PlayerClock {
  public:
    virtual ~PlayerClock() = default;
    virtual std::int64_t now_ms() = 0;
    virtual void wait(PlayerQueue &queue, std::int64_t ms) = 0;
};

class SteadyPlayerClock final : public PlayerClock {
  public:
    std::int64_t now_ms() override;
    void wait(PlayerQueue &queue, std::int64_t ms) override;
};

}  // namespace camvoro::playback
