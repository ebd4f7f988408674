// The connection table: channels are opened on the camera's shared connection record, found again
// by their handles, and closed; the last channel of a camera tears its session down.
#include "protocol/session.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "protocol/connection.h"
#include "protocol/packet.h"

namespace camvoro::protocol {

namespace detail {

// close_channel and stop_shared compare this with a slot to tell whether they are running inside
// that channel's own delivery thread, which cannot be joined from itself.
thread_local const ChannelSlot *t_delivery_slot = nullptr;

namespace {

std::mutex g_table_lock;
// Each entry is one camera's connection, shared by all channels opened on its host and port; an
// empty entry is free for open_channel.
std::array<ConnectionPtr, kConnectionTableSize> g_table;  // guarded by g_table_lock

// Negative handles, including the -1 that open_channel fails with, are rejected, as is a half that
// is out of range.
bool decode_handle(int32_t handle, int &index, int &slot) {
    if (handle < 0) return false;
    index = handle & 0xffff;
    slot = (handle >> 16) & 0xffff;
    return index < kConnectionTableSize && slot < kChannelsPerCamera;
}

}  // namespace

// reserved is checked under the table lock, the same lock close_channel releases the slot under,
// so a slot is not found once close_channel has released it.
ConnectionPtr lookup(int32_t handle, int &slot) {
    int index = 0;
    if (!decode_handle(handle, index, slot)) return nullptr;
    std::lock_guard g(g_table_lock);
    ConnectionPtr c = g_table[index];
    if (!c || !c->channels[slot].reserved) return nullptr;
    return c;
}

ConnectionPtr lookup_logged_in(int32_t handle, int &slot) {
    ConnectionPtr c = lookup(handle, slot);
    return c && c->logged_in.load() ? c : nullptr;
}

// Runs after the last channel closed: the flags tell every loop to stop, and the workers are
// joined before the sockets are dropped.
void teardown(const ConnectionPtr &c) {
    c->running = false;
    c->logged_in = false;
    c->stopping = true;
    uint64_t one = 1;
    // Makes stop_fd readable, so a poll in connect_camera returns at once instead of running to
    // its timeout.
    [[maybe_unused]] auto w = ::write(c->stop_fd, &one, sizeof one);
    wake_waiters(*c);
    {
        // The media loop waits in a read of its socket: shutting it ends the wait.
        std::lock_guard s(c->socket_lock);
        if (c->media_socket) ::shutdown(c->media_socket->fd(), SHUT_RDWR);
    }
    // Take the workers out first: a loop that is still finishing may want the worker lock.
    Worker media, receive, connect, reconnect;
    {
        // receive_loop's start_reconnect and handle_message's media-loop start both take
        // worker_lock, so joining while holding it could wait forever.
        std::lock_guard g(c->worker_lock);
        media = std::move(c->media_loop);
        receive = std::move(c->receive_loop);
        connect = std::move(c->connect_thread);
        reconnect = std::move(c->reconnect_thread);
    }
    join_worker(media);
    join_worker(receive);
    join_worker(connect);
    join_worker(reconnect);
    // The sockets are released only after all four workers were joined, so no loop still uses one
    // being reset.
    std::lock_guard s(c->socket_lock);
    for (auto *sock : {&c->media_socket, &c->command_socket}) {
        if (*sock) ::shutdown((*sock)->fd(), SHUT_RDWR);
        sock->reset();
    }
}

}  // namespace detail

using namespace detail;

// A connection with the same host and port is reused, so a second window on a camera shares its
// session. A new connection enters the table only once a free slot is found; on any -1 return the
// table is unchanged.
int32_t open_channel(const char *host, uint16_t port, const char *user, const char *password,
                     EventCallback event_callback, FrameCallback frame_callback, void *user_data) {
    if (host == nullptr) return -1;
    std::lock_guard g(g_table_lock);
    ConnectionPtr c;
    int index = -1;
    for (int i = 0; i < kConnectionTableSize; ++i) {
        if (g_table[i] && g_table[i]->port == port && g_table[i]->host == host) {
            c = g_table[i];
            index = i;
            break;
        }
    }
    bool existed = c != nullptr;
    if (!c) {
        for (int i = 0; i < kConnectionTableSize; ++i) {
            if (!g_table[i]) {
                index = i;
                break;
            }
        }
        if (index < 0) return -1;
        c = std::make_shared<CameraConnection>();
        // A connection whose stop descriptor could not be made is discarded, since teardown and
        // connect_camera depend on it.
        if (c->stop_fd < 0) return -1;
        c->host = std::string(host).substr(0, 255);
        c->port = port;
        // A null user or password becomes empty; user and password are cut to 19 characters, host
        // to 255.
        c->user = std::string(user ? user : "").substr(0, 19);
        c->password = std::string(password ? password : "").substr(0, 19);
        c->table_index = index;
    }
    int slot = -1;
    for (int i = 0; i < kChannelsPerCamera; ++i) {
        if (!c->channels[i].reserved) {
            slot = i;
            break;
        }
    }
    if (slot < 0) return -1;
    if (!existed) g_table[index] = c;

    ChannelSlot &s = c->channels[slot];
    s.reserved = true;
    s.event_callback = event_callback;
    s.frame_callback = frame_callback;
    s.user_data = user_data;
    // A slot reused after close_channel still holds its old flags and counters, so all are reset.
    s.video_on = s.audio_on = s.talk_on = s.newest_video_only = false;
    for (auto *n : {&s.video_delivered, &s.audio_delivered, &s.video_skipped, &s.frames_overrun,
                    &s.events_dropped})
        n->store(0);
    {
        // post_locked checks in_use under post_lock; from here on events for this slot are queued.
        std::lock_guard p(c->post_lock);
        s.in_use = true;
    }
    ++c->channel_count;
    s.delivery = std::thread(delivery_thread, c, slot);

    // running stops a second connect while one is under way; the new channel then hears that
    // connect's events with the others. join_worker reaps a connect thread left from an earlier
    // failure.
    if (!c->logged_in.load() && !c->running.load()) {
        c->running = true;
        std::lock_guard w(c->worker_lock);
        join_worker(c->connect_thread);
        start_worker(c, c->connect_thread, connect_thread);
    } else if (existed && c->logged_in.load()) {
        // A channel joining a session already logged in would never see the verify answer, so it
        // alone is told 0.
        post_int_one(c, slot, MOIP_EV_VERIFY, 0);
    }
    // Example: table index 3, slot 2 gives 3 + 2 × 65536 = 131075, which decode_handle splits back
    // into 3 and 2.
    return index + slot * 65536;
}

void close_channel(int32_t handle) {
    int slot = 0;
    ConnectionPtr c = lookup(handle, slot);
    if (!c) return;
    ChannelSlot &s = c->channels[slot];
    // The first closer clears in_use, so a second close of the same handle returns here.
    if (!s.in_use.load()) return;  // being closed by another thread
    stop_video(handle);
    stop_audio(handle);
    stop_talk(handle);
    {
        std::lock_guard p(c->post_lock);
        // From here post_locked queues nothing for the slot, and drain_events stops after the
        // event it is running.
        s.in_use = false;
    }
    wake_waiters(*c);
    if (s.delivery.joinable()) {
        if (t_delivery_slot == &s)
            s.delivery.detach();
        else
            s.delivery.join();
    }
    {
        // Events not yet delivered are dropped; one being delivered is waited for, unless this
        // is the channel closing itself from inside it.
        std::unique_lock p(c->post_lock);
        s.events.clear();
        if (t_event_slot != &s) c->post_cv.wait(p, [&] { return !s.draining; });
    }
    bool last = false;
    {
        // Released under the table lock so lookup stops finding the handle; the table entry is
        // removed only while it still holds this connection.
        std::lock_guard g(g_table_lock);
        s.event_callback = nullptr;
        s.frame_callback = nullptr;
        s.user_data = nullptr;
        s.reserved = false;
        last = --c->channel_count == 0;
        if (last && c->table_index >= 0 && g_table[c->table_index] == c)
            g_table[c->table_index].reset();
    }
    // teardown joins threads, so it runs outside the table lock.
    if (last) teardown(c);
}

bool send_command(int32_t handle, uint16_t command, const void *payload, uint32_t length) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return false;
    return send_on_command(*c, command, payload, length);
}

void set_newest_video_only(int32_t handle, bool on) {
    int slot = 0;
    ConnectionPtr c = lookup(handle, slot);
    // Needs no login: it only sets the slot's flag.
    if (c) c->channels[slot].newest_video_only = on;
}

bool channel_stats(int32_t handle, ChannelStats &stats) {
    int slot = 0;
    ConnectionPtr c = lookup(handle, slot);
    if (!c) return false;
    const ChannelSlot &s = c->channels[slot];
    stats.video_delivered = s.video_delivered.load();
    stats.audio_delivered = s.audio_delivered.load();
    stats.video_skipped = s.video_skipped.load();
    stats.frames_overrun = s.frames_overrun.load();
    stats.events_dropped = s.events_dropped.load();
    // frame_buffers is counted for the whole connection, not per channel.
    stats.frame_buffers = c->frame_buffers.load();
    return true;
}

bool send_talk_data(int32_t handle, const uint8_t *record, uint32_t length) {
    int slot = 0;
    ConnectionPtr c = lookup(handle, slot);
    if (!c) return false;
    return send_on_media(*c, MOIP_TALK_DATA, record, length);
}

}  // namespace camvoro::protocol
