// The media channel: one reader per camera fills a ring of the last 100 frames; every channel of
// the camera takes the frames it asked for from the ring on its own delivery thread.
#include <sys/socket.h>

#include <cstring>

#include "protocol/connection.h"
#include "protocol/packet.h"

namespace moip::detail {

namespace {

constexpr int kMediaConnectTimeoutMs = 5000;
constexpr int kMediaReadTimeoutMs = 5000;
constexpr size_t kPeekSize = 4096;
constexpr int kStartBehind = 10;  // a new channel starts this many frames behind the newest
constexpr int kSkipBehind = 90;   // a channel that was overtaken resumes this far behind

// Consumes n bytes that were peeked already.
bool consume(int fd, size_t n) {
    uint8_t scratch[kPeekSize];
    return net::recv_exact(fd, scratch, n, kMediaReadTimeoutMs) > 0;
}

enum class Resync { found, searching, ended };

// Searches the waiting bytes for the magic and drops what comes before it.
Resync resync(CameraConnection &c, int fd) {
    uint8_t peek[kPeekSize];
    long n = net::recv_some(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return Resync::ended;
    if (n < 0) {
        pause(c, 20);
        return Resync::searching;
    }
    size_t count = static_cast<size_t>(n);
    if (count < 4) {
        consume(fd, count);
        return Resync::searching;
    }
    for (size_t k = 0; k + 4 <= count; ++k) {
        if (has_magic(peek + k, kMagicMedia)) {
            if (k > 0) consume(fd, k);
            return Resync::found;
        }
    }
    // Keep the last three bytes: the magic may straddle this read and the next.
    consume(fd, count - 3);
    return Resync::searching;
}

bool skip_payload(int fd, uint32_t n) {
    uint8_t scratch[kPeekSize];
    while (n > 0) {
        size_t part = n < sizeof scratch ? n : sizeof scratch;
        if (net::recv_exact(fd, scratch, part, kMediaReadTimeoutMs) <= 0) return false;
        n -= static_cast<uint32_t>(part);
    }
    return true;
}

}  // namespace

void present_media_id(const ConnectionPtr &c, uint32_t media_id) {
    if (!get_media_socket(*c)) {
        auto sock = connect_camera(*c, kMediaConnectTimeoutMs);
        if (!sock) {
            start_reconnect(c);
            return;
        }
        std::lock_guard g(c->socket_lock);
        c->media_socket = sock;
    }
    uint8_t payload[4];
    put_u32(payload, media_id);
    send_on_media(*c, MOIP_MEDIA_LOGIN, payload, sizeof payload);
}

void media_loop(ConnectionPtr c) {
    bool resyncing = false;
    std::vector<uint8_t> incoming;  // the next record; swapped with the ring slot's old buffer
    while (c->logged_in.load() && !c->stopping.load()) {
        if (c->link_state.load() != 0) {
            pause(*c, 100);
            continue;
        }
        if (!stream_wanted(*c)) {
            close_media_socket(*c);
            resyncing = false;
            pause(*c, 100);
            continue;
        }
        auto sock = get_media_socket(*c);
        if (!sock) {
            pause(*c, 20);
            continue;
        }
        int fd = sock->fd();
        int ready = wait_readable(*c, fd, 20);
        if (ready < 0) break;
        if (ready == 0) continue;
        if (resyncing) {
            Resync r = resync(*c, fd);
            if (r == Resync::found) resyncing = false;
            if (r == Resync::ended && get_media_socket(*c) == sock && stream_wanted(*c))
                start_reconnect(c);
            continue;
        }
        uint8_t header[kHeaderSize];
        long n = net::recv_exact(fd, header, kHeaderSize, kMediaReadTimeoutMs);
        if (n <= 0) {
            // The camera closed the media connection or it broke: the session is rebuilt,
            // unless a stop closed the socket under us.
            if (get_media_socket(*c) == sock && stream_wanted(*c)) start_reconnect(c);
            continue;
        }
        PacketHeader h = decode_header(header);
        if (!has_magic(header, kMagicMedia) || h.command > 3) {
            resyncing = true;
            continue;
        }
        if (h.command == 3) {
            start_reconnect(c);
            continue;
        }
        if (h.command == 0) {
            if (h.length > kDeliveryBufferSize) resyncing = true;
            else if (!skip_payload(fd, h.length)) start_reconnect(c);
            continue;
        }
        if (h.length > kDeliveryBufferSize) {
            // No channel could take a record this long: the header is damaged.
            resyncing = true;
            continue;
        }
        incoming.resize(h.length);
        if (h.length > 0 &&
            net::recv_exact(fd, incoming.data(), h.length, kMediaReadTimeoutMs) <= 0) {
            if (get_media_socket(*c) == sock && stream_wanted(*c)) start_reconnect(c);
            continue;
        }
        uint64_t number = c->frames_written.load(std::memory_order_relaxed);
        RingSlot &slot = c->ring[number % kRingSize];
        {
            std::lock_guard g(slot.lock);
            slot.kind = h.command == 1 ? MOIP_FRAME_VIDEO : MOIP_FRAME_AUDIO;
            slot.sequence = number;
            slot.data.swap(incoming);
        }
        c->frames_written.store(number + 1, std::memory_order_release);
        {
            std::lock_guard g(c->ring_wait_lock);
        }
        c->ring_cv.notify_all();
    }
    close_media_socket(*c);
    for (RingSlot &slot : c->ring) {
        std::lock_guard g(slot.lock);
        std::vector<uint8_t>().swap(slot.data);
    }
}

namespace {

bool passes_check(int32_t kind, const std::vector<uint8_t> &r) {
    if (kind == MOIP_FRAME_VIDEO)
        return r.size() >= kVideoRecordHeader && get_u32(r.data() + 9) < kMaxImageLength;
    return r.size() >= kAudioRecordHeader && get_u32(r.data() + 13) == kAudioDataLength;
}

}  // namespace

void delivery_thread(ConnectionPtr c, int index) {
    ChannelSlot &s = c->channels[index];
    t_delivery_slot = &s;
    std::vector<uint8_t> copy(kDeliveryBufferSize);
    uint64_t written = c->frames_written.load(std::memory_order_acquire);
    uint64_t next = written >= kStartBehind ? written - kStartBehind : 0;
    while (s.in_use.load()) {
        if (c->link_state.load() != 0 || (!s.video_on.load() && !s.audio_on.load())) {
            std::unique_lock l(c->ring_wait_lock);
            c->ring_cv.wait_for(l, std::chrono::milliseconds(100));
            continue;
        }
        written = c->frames_written.load(std::memory_order_acquire);
        if (next >= written) {
            std::unique_lock l(c->ring_wait_lock);
            c->ring_cv.wait_for(l, std::chrono::milliseconds(10), [&] {
                return c->frames_written.load(std::memory_order_acquire) > next ||
                       !s.in_use.load();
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
                           passes_check(kind, slot.data);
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
