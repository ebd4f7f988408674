// The media channel: one reader per camera fills a ring of the last 100 frames; every channel of
// the camera takes the frames it asked for from the ring on its own delivery thread.
#include <sched.h>
#include <sys/socket.h>

#include <cstring>

#include "protocol/connection.h"
#include "protocol/packet.h"
#include "protocol/reader.h"

namespace camvoro::protocol::detail {

namespace {

constexpr int kMediaConnectTimeoutMs = 5000;
constexpr int kMediaReadTimeoutMs = 5000;
constexpr int kMediaWaitMs = 50;  // longest wait for the next record before the state is looked at
constexpr int kStartBehind = 10;  // a new channel starts this many frames behind the newest
constexpr int kSkipBehind = 90;   // a channel that was overtaken resumes this far behind
// Every change that ends a wait wakes it; the time limit is only a safety net.
constexpr auto kIdleWait = std::chrono::seconds(5);

}  // namespace

void present_media_id(const ConnectionPtr &c, uint32_t media_id) {
    if (!get_media_socket(*c)) {
        auto sock = connect_camera(*c, kMediaConnectTimeoutMs);
        // The media loop waits in its reads; the receive time-out lets it look at the state of
        // the link a few times a second, and stops and teardown shut the socket to end a wait.
        if (sock && !(net::set_nonblocking(sock->fd(), false) &&
                      net::set_timeouts(sock->fd(), kMediaWaitMs, kMediaReadTimeoutMs)))
            sock.reset();
        if (!sock) {
            start_reconnect(c);
            return;
        }
        {
            std::lock_guard g(c->socket_lock);
            c->media_socket = sock;
        }
        wake_waiters(*c);
    }
    uint8_t payload[4];
    put_u32(payload, media_id);
    send_on_media(*c, MOIP_MEDIA_LOGIN, payload, sizeof payload);
}

void media_loop(ConnectionPtr c) {
    // A frame's arrival need not interrupt the thread that runs: as a batch thread the reader
    // waits for the next task switch (a few milliseconds at most, well inside the ring's four
    // seconds) with the same share of the processor. With dozens of cameras this saves about
    // half a task switch per frame.
    sched_param batch{};
    ::sched_setscheduler(0, SCHED_BATCH, &batch);
    MediaReader reader;
    std::shared_ptr<net::Socket> reading;  // the socket the reader's state belongs to
    // The next record; swapped with the ring slot's old buffer, which is reused unless a delivery
    // thread still reads it.
    FrameBytes incoming = std::make_shared<std::vector<uint8_t>>();
    c->frame_buffers.fetch_add(1, std::memory_order_relaxed);
    while (c->logged_in.load() && !c->stopping.load()) {
        if (c->link_state.load() != 0) {
            pause(*c, 100);
            continue;
        }
        if (!stream_wanted(*c)) {
            close_media_socket(*c);
            reading.reset();
            // Stream starts, reconnects and teardown wake this wait.
            uint32_t seen = c->media_wake.value();
            if (!c->stopping.load() && c->link_state.load() == 0 && !stream_wanted(*c))
                c->media_wake.wait(seen, kIdleWait);
            continue;
        }
        auto sock = get_media_socket(*c);
        if (!sock) {
            // The start answer that opens the socket wakes this wait.
            uint32_t seen = c->media_wake.value();
            if (!c->stopping.load() && stream_wanted(*c) && get_media_socket(*c) == nullptr)
                c->media_wake.wait(seen, kIdleWait);
            continue;
        }
        if (sock != reading) {
            reader = MediaReader{};  // a new connection starts in step
            reading = sock;
        }
        PacketHeader h{};
        ReadStatus status = read_media_message(sock->fd(), reader, h, *incoming,
                                               static_cast<uint32_t>(kDeliveryBufferSize),
                                               kMediaReadTimeoutMs, true);
        if (status == ReadStatus::rebuild) {
            start_reconnect(c);
            continue;
        }
        if (status == ReadStatus::failed || status == ReadStatus::closed) {
            // The media connection broke or the camera closed it: the session is rebuilt,
            // unless a stop closed the socket under us.
            if (get_media_socket(*c) == sock && stream_wanted(*c)) start_reconnect(c);
            continue;
        }
        if (status != ReadStatus::message) continue;
        uint64_t number = c->frames_written.load(std::memory_order_relaxed);
        RingSlot &slot = c->ring[number % kRingSize];
        bool reuse = false;
        {
            std::lock_guard g(slot.lock);
            slot.kind = h.command == 1 ? MOIP_FRAME_VIDEO : MOIP_FRAME_AUDIO;
            slot.sequence = number;
            slot.data.swap(incoming);
            // Delivery threads take and drop their references to a slot's buffer under its lock:
            // taken out of the ring with a count of one, the old buffer has no reader left and
            // can gain none, and every reader's last access happened before this point.
            reuse = incoming && incoming.use_count() == 1;
        }
        if (h.command == 1) c->newest_video.store(number + 1, std::memory_order_relaxed);
        c->frames_written.store(number + 1, std::memory_order_release);
        c->ring_wake.wake_all();
        if (!reuse) {
            incoming = std::make_shared<std::vector<uint8_t>>();
            c->frame_buffers.fetch_add(1, std::memory_order_relaxed);
        }
    }
    close_media_socket(*c);
    for (RingSlot &slot : c->ring) {
        std::lock_guard g(slot.lock);
        slot.data.reset();
    }
}

bool record_passes_check(int32_t kind, const uint8_t *r, size_t size) {
    // The length fields must also fit the record, so that no reader of the image or the sound
    // runs past its end.
    if (kind == MOIP_FRAME_VIDEO) {
        if (size < kVideoRecordHeader) return false;
        uint32_t n = get_u32(r + 9);
        return n < kMaxImageLength && n <= size - kVideoRecordHeader;
    }
    return size >= kAudioRecordHeader + kAudioDataLength && get_u32(r + 13) == kAudioDataLength;
}

void delivery_thread(ConnectionPtr c, int index) {
    // The media loop wakes this thread for every frame. As a batch thread it waits for the media
    // loop's next sleep, which is imminent, instead of preempting it: one task switch less per
    // frame. The time share of the thread is unchanged.
    sched_param batch{};
    ::sched_setscheduler(0, SCHED_BATCH, &batch);
    ChannelSlot &s = c->channels[index];
    t_delivery_slot = &s;
    uint64_t written = c->frames_written.load(std::memory_order_acquire);
    uint64_t next = written >= kStartBehind ? written - kStartBehind : 0;
    while (s.in_use.load()) {
        auto idle = [&] {
            return c->link_state.load() != 0 || (!s.video_on.load() && !s.audio_on.load());
        };
        uint32_t seen = c->ring_wake.value();
        if (idle()) {
            // Stream starts, link changes and closing wake this wait.
            if (s.in_use.load()) c->ring_wake.wait(seen, kIdleWait);
            continue;
        }
        written = c->frames_written.load(std::memory_order_acquire);
        if (next >= written) {
            // Caught up: the next frame written wakes this wait.
            c->ring_wake.wait(seen);
            continue;
        }
        if (written - next >= kRingSize) {
            // Overtaken: skip ahead.
            s.frames_overrun.fetch_add(written - kSkipBehind - next, std::memory_order_relaxed);
            next = written - kSkipBehind;
        }
        {
            std::lock_guard l(s.lock);
            RingSlot &slot = c->ring[next % kRingSize];
            int32_t kind = 0;
            // Held while the callback reads it (the media loop writes into another buffer
            // meanwhile); taken and dropped under the ring slot's lock.
            FrameBytes record;
            {
                std::lock_guard g(slot.lock);
                kind = slot.kind;
                if (slot.sequence == next) {
                    bool wanted = (s.video_on.load() && kind == MOIP_FRAME_VIDEO) ||
                                  (s.audio_on.load() && kind == MOIP_FRAME_AUDIO);
                    // A picture that a newer one has overtaken is not shown any more.
                    bool overtaken = wanted && kind == MOIP_FRAME_VIDEO &&
                                     s.newest_video_only.load() &&
                                     c->newest_video.load(std::memory_order_relaxed) > next + 1;
                    if (overtaken) s.video_skipped.fetch_add(1, std::memory_order_relaxed);
                    if (wanted && !overtaken && s.frame_callback != nullptr && slot.data &&
                        slot.data->size() <= kDeliveryBufferSize &&
                        record_passes_check(kind, slot.data->data(), slot.data->size()))
                        record = slot.data;
                } else if (slot.sequence > next) {
                    // Overwritten while we looked: take the skip rule on the next round.
                    continue;
                }
            }
            if (record) {
                (kind == MOIP_FRAME_VIDEO ? s.video_delivered : s.audio_delivered)
                    .fetch_add(1, std::memory_order_relaxed);
                s.frame_callback(kind, record->data(), static_cast<int32_t>(record->size()),
                                 s.user_data);
                // Dropped under the slot's lock, where the media loop looks at the count.
                std::lock_guard g(slot.lock);
                record.reset();
            }
        }
        ++next;
    }
    t_delivery_slot = nullptr;
}

}  // namespace camvoro::protocol::detail
