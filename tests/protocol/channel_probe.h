// Collects what a channel receives, so that tests can wait for events and frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/packet.h"
#include "protocol/session.h"

namespace camvoro::protocol::testing {

// value is filled only when the event carries exactly 4 bytes of data, and is 0 otherwise.
struct Event {
    int32_t code;
    int32_t value;              // int32 events
    std::vector<uint8_t> data;  // raw data bytes
};

// A summary of one delivered frame rather than its bytes. sequence is read when the frame has at
// least 4 bytes and data_length when it has at least 17, and each is 0 otherwise.
struct Frame {
    int32_t kind;
    int32_t length;
    uint32_t sequence;     // the simulator numbers its video records at offset 0
    uint32_t data_length;  // audio: the data length field
};

// The probe passes itself as the user pointer to open_channel, and the static callbacks cast it
// back. It must outlive its channel, which is why tests declare the probe before its ChannelGuard.
// All records are kept under lock_, and every new one wakes every waiter.
class ChannelProbe {
  public:
    // Frame callback hook, run on the delivery thread before the frame is recorded.
    std::function<void(const Frame &)> on_frame_hook;
    // Event callback hook, run on the event thread before the event is recorded.
    std::function<void(const Event &)> on_event_hook;

    // With a null data pointer or a code whose data size is 0, the event is still recorded, with
    // empty data and value 0.
    static void on_event(int32_t code, const void *data, void *user) {
        auto *r = static_cast<ChannelProbe *>(user);
        Event e{code, 0, {}};
        size_t size = protocol::event_data_size(code);
        if (data && size) {
            auto *p = static_cast<const uint8_t *>(data);
            e.data.assign(p, p + size);
            // memcpy reads the value without any alignment requirement, in host byte order.
            if (size == 4) std::memcpy(&e.value, data, 4);
        }
        // The hooks run before lock_ is taken. A hook that blocks stalls that callback's thread
        // and delays its record, but waiters and readers of the probe are not blocked.
        if (r->on_event_hook) r->on_event_hook(e);
        std::lock_guard g(r->lock_);
        r->events_.push_back(e);
        r->cv_.notify_all();
    }

    static void on_frame(int32_t kind, const uint8_t *bytes, int32_t length, void *user) {
        auto *r = static_cast<ChannelProbe *>(user);
        Frame f{kind, length, length >= 4 ? protocol::get_u32(bytes) : 0,
                length >= 17 ? protocol::get_u32(bytes + 13) : 0};
        if (r->on_frame_hook) r->on_frame_hook(f);
        std::lock_guard g(r->lock_);
        r->frames_.push_back(f);
        r->cv_.notify_all();
    }

    int32_t open(const char *host, uint16_t port, const char *user = "admin",
                 const char *password = "") {
        return protocol::open_channel(host, port, user, password, on_event, on_frame, this);
    }

    // Waits until an event with this code (and value, when given) has arrived.
    bool wait_event(int32_t code, std::optional<int32_t> value = std::nullopt,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock l(lock_);
        // The predicate runs under lock_ and searches every event kept so far, so an event that
        // arrived before the call also counts. It returns false on timeout, and a missing value
        // matches any value.
        return cv_.wait_for(l, timeout, [&] { return find(code, value) >= 0; });
    }
    int count_events(int32_t code, std::optional<int32_t> value = std::nullopt) {
        std::lock_guard g(lock_);
        int n = 0;
        for (const Event &e : events_)
            if (e.code == code && (!value || e.value == *value)) ++n;
        return n;
    }
    bool wait_event_count(int32_t code, std::optional<int32_t> value, int count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock l(lock_);
        // Counts matching events on each wake-up and returns true once at least count of them are
        // kept, or false on timeout.
        return cv_.wait_for(l, timeout, [&] {
            int n = 0;
            for (const Event &e : events_)
                if (e.code == code && (!value || e.value == *value)) ++n;
            return n >= count;
        });
    }
    std::vector<Event> events() {
        std::lock_guard g(lock_);
        return events_;
    }
    bool wait_frames(int32_t kind, size_t count,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock l(lock_);
        return cv_.wait_for(l, timeout, [&] { return count_frames_locked(kind) >= count; });
    }
    size_t count_frames(int32_t kind) {
        std::lock_guard g(lock_);
        return count_frames_locked(kind);
    }
    std::vector<Frame> frames(int32_t kind) {
        std::lock_guard g(lock_);
        std::vector<Frame> out;
        for (const Frame &f : frames_)
            if (f.kind == kind) out.push_back(f);
        return out;
    }

  private:
    // The caller must hold lock_. Returns the index of the first matching event, or -1.
    int find(int32_t code, std::optional<int32_t> value) {
        for (size_t i = 0; i < events_.size(); ++i)
            if (events_[i].code == code && (!value || events_[i].value == *value))
                return static_cast<int>(i);
        return -1;
    }
    // The caller must hold lock_, as wait_frames and count_frames do.
    size_t count_frames_locked(int32_t kind) {
        size_t n = 0;
        for (const Frame &f : frames_)
            if (f.kind == kind) ++n;
        return n;
    }

    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<Event> events_;  // guarded by lock_
    std::vector<Frame> frames_;  // guarded by lock_
};

// Closes a handle when the test leaves, whatever happens.
struct ChannelGuard {
    // -1 means no handle. close() resets it, so a second close or the destructor does nothing, and
    // a negative handle is never passed to close_channel.
    int32_t handle = -1;
    explicit ChannelGuard(int32_t h) : handle(h) {}
    ~ChannelGuard() { close(); }
    void close() {
        if (handle >= 0) protocol::close_channel(handle);
        handle = -1;
    }
    // Copying is deleted, so that no handle is closed by two guards.
    ChannelGuard(const ChannelGuard &) = delete;
    ChannelGuard &operator=(const ChannelGuard &) = delete;
};

}  // namespace camvoro::protocol::testing
