// Event delivery: every event of a channel is queued on its slot and run, in the order it happened,
// on a short-lived thread of the session.
#include <algorithm>
#include <cstring>
#include <thread>

#include "protocol/connection.h"
#include "protocol/packet.h"

namespace camvoro::protocol {

namespace detail {

thread_local const ChannelSlot *t_event_slot = nullptr;

namespace {

// Runs the slot's queued events in order on a short-lived thread of their own, then ends. One
// such thread at a time per slot keeps a channel's events in the order they happened (a link
// loss is never seen after the reconnect that followed it).
void drain_events(ConnectionPtr c, ChannelSlot *s) {
    t_event_slot = s;
    std::unique_lock l(c->post_lock);
    while (!s->events.empty() && s->in_use.load()) {
        QueuedEvent e = s->events.front();
        s->events.pop_front();
        EventCallback cb = s->event_callback;
        void *user = s->user_data;
        l.unlock();
        if (cb) cb(e.code, e.size ? e.data.data() : nullptr, user);
        l.lock();
    }
    s->events.clear();
    s->draining = false;
    c->post_cv.notify_all();
    t_event_slot = nullptr;
}

bool is_notification(int32_t event) {
    return event == MOIP_EV_IMAGE_PARAMS || event == MOIP_EV_IMAGE_CHANGED ||
           event == MOIP_EV_ALARM;
}

// Caller holds post_lock.
void post_locked(const ConnectionPtr &c, int slot, int32_t event, const void *data, size_t size) {
    ChannelSlot &s = c->channels[slot];
    if (!s.in_use.load() || s.event_callback == nullptr) return;
    QueuedEvent e;
    e.code = event;
    e.size = std::min(size, e.data.size());
    if (e.size && data) std::memcpy(e.data.data(), data, e.size);
    if (s.events.size() >= kEventQueueLimit) {
        // Full: the oldest waiting notification makes room; a new notification that finds none
        // is dropped itself.
        auto oldest = std::find_if(s.events.begin(), s.events.end(),
                                   [](const QueuedEvent &q) { return is_notification(q.code); });
        if (oldest != s.events.end()) {
            s.events.erase(oldest);
            s.events_dropped.fetch_add(1, std::memory_order_relaxed);
        } else if (is_notification(event)) {
            s.events_dropped.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    s.events.push_back(e);
    if (s.draining) return;  // the running thread takes it next
    s.draining = true;
    try {
        std::thread(drain_events, c, &s).detach();
    } catch (...) {
        // No thread to be had: the events are dropped.
        s.events.clear();
        s.draining = false;
    }
}

bool slot_wants(const ChannelSlot &s, StreamKind kind) {
    switch (kind) {
        case StreamKind::video:
            return s.video_on.load();
        case StreamKind::audio:
            return s.audio_on.load();
        case StreamKind::talk:
            return s.talk_on.load();
    }
    return false;
}

}  // namespace

void post_all(const ConnectionPtr &c, int32_t event, const void *data, size_t size) {
    std::lock_guard g(c->post_lock);
    for (int i = 0; i < kChannelsPerCamera; ++i) post_locked(c, i, event, data, size);
}

void post_int_all(const ConnectionPtr &c, int32_t event, int32_t value) {
    post_all(c, event, &value, sizeof value);
}

void post_int_stream(const ConnectionPtr &c, StreamKind kind, int32_t event, int32_t value) {
    std::lock_guard g(c->post_lock);
    for (int i = 0; i < kChannelsPerCamera; ++i)
        if (slot_wants(c->channels[i], kind)) post_locked(c, i, event, &value, sizeof value);
}

void post_int_one(const ConnectionPtr &c, int slot, int32_t event, int32_t value) {
    std::lock_guard g(c->post_lock);
    post_locked(c, slot, event, &value, sizeof value);
}

}  // namespace detail

const char *event_name(int32_t event) {
    switch (event) {
        case MOIP_EV_CONNECT:
            return "MOIP_EV_CONNECT";
        case MOIP_EV_LOGIN:
            return "MOIP_EV_LOGIN";
        case MOIP_EV_VERIFY:
            return "MOIP_EV_VERIFY";
        case MOIP_EV_LINK_LOST:
            return "MOIP_EV_LINK_LOST";
        case MOIP_EV_RECONNECT:
            return "MOIP_EV_RECONNECT";
        case MOIP_EV_VIDEO:
            return "MOIP_EV_VIDEO";
        case MOIP_EV_AUDIO:
            return "MOIP_EV_AUDIO";
        case MOIP_EV_TALK:
            return "MOIP_EV_TALK";
        case MOIP_EV_IMAGE_PARAMS:
            return "MOIP_EV_IMAGE_PARAMS";
        case MOIP_EV_IMAGE_CHANGED:
            return "MOIP_EV_IMAGE_CHANGED";
        case MOIP_EV_ALARM:
            return "MOIP_EV_ALARM";
        default:
            return "MOIP_EV_UNKNOWN";
    }
}

size_t event_data_size(int32_t event) {
    switch (event) {
        case MOIP_EV_LINK_LOST:
            return 0;
        case MOIP_EV_IMAGE_PARAMS:
            return kImageParamsSize;
        case MOIP_EV_IMAGE_CHANGED:
            return kImageChangedSize;
        case MOIP_EV_ALARM:
            return kAlarmSize;
        default:
            return 4;
    }
}

}  // namespace camvoro::protocol
