/*
 * Implements a fixed ring of 11 slots under lock_. push writes at head_ + in_flight_. take reads
 * bytes from head_ across slot boundaries. clear only resets the indices.
 */
#include "live/audio_playback_queue.h"

#include <algorithm>
#include <cstring>

namespace camvoro::live {

bool AudioPlaybackQueue::push(std::span<const std::int16_t, kSamples> samples) {
    std::lock_guard g(lock_);
    const int count = in_flight_.load();
    if (count >= kMaxInFlight) {
        dropped_.fetch_add(1);
        return false;
    }
    // Example: head_ 9 with 3 in flight writes slot 12 % 11 = 1.
    auto &slot = slots_[static_cast<std::size_t>((head_ + count) % kMaxInFlight)];
    std::copy(samples.begin(), samples.end(), slot.begin());
    in_flight_.store(count + 1);
    return true;
}

std::size_t AudioPlaybackQueue::take(std::span<std::uint8_t> output) {
    std::lock_guard g(lock_);
    std::size_t copied = 0;
    while (copied < output.size() && in_flight_.load() > 0) {
        const auto *bytes =
            reinterpret_cast<const std::uint8_t *>(slots_[static_cast<std::size_t>(head_)].data());
        // At most what is left of the current slot, so one call can span several slots.
        const std::size_t n = std::min(output.size() - copied, kBufferBytes - head_offset_);
        std::memcpy(output.data() + copied, bytes + head_offset_, n);
        copied += n;
        head_offset_ += n;
        if (head_offset_ == kBufferBytes) {
            head_offset_ = 0;
            head_ = (head_ + 1) % kMaxInFlight;
            // The count drops only once the slot's last byte is out, so push cannot overwrite a
            // partly read slot.
            in_flight_.store(in_flight_.load() - 1);
        }
    }
    return copied;
}

void AudioPlaybackQueue::clear() {
    std::lock_guard g(lock_);
    head_ = 0;
    head_offset_ = 0;
    // Slot contents stay; later pushes overwrite them.
    in_flight_.store(0);
}

}  // namespace camvoro::live
