#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

namespace camvoro::live {

// The decoded sound of one window waiting for the output device: at most 11 buffers of 40 ms
// (320 samples) in flight, so that a stalled device never piles up memory. A buffer offered
// while 11 are in flight is dropped. Buffers live in fixed slots; nothing is allocated.
// Filled from the channel's delivery thread, drained from the audio thread.
class AudioPlaybackQueue {
  public:
    static constexpr std::size_t kSamples = 320;
    static constexpr std::size_t kBufferBytes = kSamples * 2;
    static constexpr int kMaxInFlight = 11;

    // Queues one buffer; false when it was dropped because the queue is full.
    bool push(std::span<const std::int16_t, kSamples> samples);
    // Hands over up to `output.size()` queued bytes in order; a buffer whose last byte went out
    // is released. Returns the number of bytes copied.
    std::size_t take(std::span<std::uint8_t> output);
    // Releases every queued buffer (the device was reset or closed).
    void clear();

    int in_flight() const { return in_flight_.load(); }
    std::uint64_t dropped() const { return dropped_.load(); }

  private:
    std::mutex lock_;
    std::array<std::array<std::int16_t, kSamples>, kMaxInFlight> slots_{};  // guarded by lock_
    int head_ = 0;                   // guarded by lock_; the oldest queued slot
    std::size_t head_offset_ = 0;    // guarded by lock_; bytes of the oldest slot already taken
    std::atomic<int> in_flight_{0};  // written under lock_
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace camvoro::live
