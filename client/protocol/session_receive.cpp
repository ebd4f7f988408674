// The receive loop of the command connection: reads the camera's answers and notifications, turns
// them into events, and starts a reconnect when the link fails.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "protocol/connection.h"
#include "protocol/packet.h"
#include "protocol/reader.h"

namespace camvoro::protocol::detail {

namespace {

// Consecutive read failures after which a reconnect is started.
constexpr int kMaxReceiveFailures = 6;
constexpr auto kKeepAlivePeriod = std::chrono::seconds(60);

// The answer holds a u16 result at byte 0 and a u32 media id at byte 2; a payload under 2 bytes
// gives result -1, under 6 gives media id 0. A refusal clears the camera-wide stream state, so the
// next start asks the camera again. The event reaches only channels whose flag for the stream is
// set.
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

}  // namespace

void handle_message(const ConnectionPtr &c, uint16_t command, const uint8_t *p, uint32_t len) {
    switch (command) {
        case MOIP_LOGIN_RESP: {
            // A refused login clears running, which ends receive_loop. An accepted one sends the
            // verify with the stored user and password; if that send fails, VERIFY and LOGIN both
            // report -1.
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
            // link_state 1 means the answer ends a reconnect: the streams channels still hold are
            // asked for again and the state returns to 0. Otherwise the first accepted verify sets
            // logged_in and starts the media loop.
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
            // Copied into a zero-filled buffer of fixed size: a 5-byte alarm payload becomes 9
            // bytes with the last 4 zero, and longer payloads are cut.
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
        // Other commands are ignored.
        default:
            break;
    }
}

// Each pass sends a keep-alive when due, waits for the socket to become readable and handles at
// most one message, until running is cleared or stopping is set.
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
        // While the reconnect thread rebuilds the link there is no socket to read, so the loop
        // only waits.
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
        // Example: 59.998 s left gives 5000 ms; 3 ms left gives 4, so the wait ends just after the
        // keep-alive is due.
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
                // A message too long for the buffer still shows the link is alive, so the failure
                // count is reset.
                failures = 0;
                continue;
            case ReadStatus::resync:
                continue;  // garbage dropped; the next message is read where it starts
            default:
                count_failure();
                continue;
        }
        handle_message(c, h.command, payload.data(), h.length);
        failures = 0;
    }
    // On exit the command socket is shut and dropped, so a refused login or verify leaves no
    // connection open.
    std::lock_guard g(c->socket_lock);
    if (c->command_socket) {
        ::shutdown(c->command_socket->fd(), SHUT_RDWR);
        c->command_socket.reset();
    }
}

}  // namespace camvoro::protocol::detail
