#include "protocol/session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "protocol/connection.h"
#include "protocol/packet.h"
#include "protocol/reader.h"

namespace camvoro::protocol {

namespace detail {

thread_local const ChannelSlot *t_delivery_slot = nullptr;

namespace {

std::mutex g_table_lock;
std::array<ConnectionPtr, kConnectionTableSize> g_table;  // guarded by g_table_lock

// The slot whose event callback the current thread is running, so that a channel can close
// itself from inside its own event without waiting for itself.
thread_local const ChannelSlot *t_event_slot = nullptr;

constexpr int kConnectTimeoutMs = 5000;
constexpr int kJoinTimeoutMs = 1000;
constexpr int kMaxReceiveFailures = 6;
constexpr auto kKeepAlivePeriod = std::chrono::seconds(60);
// Reconnect attempts that fail at once (a refused connect) are paced to one a second.
constexpr auto kMinAttemptSpacing = std::chrono::seconds(1);

bool decode_handle(int32_t handle, int &index, int &slot) {
    if (handle < 0) return false;
    index = handle & 0xffff;
    slot = (handle >> 16) & 0xffff;
    return index < kConnectionTableSize && slot < kChannelsPerCamera;
}

// The connection of a reserved slot, or null.
ConnectionPtr lookup(int32_t handle, int &slot) {
    int index = 0;
    if (!decode_handle(handle, index, slot)) return nullptr;
    std::lock_guard g(g_table_lock);
    ConnectionPtr c = g_table[index];
    if (!c || !c->channels[slot].reserved) return nullptr;
    return c;
}

// The connection of a reserved slot whose camera is logged in, or null: stream and command
// operations do nothing before the first login.
ConnectionPtr lookup_logged_in(int32_t handle, int &slot) {
    ConnectionPtr c = lookup(handle, slot);
    return c && c->logged_in.load() ? c : nullptr;
}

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

// Caller holds post_lock.
void post_locked(const ConnectionPtr &c, int slot, int32_t event, const void *data, size_t size) {
    ChannelSlot &s = c->channels[slot];
    if (!s.in_use.load() || s.event_callback == nullptr) return;
    QueuedEvent e;
    e.code = event;
    e.size = std::min(size, e.data.size());
    if (e.size && data) std::memcpy(e.data.data(), data, e.size);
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

void join_worker(Worker &w) {
    if (!w.thread.joinable()) return;
    if (w.thread.get_id() == std::this_thread::get_id()) {
        w.thread.detach();
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJoinTimeoutMs);
    while (!w.done->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A thread that does not end in time is let go; it holds its own reference to the connection
    // and posts nothing once every slot is closed.
    if (w.done->load())
        w.thread.join();
    else
        w.thread.detach();
}

bool send_login(const ConnectionPtr &c) {
    return send_on_command(*c, MOIP_LOGIN_REQ, nullptr, 0);
}

void receive_loop(ConnectionPtr c);

void connect_thread(ConnectionPtr c) {
    sockaddr_in addr{};
    if (!net::resolve_ipv4(c->host, c->port, addr)) {
        c->running = false;
        post_int_all(c, MOIP_EV_CONNECT, 3);
        return;
    }
    post_int_all(c, MOIP_EV_CONNECT, 2);
    auto sock = connect_camera(*c, kConnectTimeoutMs);
    if (!sock) {
        c->running = false;
        post_int_all(c, MOIP_EV_CONNECT, 1);
        return;
    }
    {
        std::lock_guard g(c->socket_lock);
        c->command_socket = sock;
    }
    post_int_all(c, MOIP_EV_CONNECT, 0);
    {
        std::lock_guard g(c->worker_lock);
        join_worker(c->receive_loop);
        start_worker(c, c->receive_loop, receive_loop);
    }
    if (!send_login(c)) post_int_all(c, MOIP_EV_LOGIN, -1);
}

void reconnect_thread(ConnectionPtr c) {
    int attempt = 0;
    while (c->logged_in.load() && !c->stopping.load()) {
        auto began = std::chrono::steady_clock::now();
        auto sock = connect_camera(*c, kConnectTimeoutMs);
        if (sock) {
            post_int_all(c, MOIP_EV_RECONNECT, 0);
            {
                std::lock_guard g(c->socket_lock);
                c->command_socket = sock;
            }
            c->link_state = 1;
            if (!send_login(c)) post_int_all(c, MOIP_EV_LOGIN, -1);
            return;
        }
        if (c->stopping.load()) return;
        ++attempt;
        post_int_all(c, MOIP_EV_RECONNECT, attempt);
        auto spent = std::chrono::steady_clock::now() - began;
        if (spent < kMinAttemptSpacing) {
            auto rest =
                std::chrono::duration_cast<std::chrono::milliseconds>(kMinAttemptSpacing - spent);
            if (!pause(*c, static_cast<int>(rest.count()))) return;
        }
    }
}

void restart_streams(const ConnectionPtr &c) {
    std::lock_guard g(c->stream_lock);
    if (c->video_users > 0) {
        uint8_t one = 1;
        if (!send_on_command(*c, MOIP_VIDEO_START_REQ, &one, 1)) {
            c->video_users = 0;
            post_int_stream(c, StreamKind::video, MOIP_EV_VIDEO, -1);
        }
    }
    if (c->audio_users > 0) {
        uint8_t one = 1;
        if (!send_on_command(*c, MOIP_AUDIO_START_REQ, &one, 1)) {
            c->audio_users = 0;
            post_int_stream(c, StreamKind::audio, MOIP_EV_AUDIO, -1);
        }
    }
    if (c->talk_active) {
        uint8_t three = 3;
        if (!send_on_command(*c, MOIP_TALK_START_REQ, &three, 1)) {
            c->talk_active = false;
            post_int_stream(c, StreamKind::talk, MOIP_EV_TALK, -1);
        }
    }
}

void handle_start_answer(const ConnectionPtr &c, StreamKind kind, const uint8_t *p, uint32_t len) {
    int32_t result = len >= 2 ? get_u16(p) : -1;
    uint32_t media_id = len >= 6 ? get_u32(p + 2) : 0;
    int32_t event = kind == StreamKind::video   ? MOIP_EV_VIDEO
                    : kind == StreamKind::audio ? MOIP_EV_AUDIO
                                                : MOIP_EV_TALK;
    if (result != 0) {
        std::lock_guard g(c->stream_lock);
        if (kind == StreamKind::video)
            c->video_users = 0;
        else if (kind == StreamKind::audio)
            c->audio_users = 0;
        else
            c->talk_active = false;
    } else {
        present_media_id(c, media_id);
    }
    post_int_stream(c, kind, event, result);
}

void handle_message(const ConnectionPtr &c, uint16_t command, const uint8_t *p, uint32_t len) {
    switch (command) {
        case MOIP_LOGIN_RESP: {
            int32_t result = len >= 2 ? get_u16(p) : -1;
            if (result != 0) {
                c->running = false;
            } else {
                uint8_t verify[kVerifyPayload];
                build_verify_payload(verify, c->user.c_str(), c->password.c_str());
                if (!send_on_command(*c, MOIP_VERIFY_REQ, verify, kVerifyPayload)) {
                    post_int_all(c, MOIP_EV_VERIFY, -1);
                    result = -1;
                }
            }
            post_int_all(c, MOIP_EV_LOGIN, result);
            break;
        }
        case MOIP_VERIFY_RESP: {
            int32_t result = len >= 2 ? get_u16(p) : -1;
            if (result != 0) {
                c->running = false;
            } else if (c->link_state.load() == 1) {
                c->link_state = 0;
                restart_streams(c);
                wake_waiters(*c);
            } else if (!c->logged_in.load()) {
                c->logged_in = true;
                std::lock_guard g(c->worker_lock);
                join_worker(c->media_loop);
                start_worker(c, c->media_loop, media_loop);
            }
            post_int_all(c, MOIP_EV_VERIFY, result);
            break;
        }
        case MOIP_VIDEO_START_RESP:
            handle_start_answer(c, StreamKind::video, p, len);
            break;
        case MOIP_AUDIO_START_RESP:
            handle_start_answer(c, StreamKind::audio, p, len);
            break;
        case MOIP_TALK_START_RESP:
            handle_start_answer(c, StreamKind::talk, p, len);
            break;
        case MOIP_IMAGE_PARAMS_RESP: {
            uint8_t data[kImageParamsSize] = {};
            std::memcpy(data, p, std::min<size_t>(len, kImageParamsSize));
            post_all(c, MOIP_EV_IMAGE_PARAMS, data, kImageParamsSize);
            break;
        }
        case MOIP_IMAGE_CHANGED: {
            uint8_t data[kImageChangedSize] = {};
            std::memcpy(data, p, std::min<size_t>(len, kImageChangedSize));
            post_all(c, MOIP_EV_IMAGE_CHANGED, data, kImageChangedSize);
            break;
        }
        case MOIP_ALARM_NOTIFY: {
            uint8_t data[kAlarmSize] = {};
            std::memcpy(data, p, std::min<size_t>(len, kAlarmSize));
            post_all(c, MOIP_EV_ALARM, data, kAlarmSize);
            break;
        }
        default:
            break;
    }
}

void receive_loop(ConnectionPtr c) {
    using clock = std::chrono::steady_clock;
    auto last_keepalive = clock::now();
    int failures = 0;
    std::vector<uint8_t> payload(kCommandBufferSize);
    auto count_failure = [&] {
        if (++failures >= kMaxReceiveFailures) {
            failures = 0;
            start_reconnect(c);
        }
    };
    while (c->running.load() && !c->stopping.load()) {
        if (c->link_state.load() == 2) {
            pause(*c, 100);
            continue;
        }
        auto now = clock::now();
        if (now - last_keepalive >= kKeepAlivePeriod) {
            send_on_command(*c, MOIP_KEEPALIVE, nullptr, 0);
            last_keepalive = now;
        }
        auto sock = get_command_socket(*c);
        if (!sock) {
            pause(*c, 50);
            continue;
        }
        auto until_keepalive = std::chrono::duration_cast<std::chrono::milliseconds>(
            kKeepAlivePeriod - (now - last_keepalive));
        // Teardown and socket shutdowns end this wait; the limit is a safety net.
        int wait_ms = static_cast<int>(std::min<int64_t>(until_keepalive.count() + 1, 5000));
        int ready = wait_readable(*c, sock->fd(), wait_ms);
        if (ready < 0) break;
        if (ready == 0) continue;

        PacketHeader h{};
        switch (read_command_message(sock->fd(), h, payload, kConnectTimeoutMs)) {
            case ReadStatus::message:
                break;
            case ReadStatus::nothing:
                continue;
            case ReadStatus::closed:
                // The camera closed the connection: this counts towards a reconnect too.
                count_failure();
                pause(*c, 50);
                continue;
            case ReadStatus::skipped:
                failures = 0;
                continue;
            default:
                count_failure();
                continue;
        }
        handle_message(c, h.command, payload.data(), h.length);
        failures = 0;
    }
    std::lock_guard g(c->socket_lock);
    if (c->command_socket) {
        ::shutdown(c->command_socket->fd(), SHUT_RDWR);
        c->command_socket.reset();
    }
}

void teardown(const ConnectionPtr &c) {
    c->running = false;
    c->logged_in = false;
    c->stopping = true;
    uint64_t one = 1;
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
    std::lock_guard s(c->socket_lock);
    for (auto *sock : {&c->media_socket, &c->command_socket}) {
        if (*sock) ::shutdown((*sock)->fd(), SHUT_RDWR);
        sock->reset();
    }
}

}  // namespace

CameraConnection::CameraConnection() {
    stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CameraConnection::~CameraConnection() {
    for (Worker *w : {&receive_loop, &media_loop, &connect_thread, &reconnect_thread})
        if (w->thread.joinable()) w->thread.detach();
    if (stop_fd >= 0) ::close(stop_fd);
}

void wake_waiters(CameraConnection &c) {
    c.ring_wake.wake_all();
    c.media_wake.wake_all();
}

bool pause(CameraConnection &c, int ms) {
    if (c.stopping.load()) return false;
    pollfd p{c.stop_fd, POLLIN, 0};
    ::poll(&p, 1, ms);
    return !c.stopping.load();
}

int wait_readable(CameraConnection &c, int fd, int ms) {
    pollfd p[2] = {{fd, POLLIN, 0}, {c.stop_fd, POLLIN, 0}};
    int r = ::poll(p, 2, ms);
    if (c.stopping.load()) return -1;
    if (r <= 0) return 0;
    return (p[0].revents & (POLLIN | POLLERR | POLLHUP)) ? 1 : 0;
}

std::shared_ptr<net::Socket> connect_camera(CameraConnection &c, int timeout_ms) {
    sockaddr_in addr{};
    if (!net::resolve_ipv4(c.host, c.port, addr)) return nullptr;
    auto sock = std::make_shared<net::Socket>(net::tcp_socket());
    if (!sock->valid() || !net::set_nonblocking(sock->fd(), true)) return nullptr;
    int r = ::connect(sock->fd(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    if (r != 0) {
        if (errno != EINPROGRESS) return nullptr;
        pollfd p[2] = {{sock->fd(), POLLOUT, 0}, {c.stop_fd, POLLIN, 0}};
        if (::poll(p, 2, timeout_ms) <= 0 || c.stopping.load()) return nullptr;
        if (!(p[0].revents & (POLLOUT | POLLERR | POLLHUP))) return nullptr;
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock->fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
            return nullptr;
    }
    net::set_nodelay(sock->fd());
    return sock;
}

std::shared_ptr<net::Socket> get_command_socket(CameraConnection &c) {
    std::lock_guard g(c.socket_lock);
    return c.command_socket;
}

std::shared_ptr<net::Socket> get_media_socket(CameraConnection &c) {
    std::lock_guard g(c.socket_lock);
    return c.media_socket;
}

void close_media_socket(CameraConnection &c) {
    std::lock_guard g(c.socket_lock);
    if (c.media_socket) {
        ::shutdown(c.media_socket->fd(), SHUT_RDWR);
        c.media_socket.reset();
    }
}

bool send_on_command(CameraConnection &c, uint16_t command, const void *payload, uint32_t length) {
    auto sock = get_command_socket(c);
    if (!sock) return false;
    std::lock_guard g(c.command_send_lock);
    return send_packet(kMagicCommand, sock->fd(), command, length, payload);
}

bool send_on_media(CameraConnection &c, uint16_t command, const void *payload, uint32_t length) {
    auto sock = get_media_socket(c);
    if (!sock) return false;
    std::lock_guard g(c.media_send_lock);
    return send_packet(kMagicMedia, sock->fd(), command, length, payload);
}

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

void start_reconnect(const ConnectionPtr &c) {
    std::lock_guard g(c->worker_lock);
    if (c->stopping.load() || c->link_state.load() == 2) return;
    c->link_state = 2;
    {
        std::lock_guard s(c->socket_lock);
        for (auto *sock : {&c->command_socket, &c->media_socket}) {
            if (*sock) ::shutdown((*sock)->fd(), SHUT_RDWR);
            sock->reset();
        }
    }
    // Posted before the reconnect can report anything, so that every channel hears of the loss
    // first.
    post_all(c, MOIP_EV_LINK_LOST, nullptr, 0);
    join_worker(c->reconnect_thread);
    start_worker(c, c->reconnect_thread, reconnect_thread);
    wake_waiters(*c);
}

bool stream_wanted(CameraConnection &c) {
    std::lock_guard g(c.stream_lock);
    return c.video_users > 0 || c.audio_users > 0 || c.talk_active;
}

void start_worker(const ConnectionPtr &c, Worker &w, void (*body)(ConnectionPtr)) {
    w.done = std::make_shared<std::atomic<bool>>(false);
    auto done = w.done;
    w.thread = std::thread([c, body, done] {
        body(c);
        done->store(true);
    });
}

}  // namespace detail

using namespace detail;

namespace {
struct WakeOnExit {
    CameraConnection &c;
    ~WakeOnExit() { wake_waiters(c); }
};
}  // namespace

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
        if (c->stop_fd < 0) return -1;
        c->host = std::string(host).substr(0, 255);
        c->port = port;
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
    s.video_on = s.audio_on = s.talk_on = false;
    {
        std::lock_guard p(c->post_lock);
        s.in_use = true;
    }
    ++c->channel_count;
    s.delivery = std::thread(delivery_thread, c, slot);

    if (!c->logged_in.load() && !c->running.load()) {
        c->running = true;
        std::lock_guard w(c->worker_lock);
        join_worker(c->connect_thread);
        start_worker(c, c->connect_thread, connect_thread);
    } else if (existed && c->logged_in.load()) {
        post_int_one(c, slot, MOIP_EV_VERIFY, 0);
    }
    return index + slot * 65536;
}

void close_channel(int32_t handle) {
    int slot = 0;
    ConnectionPtr c = lookup(handle, slot);
    if (!c) return;
    ChannelSlot &s = c->channels[slot];
    if (!s.in_use.load()) return;  // being closed by another thread
    stop_video(handle);
    stop_audio(handle);
    stop_talk(handle);
    {
        std::lock_guard p(c->post_lock);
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
        std::lock_guard g(g_table_lock);
        s.event_callback = nullptr;
        s.frame_callback = nullptr;
        s.user_data = nullptr;
        s.reserved = false;
        last = --c->channel_count == 0;
        if (last && c->table_index >= 0 && g_table[c->table_index] == c)
            g_table[c->table_index].reset();
    }
    if (last) teardown(c);
}

namespace {

// What differs between the video and the audio stream of a camera.
struct SharedStream {
    int CameraConnection::*users;
    std::atomic<bool> ChannelSlot::*flag;
    uint16_t start_request;
    uint16_t stop_request;
    int32_t event;
};
constexpr SharedStream kVideo{&CameraConnection::video_users, &ChannelSlot::video_on,
                              MOIP_VIDEO_START_REQ, MOIP_VIDEO_STOP, MOIP_EV_VIDEO};
constexpr SharedStream kAudio{&CameraConnection::audio_users, &ChannelSlot::audio_on,
                              MOIP_AUDIO_START_REQ, MOIP_AUDIO_STOP, MOIP_EV_AUDIO};

// The first channel that wants the stream asks the camera; later ones share it at once.
void start_shared(int32_t handle, const SharedStream &stream) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return;
    WakeOnExit wake{*c};  // the media loop and delivery threads see the change
    ChannelSlot &s = c->channels[slot];
    int &users = (*c).*stream.users;
    std::lock_guard g(c->stream_lock);
    if ((s.*stream.flag).load()) return;
    s.*stream.flag = true;
    if (users > 0) {
        ++users;
        post_int_one(c, slot, stream.event, 0);
        return;
    }
    users = 1;
    uint8_t one = 1;
    if (!send_on_command(*c, stream.start_request, &one, 1)) {
        users = 0;
        post_int_one(c, slot, stream.event, -1);
    }
}

// The last channel that lets go of the stream stops it at the camera.
void stop_shared(int32_t handle, const SharedStream &stream) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return;
    WakeOnExit wake{*c};  // the media loop and delivery threads see the change
    ChannelSlot &s = c->channels[slot];
    int &users = (*c).*stream.users;
    {
        std::lock_guard g(c->stream_lock);
        if (!(s.*stream.flag).load()) return;
        if (users > 0 && --users == 0) send_on_command(*c, stream.stop_request, nullptr, 0);
    }
    if (t_delivery_slot == &s) {
        s.*stream.flag = false;  // called from this channel's own frame callback: the lock is held
        return;
    }
    std::lock_guard l(s.lock);
    s.*stream.flag = false;
}

}  // namespace

void start_video(int32_t handle) {
    start_shared(handle, kVideo);
}
void stop_video(int32_t handle) {
    stop_shared(handle, kVideo);
}
void start_audio(int32_t handle) {
    start_shared(handle, kAudio);
}
void stop_audio(int32_t handle) {
    stop_shared(handle, kAudio);
}

void start_talk(int32_t handle) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return;
    WakeOnExit wake{*c};  // the media loop and delivery threads see the change
    ChannelSlot &s = c->channels[slot];
    std::lock_guard g(c->stream_lock);
    if (s.talk_on.load()) return;
    if (c->talk_active) {
        // Another channel talks already: it keeps the camera's speaker.
        post_int_one(c, slot, MOIP_EV_TALK, -2);
        return;
    }
    c->talk_active = true;
    s.talk_on = true;
    uint8_t three = 3;
    if (!send_on_command(*c, MOIP_TALK_START_REQ, &three, 1)) {
        c->talk_active = false;
        post_int_one(c, slot, MOIP_EV_TALK, -1);
    }
}

void stop_talk(int32_t handle) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return;
    WakeOnExit wake{*c};  // the media loop and delivery threads see the change
    ChannelSlot &s = c->channels[slot];
    std::lock_guard g(c->stream_lock);
    if (!s.talk_on.load()) return;
    if (c->talk_active) {
        send_on_command(*c, MOIP_TALK_STOP, nullptr, 0);
        c->talk_active = false;
    }
    s.talk_on = false;
}

bool send_command(int32_t handle, uint16_t command, const void *payload, uint32_t length) {
    int slot = 0;
    ConnectionPtr c = lookup_logged_in(handle, slot);
    if (!c) return false;
    return send_on_command(*c, command, payload, length);
}

bool send_talk_data(int32_t handle, const uint8_t *record, uint32_t length) {
    int slot = 0;
    ConnectionPtr c = lookup(handle, slot);
    if (!c) return false;
    return send_on_media(*c, MOIP_TALK_DATA, record, length);
}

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
