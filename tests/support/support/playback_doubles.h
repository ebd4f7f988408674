// Doubles for the playback engine: a sink that writes down what a player hands it, and a clock
// that does not really wait but writes the waits into the same log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "playback/player.h"

namespace camvoro::playback::testing {

// Log lines: "pic HH:MM:SS tick" for a drawn picture, "bad HH:MM:SS" for one that does not
// decode (not starting with the JPEG start marker), "snd N" for N samples, "pos H.HHHH",
// "wait MS", "state playing|paused|ended", "capture OK|FAIL".
class CollectingSink : public PlaybackSink {
  public:
    bool show_picture(const ShownPicture &picture) override;
    void play_sound(std::span<const std::int16_t> samples) override;
    void position(double hours) override;
    void state_changed(PlayerState state) override;
    void captured(const std::string &path, bool ok) override;

    void add(std::string line);
    std::vector<std::string> log() const;
    std::vector<std::string> lines_starting(const std::string &prefix) const;
    std::vector<ShownPicture> pictures() const;  // jpeg spans are not kept
    std::vector<std::int16_t> samples() const;
    std::vector<std::string> captures() const;
    // Waits (up to 10 s) until the player reports the state; false on time-out.
    bool wait_for(PlayerState state);

    // Runs on the reader thread after each drawn or undecodable picture (0-based count).
    std::function<void(int)> on_picture;

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> log_;        // guarded by lock_
    std::vector<ShownPicture> pictures_;  // guarded by lock_
    std::vector<std::int16_t> samples_;   // guarded by lock_
    std::vector<std::string> captures_;   // guarded by lock_
    std::vector<PlayerState> states_;     // guarded by lock_
    int picture_count_ = 0;               // reader thread only
};

// Time moves only by the waits the player asks for; each is logged in the sink.
class FakePlayerClock final : public PlayerClock {
  public:
    explicit FakePlayerClock(CollectingSink &sink) : sink_(sink) {}
    std::int64_t now_ms() override { return now_; }
    void wait(PlayerQueue &, std::int64_t ms) override;

  private:
    CollectingSink &sink_;
    std::int64_t now_ = 1000;  // reader thread only
};

}  // namespace camvoro::playback::testing
