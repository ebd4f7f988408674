// Inside of Camera: one thread per camera runs an epoll loop over the listener and every
// connection (non-blocking, bounded output queues) and paces video and audio.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adpcm_tone.h"
#include "camsim.h"
#include "http_message.h"
#include "net/socket.h"
#include "param_store.h"
#include "test_picture.h"

namespace camvoro::camsim {

using Clock = std::chrono::steady_clock;

// A queued outgoing message: head bytes, optionally followed by a shared JPEG.
struct OutMsg {
    std::vector<uint8_t> head;
    Jpeg body;
    size_t sent = 0;
    Clock::time_point not_before{};  // a stalled answer or the second half of a split header
    size_t pause_at = 0;             // split header: stop after this many bytes (0: no split)
    std::chrono::milliseconds pause{0};
    bool alarm = false;  // an alarm notification: counted once it is written whole

    size_t size() const { return head.size() + (body ? body->size() : 0); }
};

enum class Channel { unknown, command, media, http };

// An HTTP connection carries one request; the camera ends its side after the answer.
struct HttpConn {
    std::string raw;       // the request as read so far, head then body
    size_t head_size = 0;  // 0 until the blank line is in; then the head with the blank line
    HttpHead head;
    UploadFaults faults;  // as they stood when the head of an upload arrived
    bool done = false;    // answered, refused or stalled: later bytes are dropped
};

struct Conn {
    net::Socket sock;
    Channel channel = Channel::unknown;
    std::string peer;
    bool dead = false;
    bool want_write = false;  // EPOLLOUT registered
    std::vector<uint8_t> in;
    size_t in_used = 0;  // bytes of in already handled
    std::deque<OutMsg> out;
    size_t out_bytes = 0;
    std::vector<uint8_t> garbage;  // written before the next message
    // Command channel.
    bool login_ok = false;
    bool verified = false;
    uint32_t video_id = 0;  // 0: stream not started
    uint32_t audio_id = 0;
    uint32_t talk_id = 0;
    // Media channel: ids presented with MOIP_MEDIA_LOGIN.
    std::set<uint32_t> media_ids;
    HttpConn http;
    bool close_when_flushed = false;  // an answered HTTP request: our side ends once it is out
};

// What a CGI answers.
struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
};

enum class StreamKind { video, audio, talk };

struct Grant {
    int owner_fd;  // the command connection that started the stream
    StreamKind kind;
};

struct Camera::Impl {
    explicit Impl(Options o);

    // ---- called from any thread --------------------------------------------------------
    void post(std::function<void()> task);
    // Runs task on the loop thread and returns when it has run, so that a fault or a
    // notification is in place before the caller's next step.
    void run_on_loop(std::function<void()> task);
    void log(const std::string &line);

    // ---- the loop thread -----------------------------------------------------------------
    void run();
    void accept_all();
    void on_readable(Conn &c);
    void handle_command(Conn &c, uint16_t command, const uint8_t *payload, uint32_t length,
                        const uint8_t *header);
    void handle_media(Conn &c, uint16_t command, const uint8_t *payload, uint32_t length,
                      const uint8_t *header);
    void answer_start(Conn &c, uint16_t command, StreamKind kind);
    void stop_stream(Conn &c, StreamKind kind);
    void enqueue(Conn &c, OutMsg msg);
    void send_command(Conn &c, uint16_t command, const uint8_t *payload, uint32_t length,
                      bool answer, bool alarm = false);
    void flush(Conn &c);
    void update_events(Conn &c);
    void close_conn(Conn &c);
    void sweep();
    void drop_all();
    bool media_wants(const Conn &c, StreamKind kind) const;
    void tick_video(Clock::time_point now);
    void tick_audio();
    void refresh_frames();
    void broadcast_image_changed(uint8_t param, uint8_t value, bool answer);
    bool apply_image_set(uint8_t param, uint8_t value);
    ImageState image_state_copy() const;
    // HTTP side (camera_http.cpp).
    void on_http(Conn &c, const uint8_t *data, size_t size);
    void http_request_complete(Conn &c);
    void http_answer_and_close(Conn &c, int status, std::string_view body = {},
                               std::string_view content_type = "text/plain");
    void keep_http_record(const Conn &c, int status);
    HttpAnswer upload_cgi(const Conn &c, const Account &account);
    // The settings CGIs (camera_cgi.cpp).
    HttpAnswer get_cgi(const Conn &c, const Account &account);
    HttpAnswer set_cgi(const Conn &c, const Account &account);
    HttpAnswer log_cgi(const Conn &c, const Account &account);
    HttpAnswer wifi_scan_cgi(const Conn &c, const Account &account);
    HttpAnswer wifi_result_cgi(const Conn &c, const Account &account);
    HttpAnswer test_cgi(const Conn &c, const Account &account);
    HttpAnswer reboot_cgi(const Conn &c, const Account &account);
    HttpAnswer backup_cgi(const Conn &c, const Account &account);
    HttpAnswer restore_cgi(const Conn &c, const Account &account);
    void send_faulty_answer(Conn &c, HttpFault fault, const HttpAnswer &answer);
    void camera_log(const std::string &line);  // guarded by lock (the caller holds it)
    int64_t camera_time_locked() const;
    void record(const char *channel, uint16_t command, const uint8_t *header,
                const uint8_t *payload, uint32_t length);

    const Options options;
    const uint32_t first_media_id;

    // Descriptors, set by start() before the thread runs and closed by stop() after it ended.
    net::Socket listener;
    net::Socket epoll;
    net::Socket wake;  // eventfd
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<uint16_t> bound_port{0};

    // Counters read from any thread.
    std::atomic<int> command_conns{0};
    std::atomic<int> media_conns{0};
    std::atomic<uint32_t> frames_sent{0};
    std::atomic<uint32_t> audio_sent{0};
    std::atomic<uint32_t> frames_dropped{0};
    std::atomic<uint32_t> alarms_written{0};
    std::atomic<uint32_t> links_dropped{0};

    mutable std::mutex lock;
    // Settings, guarded by lock.
    uint16_t login_result = 0;
    int verify_result = -1;
    uint16_t video_result = 0;
    uint16_t audio_result = 0;
    uint16_t talk_result = 0;
    std::chrono::milliseconds stall{0};
    int fps;
    uint32_t colour;
    std::chrono::milliseconds drop_period{0};
    bool drop_period_changed = false;
    uint32_t audio_fault_length = 0;
    int audio_fault_count = 0;
    UploadFaults upload_faults;
    HttpFault http_fault = HttpFault::none;
    // The HTTP side's settings, guarded by lock.
    ParamStore params;
    int64_t clock_offset = 0;  // camera clock minus the system clock, in seconds
    std::vector<AccessPoint> access_points{{"00:1A:2B:3C:4D:5E", "office", 0, 4},
                                           {"00:1A:2B:3C:4D:5F", "guest", 0, 0}};
    int mail_test_result = 0;
    int ftp_test_result = 0;
    int reboots = 0;
    std::deque<std::string> camera_log_lines;  // what get_log.cgi reports, oldest first
    std::function<void(const std::string &)> log_sink;
    std::vector<std::function<void()>> tasks;
    // Observations, guarded by lock.
    int logins = 0;
    int verifies = 0;
    int keepalives = 0;
    int media_login_count = 0;
    std::map<uint16_t, int> command_counts;
    std::deque<Packet> packets;
    std::deque<std::vector<uint8_t>> talk;
    ImageState image;
    std::vector<uint8_t> ptz;
    std::deque<HttpRecord> http_records;
    size_t http_record_bytes = 0;  // raw bytes of http_records
    std::deque<Upload> accepted_uploads;

    // State of the loop thread only.
    std::map<int, Conn> conns;         // by descriptor
    std::map<uint32_t, Grant> grants;  // media id -> stream
    uint32_t next_media_id;
    std::vector<uint8_t> pending_command_garbage;  // for the next command connection
    std::vector<uint8_t> pending_media_garbage;    // for the next media connection
    std::vector<Jpeg> frames;
    int frames_width = 0;
    int frames_height = 0;
    bool frames_solid = false;
    uint32_t frames_colour = 0;
    uint8_t frames_flip = 0;
    ToneSource tone;
    int current_fps = 0;
    Clock::time_point next_video{};
    Clock::time_point next_audio{};
    Clock::time_point next_drop = Clock::time_point::max();
};

// Bounds on what a peer can make us hold.
constexpr size_t kMaxCommandPayload = 4096;
constexpr size_t kMaxMediaPayload = 65536;
constexpr size_t kMediaBacklog = 256 * 1024;      // video/audio dropped above this
constexpr size_t kMediaSendBuffer = 512 * 1024;   // SO_SNDBUF of media connections
constexpr size_t kCommandBacklog = 1024 * 1024;   // a client that reads no answers is closed
constexpr size_t kMaxPacketsKept = 20000;         // oldest received packets forgotten first
constexpr size_t kMaxTalkKept = 5000;             // oldest talk records forgotten first
constexpr size_t kMaxHttpKept = 64;               // oldest HTTP requests forgotten first,
constexpr size_t kMaxHttpKeptBytes = 128u << 20;  // also beyond this many raw bytes
constexpr size_t kMaxUploadsKept = 4;
constexpr size_t kMaxCameraLogLines = 200;

// Command id of send_oversize_command: one no client knows.
constexpr uint16_t kOversizeCommand = 200;

}  // namespace camvoro::camsim
