// Inside the session layer: the shared connection record of one camera, its channel slots and its
// frame ring. Not part of the module's interface.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "protocol/session.h"
#include "protocol/wake.h"

namespace camvoro::protocol::detail {

// An event waiting for its channel's event thread: the code and a copy of its data.
struct QueuedEvent {
    int32_t code = 0;
    size_t size = 0;
    std::array<uint8_t, 16> data{};
};

struct ChannelSlot {
    // guarded by the table lock: a slot stays reserved until close_channel has finished with it
    bool reserved = false;
    std::atomic<bool> in_use{false};  // set under post_lock; the delivery thread runs while set
    std::atomic<bool> video_on{false};
    std::atomic<bool> audio_on{false};
    std::atomic<bool> talk_on{false};
    std::atomic<bool> newest_video_only{false};
    // Counts since the slot was opened.
    std::atomic<uint64_t> video_delivered{0};
    std::atomic<uint64_t> audio_delivered{0};
    std::atomic<uint64_t> video_skipped{0};
    std::atomic<uint64_t> frames_overrun{0};
    std::atomic<uint64_t> events_dropped{0};
    // immutable while the slot is in use
    EventCallback event_callback = nullptr;
    FrameCallback frame_callback = nullptr;
    void *user_data = nullptr;
    std::thread delivery;
    // held by the delivery thread around each delivery, and by stop_video / stop_audio while they
    // clear the flag: once those return, no frame of that kind reaches the channel any more
    std::mutex lock;
    // guarded by CameraConnection::post_lock
    std::deque<QueuedEvent> events;  // posted, not yet delivered
    bool draining = false;           // an event thread of this slot runs
};

// A record's bytes. A delivery thread holds a reference while its channel's callback runs, so the
// media loop never writes into a buffer that is being read; it takes a fresh one instead.
using FrameBytes = std::shared_ptr<std::vector<uint8_t>>;

struct RingSlot {
    std::mutex lock;  // held by the media loop while it swaps the buffer in, by readers taking it
    // guarded by lock
    int32_t kind = 0;
    uint64_t sequence = 0;  // number of the frame this slot holds (frames written before it)
    FrameBytes data;
};

// How a worker thread tells that it has finished: set by the thread as its last step.
struct WorkerEnd {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;  // guarded by lock
};

// A thread of the connection that can be waited for with a time limit.
struct Worker {
    std::thread thread;
    std::shared_ptr<WorkerEnd> end;  // shared with the thread, which may outlive the worker
};

struct CameraConnection {
    CameraConnection();
    ~CameraConnection();
    CameraConnection(const CameraConnection &) = delete;
    CameraConnection &operator=(const CameraConnection &) = delete;

    std::array<ChannelSlot, kChannelsPerCamera> channels;
    int channel_count = 0;  // guarded by the table lock

    // immutable after open_channel
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    int table_index = -1;

    std::atomic<bool> logged_in{false};  // first login done; kept through reconnects
    std::atomic<int> link_state{0};      // 0 normal, 1 logging in again, 2 reconnecting
    std::atomic<bool> running{false};    // the receive loop runs while set

    // Sockets are shared so that a thread using one keeps its descriptor alive while another
    // thread replaces it; a replaced socket is shut down at once and closed with its last user.
    std::mutex socket_lock;
    std::shared_ptr<net::Socket> command_socket;  // guarded by socket_lock
    std::shared_ptr<net::Socket> media_socket;    // guarded by socket_lock
    std::mutex command_send_lock;                 // one packet at a time on the command socket
    std::mutex media_send_lock;                   // one packet at a time on the media socket

    // Frame ring: written by the media loop only.
    std::array<RingSlot, kRingSize> ring;
    std::atomic<uint64_t> frames_written{0};  // write index = % 100, lap = / 100
    // Number of the newest video frame written, plus one (0: none yet). Written by the media
    // loop before frames_written.
    std::atomic<uint64_t> newest_video{0};
    // Frame buffers the media loop has made so far: the ring's, and one more for each buffer a
    // delivery thread still held when the ring came round to it.
    std::atomic<uint64_t> frame_buffers{0};
    // Waits of the media loop and the delivery threads. Whoever changes what they wait for (a
    // frame written, a stream started or stopped, a channel closing, the link state, teardown)
    // wakes them after the change.
    WakeCounter ring_wake;   // delivery threads
    WakeCounter media_wake;  // the media loop

    std::mutex stream_lock;
    // guarded by stream_lock
    int video_users = 0;
    int audio_users = 0;
    bool talk_active = false;

    std::mutex post_lock;  // event posting against slots being opened and closed
    std::condition_variable post_cv;

    std::mutex worker_lock;  // guards the four workers against concurrent restarts
    Worker receive_loop;
    Worker media_loop;
    Worker connect_thread;
    Worker reconnect_thread;

    int stop_fd = -1;  // eventfd, readable once teardown has begun
    std::atomic<bool> stopping{false};
};

using ConnectionPtr = std::shared_ptr<CameraConnection>;

constexpr int kConnectTimeoutMs = 5000;

// The channel slot whose frame callback the current thread is running, if any.
extern thread_local const ChannelSlot *t_delivery_slot;
// The slot whose event callback the current thread is running, so that a channel can close
// itself from inside its own event without waiting for itself.
extern thread_local const ChannelSlot *t_event_slot;

// Connection table.
// The connection of a reserved slot, or null.
ConnectionPtr lookup(int32_t handle, int &slot);
// The connection of a reserved slot whose camera is logged in, or null: stream and command
// operations do nothing before the first login.
ConnectionPtr lookup_logged_in(int32_t handle, int &slot);

// Wakes the media loop and the delivery threads after a change of what they wait for.
void wake_waiters(CameraConnection &c);

// Sleeps up to ms, or less when teardown begins; returns false when stopping.
bool pause(CameraConnection &c, int ms);
// Waits up to ms for fd to become readable (or teardown): 1 readable, 0 not, -1 stopping.
int wait_readable(CameraConnection &c, int fd, int ms);
// Connects a new socket to the camera within timeout_ms; empty on failure.
std::shared_ptr<net::Socket> connect_camera(CameraConnection &c, int timeout_ms);

std::shared_ptr<net::Socket> get_command_socket(CameraConnection &c);
std::shared_ptr<net::Socket> get_media_socket(CameraConnection &c);
void close_media_socket(CameraConnection &c);

bool send_on_command(CameraConnection &c, uint16_t command, const void *payload, uint32_t length);
bool send_on_media(CameraConnection &c, uint16_t command, const void *payload, uint32_t length);

// Event posting: every event runs on its own short thread.
void post_all(const ConnectionPtr &c, int32_t event, const void *data, size_t size);
void post_int_all(const ConnectionPtr &c, int32_t event, int32_t value);
enum class StreamKind { video, audio, talk };
void post_int_stream(const ConnectionPtr &c, StreamKind kind, int32_t event, int32_t value);
void post_int_one(const ConnectionPtr &c, int slot, int32_t event, int32_t value);

// Connect and reconnect threads, and the receive loop of the command connection.
void connect_thread(ConnectionPtr c);
void reconnect_thread(ConnectionPtr c);
void start_reconnect(const ConnectionPtr &c);
void receive_loop(ConnectionPtr c);
// Acts on one message of the command connection (an answer or a notification): payload holds
// length bytes, at most kCommandBufferSize.
void handle_message(const ConnectionPtr &c, uint16_t command, const uint8_t *payload,
                    uint32_t length);
// Ends the camera's session: stops its threads and closes its connections.
void teardown(const ConnectionPtr &c);

// Stream sharing.
bool stream_wanted(CameraConnection &c);
// Asks the camera again for every stream its channels had, after a login on a rebuilt link.
void restart_streams(const ConnectionPtr &c);

// Media channel.
void present_media_id(const ConnectionPtr &c, uint32_t media_id);
void media_loop(ConnectionPtr c);
void delivery_thread(ConnectionPtr c, int slot);

// Workers.
void start_worker(const ConnectionPtr &c, Worker &w, void (*body)(ConnectionPtr));
// Waits up to a second for the worker's thread to end and joins it; a thread that does not end
// in time, or the calling thread itself, is let go.
void join_worker(Worker &w);

}  // namespace camvoro::protocol::detail
