// The media channel: one reader per camera fills a ring of the last 100 frames; every channel of
// the camera takes the frames it asked for from the ring on its own delivery thread.
#include <sys/socket.h>

#include <cstring>

#include "protocol/connection.h"
#include "protocol/packet.h"
#include "protocol/reader.h"

namespace moip::detail {

namespace {

constexpr int kMediaConnectTimeoutMs = 5000;
constexpr int kMediaReadTimeoutMs = 5000;
constexpr int kStartBehind = 10;  // a new channel starts this many frames behind the newest
constexpr int kSkipBehind = 90;   // a channel that was overtaken resumes this far behind
// Every change that ends a wait wakes it; the time limit is only a safety net.
constexpr auto kIdleWait = std::chrono::seconds(1);

}  // namespace

void present_media_id(const ConnectionPtr &c, uint32_t media_id) {
    if (!get_media_socket(*c)) {
        auto sock = connect_camera(*c, kMediaConnectTimeoutMs);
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
    MediaReader reader;
    std::shared_ptr<net::Socket> reading;  // the socket the reader's state belongs to
    std::vector<uint8_t> incoming;  // the next record; swapped with the ring slot's old buffer
    while (c->logged_in.load() && !c->stopping.load()) {
        if (c->link_state.load() != 0) {
            pause(*c, 100);
            continue;
        }
        if (!stream_wanted(*c)) {
            close_media_socket(*c);
            reading.reset();
            // Stream starts, reconnects and teardown wake this wait.
            std::unique_lock l(c->ring_wait_lock);
            c->media_cv.wait_for(l, kIdleWait, [&] {
                return c->stopping.load() || c->link_state.load() != 0 || stream_wanted(*c);
            });
            continue;
        }
        auto sock = get_media_socket(*c);
        if (!sock) {
            // The start answer that opens the socket wakes this wait.
            std::unique_lock l(c->ring_wait_lock);
            c->media_cv.wait_for(l, kIdleWait, [&] {
                return c->stopping.load() || !stream_wanted(*c) || get_media_socket(*c) != nullptr;
            });
            continue;
        }
        if (sock != reading) {
            reader = MediaReader{};  // a new connection starts in step
            reading = sock;
        }
        int ready = wait_readable(*c, sock->fd(), 50);
        if (ready < 0) break;
        if (ready == 0) continue;
        PacketHeader h{};
        ReadStatus status =
            read_media_message(sock->fd(), reader, h, incoming,
                               static_cast<uint32_t>(kDeliveryBufferSize), kMediaReadTimeoutMs);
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
        {
            std::lock_guard g(slot.lock);
            slot.kind = h.command == 1 ? MOIP_FRAME_VIDEO : MOIP_FRAME_AUDIO;
            slot.sequence = number;
            slot.data.swap(incoming);
        }
        c->frames_written.store(number + 1, std::memory_order_release);
        { std::lock_guard g(c->ring_wait_lock); }
        c->ring_cv.notify_all();
    }
    close_media_socket(*c);
    for (RingSlot &slot : c->ring) {
        std::lock_guard g(slot.lock);
        std::vector<uint8_t>().swap(slot.data);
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
    ChannelSlot &s = c->channels[index];
    t_delivery_slot = &s;
    std::vector<uint8_t> copy(kDeliveryBufferSize);
    uint64_t written = c->frames_written.load(std::memory_order_acquire);
    uint64_t next = written >= kStartBehind ? written - kStartBehind : 0;
    while (s.in_use.load()) {
        auto idle = [&] {
            return c->link_state.load() != 0 || (!s.video_on.load() && !s.audio_on.load());
        };
        if (idle()) {
            // Stream starts, link changes and closing wake this wait.
            std::unique_lock l(c->ring_wait_lock);
            c->ring_cv.wait_for(l, kIdleWait, [&] { return !idle() || !s.in_use.load(); });
            continue;
        }
        written = c->frames_written.load(std::memory_order_acquire);
        if (next >= written) {
            // Caught up: the next frame written wakes this wait.
            std::unique_lock l(c->ring_wait_lock);
            c->ring_cv.wait_for(l, kIdleWait, [&] {
                return c->frames_written.load(std::memory_order_acquire) > next ||
                       !s.in_use.load() || idle();
            });
            continue;
        }
        if (written - next >= kRingSize) next = written - kSkipBehind;  // overtaken: skip ahead
        {
            std::lock_guard l(s.lock);
            RingSlot &slot = c->ring[next % kRingSize];
            int32_t kind = 0;
            size_t length = 0;
            bool take = false;
            {
                std::lock_guard g(slot.lock);
                kind = slot.kind;
                if (slot.sequence == next) {
                    bool wanted = (s.video_on.load() && kind == MOIP_FRAME_VIDEO) ||
                                  (s.audio_on.load() && kind == MOIP_FRAME_AUDIO);
                    length = slot.data.size();
                    take = wanted && s.frame_callback != nullptr && length <= copy.size() &&
                           record_passes_check(kind, slot.data.data(), slot.data.size());
                    if (take) std::memcpy(copy.data(), slot.data.data(), length);
                } else if (slot.sequence > next) {
                    // Overwritten while we looked: take the skip rule on the next round.
                    continue;
                }
            }
            if (take)
                s.frame_callback(kind, copy.data(), static_cast<int32_t>(length), s.user_data);
        }
        ++next;
    }
    t_delivery_slot = nullptr;
}

}  // namespace moip::detail
