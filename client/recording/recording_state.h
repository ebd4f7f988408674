// The recording fields of one camera channel that others read: the recording channel handles
// (for the recording marks), the manual state (for the record button) and the running alarm
// kind. The recorder writes them; the live channel and the device list read them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace camvoro::recording {

struct RecordingState {
    std::atomic<std::int32_t> manual_handle{-1};
    std::atomic<std::int32_t> alarm_handle{-1};
    std::atomic<std::int32_t> plan_handle{-1};
    std::atomic<int> manual_state{0};  // 0 off, 2 starting, 1 recording
    std::atomic<int> alarm_kind{0};    // kind of the running alarm recording, 0 none
    // Each guards its record streams: manual_lock stream 0, alarm_lock streams 1 and 2,
    // plan_lock stream 3, which a voice alarm and the plan share.
    std::mutex manual_lock;
    std::mutex alarm_lock;
    std::mutex plan_lock;
};

}  // namespace camvoro::recording
