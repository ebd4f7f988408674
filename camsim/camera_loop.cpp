// The camera's thread: connections, answers, and the paced video and audio streams.
#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "camera_impl.h"
#include "protocol/packet.h"

namespace camvoro::camsim {

namespace {

// Gives the word used in log lines for each stream kind; "?" is returned only for a value outside
// the enum.
const char *stream_name(StreamKind kind) {
    switch (kind) {
        case StreamKind::video:
            return "video";
        case StreamKind::audio:
            return "audio";
        case StreamKind::talk:
            return "talk";
    }
    return "?";
}

// Formats the peer of an IPv4 socket as "a.b.c.d:port" for log lines, or "?" when getpeername
// fails.
std::string peer_name(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) return "?";
    char ip[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// A NUL-padded text field of at most size bytes.
std::string field_text(const uint8_t *p, size_t size) {
    // Stops at the first NUL or after size bytes, whichever comes first, so a field filled to its
    // full size still ends within its bounds.
    size_t n = 0;
    while (n < size && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char *>(p), n);
}

// Turns a deadline into an epoll_wait timeout in milliseconds: -1 (wait without limit) for
// time_point::max(), 0 when already due, and otherwise rounded up and capped at one minute. For
// example, 2300 µs left gives (2300 + 999) / 1000 = 3 ms, so the loop does not wake just before
// the deadline and spin.
int ms_until(Clock::time_point when, Clock::time_point now) {
    if (when == Clock::time_point::max()) return -1;
    if (when <= now) return 0;
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
    return static_cast<int>(std::min<long long>((us + 999) / 1000, 60000));
}

}  // namespace

// Each turn runs the posted tasks, the periodic link drop, and the video and audio ticks. It then
// flushes held-back answers, removes dead connections, and waits on epoll until the earliest
// deadline. Connections are only marked dead during a turn and are removed by sweep() afterwards.
void Camera::Impl::run() {
    epoll_event events[64];
    while (running.load()) {
        std::vector<std::function<void()>> todo;
        int want_fps;
        {
            // Tasks are swapped out under the lock and run after it is released, so a task may
            // take the lock or post further tasks without deadlocking; tasks posted meanwhile wait
            // for the next turn.
            std::lock_guard g(lock);
            todo.swap(tasks);
            want_fps = fps;
            // A changed drop period restarts the countdown from now; a period of zero or less
            // disables dropping by pushing next_drop to time_point::max().
            if (drop_period_changed) {
                drop_period_changed = false;
                next_drop =
                    drop_period.count() > 0 ? Clock::now() + drop_period : Clock::time_point::max();
            }
        }
        for (auto &task : todo) task();

        auto now = Clock::now();
        // drop_all() only marks connections dead, and the sweep() later in this turn removes them;
        // the period is read again because a task may have changed it.
        if (now >= next_drop) {
            drop_all();
            std::chrono::milliseconds period;
            {
                std::lock_guard g(lock);
                period = drop_period;
            }
            next_drop = period.count() > 0 ? now + period : Clock::time_point::max();
        }

        bool video_wanted = false;
        bool audio_wanted = false;
        // Streams are produced only while at least one live media connection holds a grant of that
        // kind, so without viewers no frames are counted or made.
        for (const auto &[fd, c] : conns) {
            if (c.channel != Channel::media || c.dead) continue;
            video_wanted = video_wanted || media_wants(c, StreamKind::video);
            audio_wanted = audio_wanted || media_wants(c, StreamKind::audio);
        }
        // The frame interval follows the fps setting, for example 25 fps gives 40 ms between
        // frames; audio always goes out in 40 ms blocks.
        const auto video_period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / want_fps));
        const auto audio_period = std::chrono::milliseconds(40);
        // After an fps change the next frame is due at once, so a lower rate does not leave the
        // old, later deadline in place.
        if (want_fps != current_fps) {
            current_fps = want_fps;
            next_video = now;
        }
        if (video_wanted && now >= next_video) {
            tick_video(now);
            // A late loop skips ticks instead of sending a burst.
            next_video = std::max(next_video + video_period, now);
        }
        if (audio_wanted && now >= next_audio) {
            tick_audio();
            next_audio = std::max(next_audio + audio_period, now);
        }

        // Answers held back by a stall or a split header go out when their time comes.
        auto wake_at = Clock::time_point::max();
        // The epoll timeout must cover every timer and every held-back answer, or a stalled answer
        // or a frame would wait until unrelated traffic arrives.
        if (video_wanted) wake_at = std::min(wake_at, next_video);
        if (audio_wanted) wake_at = std::min(wake_at, next_audio);
        wake_at = std::min(wake_at, next_drop);
        // Connections already waiting for EPOLLOUT are skipped, because epoll will report them
        // when they can take more data; a front message whose not_before is still in the future
        // stops flush() and sets the wake time.
        for (auto &[fd, c] : conns) {
            if (c.dead || c.out.empty() || c.want_write) continue;
            flush(c);
            if (!c.dead && !c.out.empty() && !c.want_write)
                wake_at = std::min(wake_at, c.out.front().not_before);
        }
        // Removes connections marked dead by the ticks or flushes above, so epoll_wait never
        // reports a descriptor that has already been erased from conns.
        sweep();

        int n = ::epoll_wait(epoll.fd(), events, 64, ms_until(wake_at, Clock::now()));
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener.fd()) {
                accept_all();
                continue;
            }
            // The eventfd only exists to interrupt epoll_wait for post(); reading it resets its
            // counter so that it does not keep firing.
            if (fd == wake.fd()) {
                uint64_t count;
                [[maybe_unused]] auto r = ::read(wake.fd(), &count, sizeof count);
                continue;
            }
            auto it = conns.find(fd);
            // A connection closed earlier in the same batch of events is skipped; its descriptor
            // may still appear because removal waits for sweep().
            if (it == conns.end() || it->second.dead) continue;
            if (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) on_readable(it->second);
            // EPOLLOUT is handled after the read, and only if the read did not kill the
            // connection.
            if (!it->second.dead && (events[i].events & EPOLLOUT)) flush(it->second);
        }
        sweep();
    }
    // On shutdown every connection is marked dead and removed, which also ends the grants of every
    // command connection.
    drop_all();
    sweep();
}

// Accepts until accept4 fails, which includes the case where no connection is pending, so one
// wake-up takes in all connections that queued up.
void Camera::Impl::accept_all() {
    for (;;) {
        int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        net::set_nodelay(fd);
        epoll_event ev{};
        // New connections watch only for input; flush() adds EPOLLOUT only while a write would
        // block.
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        // If the descriptor cannot be added to epoll, it is closed at once and never enters conns.
        if (::epoll_ctl(epoll.fd(), EPOLL_CTL_ADD, fd, &ev) != 0) {
            ::close(fd);
            continue;
        }
        // A fresh Conn starts with Channel::unknown; the first four bytes the peer sends decide
        // what it is.
        Conn &c = conns[fd];
        c.sock = net::Socket(fd);
        c.peer = peer_name(fd);
    }
}

// Reads what is available, then cuts complete messages out of c.in and handles them in order.
// Partial messages stay buffered until more bytes arrive.
void Camera::Impl::on_readable(Conn &c) {
    uint8_t buf[65536];
    // Bounded per wake-up so that one busy peer cannot starve the others.
    for (int round = 0; round < 8; ++round) {
        // Eight rounds of 64 KiB cap one wake-up at 512 KiB per connection; the rest waits for the
        // next epoll report.
        long n = net::recv_some(c.sock.fd(), buf, sizeof buf);
        // A return of 0 means the peer closed; any error other than "would block" also closes the
        // connection.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            close_conn(c);
            return;
        }
        if (n < 0) break;
        c.in.insert(c.in.end(), buf, buf + n);
        // A short read means the socket is drained for now, so no further recv is tried.
        if (static_cast<size_t>(n) < sizeof buf) break;
    }
    for (;;) {
        const size_t avail = c.in.size() - c.in_used;
        const uint8_t *p = c.in.data() + c.in_used;
        // The channel is fixed once by the first four bytes: the command magic, the media magic,
        // or "GET " or "POST" for HTTP; anything else is closed.
        if (c.channel == Channel::unknown) {
            if (avail < 4) break;
            if (protocol::has_magic(p, protocol::kMagicCommand)) {
                c.channel = Channel::command;
                ++command_conns;
                // Garbage staged earlier for the next command or media connection moves to this
                // one and goes out ahead of its first outgoing message; the staging buffer is left
                // empty by the swap.
                c.garbage.swap(pending_command_garbage);
                log("command connection from " + c.peer);
            } else if (protocol::has_magic(p, protocol::kMagicMedia)) {
                c.channel = Channel::media;
                ++media_conns;
                // A camera-sized send buffer: a client that falls behind loses frames here
                // within a second instead of seconds later behind megabytes of kernel buffer.
                int size = static_cast<int>(kMediaSendBuffer);
                ::setsockopt(c.sock.fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
                c.garbage.swap(pending_media_garbage);
                log("media connection from " + c.peer);
            } else if (std::memcmp(p, "GET ", 4) == 0 || std::memcmp(p, "POST", 4) == 0) {
                c.channel = Channel::http;
            } else {
                log("closing " + c.peer + ": not a camera client");
                close_conn(c);
                return;
            }
        }
        // HTTP bytes are handed over whole and the buffer is cleared, since on_http keeps the
        // request in its own raw string.
        if (c.channel == Channel::http) {
            on_http(c, p, avail);
            c.in.clear();
            c.in_used = 0;
            return;
        }
        // Every later message must start with the same magic as the first, so a stray byte on the
        // stream ends the connection.
        if (avail < protocol::kHeaderSize) break;
        const bool command = c.channel == Channel::command;
        if (!protocol::has_magic(p, command ? protocol::kMagicCommand : protocol::kMagicMedia)) {
            log("closing " + c.peer + ": damaged message");
            close_conn(c);
            return;
        }
        const protocol::PacketHeader h = protocol::decode_header(p);
        // The length is checked before waiting for the payload, so a peer cannot make the buffer
        // grow beyond one header plus 4 KiB (command) or 64 KiB (media).
        if (h.length > (command ? kMaxCommandPayload : kMaxMediaPayload)) {
            log("closing " + c.peer + ": payload of " + std::to_string(h.length) + " bytes");
            close_conn(c);
            return;
        }
        // An incomplete payload stays in c.in untouched, and parsing resumes from in_used when
        // more data arrives.
        if (avail < protocol::kHeaderSize + h.length) break;
        if (command)
            handle_command(c, h.command, p + protocol::kHeaderSize, h.length, p);
        else
            handle_media(c, h.command, p + protocol::kHeaderSize, h.length, p);
        c.in_used += protocol::kHeaderSize + h.length;
        // A handler may close the connection, for example when send_command finds the backlog too
        // large; nothing more is parsed then.
        if (c.dead) return;
    }
    // A fully consumed buffer is reset. A partly consumed one is compacted only after more than 64
    // KiB has been handled, so the erase does not run for every small message.
    if (c.in_used == c.in.size()) {
        c.in.clear();
        c.in_used = 0;
    } else if (c.in_used > 65536) {
        c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(c.in_used));
        c.in_used = 0;
    }
}

// Keeps a copy of every received message, header and payload, under the lock, dropping the oldest
// once more than kMaxPacketsKept are held.
void Camera::Impl::record(const char *channel, uint16_t command, const uint8_t *header,
                          const uint8_t *payload, uint32_t length) {
    std::lock_guard g(lock);
    Packet pkt;
    pkt.channel = channel;
    pkt.command = command;
    pkt.header.assign(header, header + protocol::kHeaderSize);
    pkt.payload.assign(payload, payload + length);
    packets.push_back(std::move(pkt));
    if (packets.size() > kMaxPacketsKept) packets.pop_front();
    if (channel[3] == 'O') ++command_counts[command];
}

// Every command is recorded before it is handled, including unknown ids, which are recorded and
// otherwise ignored.
void Camera::Impl::handle_command(Conn &c, uint16_t command, const uint8_t *payload,
                                  uint32_t length, const uint8_t *header) {
    record(protocol::kMagicCommand, command, header, payload, length);
    switch (command) {
        // The answer code comes from the login_result setting, with no check of the payload;
        // login_ok follows the code sent.
        case protocol::MOIP_LOGIN_REQ: {
            uint16_t code;
            {
                std::lock_guard g(lock);
                ++logins;
                code = login_result;
            }
            c.login_ok = code == 0;
            uint8_t answer[2];
            protocol::put_u16(answer, code);
            send_command(c, protocol::MOIP_LOGIN_RESP, answer, sizeof answer, true);
            log("login from " + c.peer + " answered " + std::to_string(code));
            break;
        }
        // The user and password are read only from a payload of at least kVerifyPayload bytes; a
        // shorter payload leaves both empty.
        case protocol::MOIP_VERIFY_REQ: {
            std::string user;
            std::string password;
            if (length >= protocol::kVerifyPayload) {
                user = field_text(payload, protocol::kCredentialField);
                password =
                    field_text(payload + protocol::kCredentialField, protocol::kCredentialField);
            }
            int code;
            {
                std::lock_guard g(lock);
                ++verifies;
                code = verify_result;
            }
            // A negative verify_result means the credentials are really checked. The first account
            // whose shortened user name matches decides: 0 if the password also matches, 5 if not.
            // No matching user, or a short payload, gives 1. A non-negative setting is sent as it
            // stands.
            if (code < 0) {
                // The client sends at most 12 characters of each.
                code = 1;
                for (const auto &a : options.accounts) {
                    if (a.user.substr(0, protocol::kCredentialField - 1) != user) continue;
                    code = a.password.substr(0, protocol::kCredentialField - 1) == password ? 0 : 5;
                    break;
                }
                if (length < protocol::kVerifyPayload) code = 1;
            }
            c.verified = code == 0;
            uint8_t answer[2];
            protocol::put_u16(answer, static_cast<uint16_t>(code));
            send_command(c, protocol::MOIP_VERIFY_RESP, answer, sizeof answer, true);
            log("verify of '" + user + "' from " + c.peer + " answered " + std::to_string(code));
            break;
        }
        case protocol::MOIP_VIDEO_START_REQ:
            answer_start(c, protocol::MOIP_VIDEO_START_RESP, StreamKind::video);
            break;
        case protocol::MOIP_AUDIO_START_REQ:
            answer_start(c, protocol::MOIP_AUDIO_START_RESP, StreamKind::audio);
            break;
        case protocol::MOIP_TALK_START_REQ:
            answer_start(c, protocol::MOIP_TALK_START_RESP, StreamKind::talk);
            break;
        case protocol::MOIP_VIDEO_STOP:
            stop_stream(c, StreamKind::video);
            break;
        case protocol::MOIP_AUDIO_STOP:
            stop_stream(c, StreamKind::audio);
            break;
        case protocol::MOIP_TALK_STOP:
            stop_stream(c, StreamKind::talk);
            break;
        // Only the first payload byte of each PTZ request is kept; an empty payload is ignored.
        case protocol::MOIP_PTZ_REQ:
            if (length >= 1) {
                std::lock_guard g(lock);
                ptz.push_back(payload[0]);
            }
            break;
        case protocol::MOIP_IMAGE_PARAMS_REQ: {
            // Byte 4 and any bytes after byte 5 of the answer stay zero.
            uint8_t answer[protocol::kImageParamsSize] = {};
            {
                std::lock_guard g(lock);
                answer[0] = image.resolution;
                answer[1] = image.brightness;
                answer[2] = image.contrast;
                answer[3] = image.mode;
                answer[5] = image.flip;
            }
            send_command(c, protocol::MOIP_IMAGE_PARAMS_RESP, answer, sizeof answer, true);
            break;
        }
        case protocol::MOIP_IMAGE_SET_REQ: {
            // A request with fewer than two payload bytes gets no answer.
            if (length < 2) break;
            const uint8_t param = payload[0];
            // An accepted value is announced to every verified command connection, the asker
            // included, as an answer, so the stall setting delays those messages too.
            if (apply_image_set(param, payload[1])) {
                broadcast_image_changed(param, payload[1], true);
                break;
            }
            // A value out of range leaves the setting; the asker is told the one that stands.
            ImageState s = image_state_copy();
            uint8_t current;
            switch (param) {
                case 0:
                    current = s.resolution;
                    break;
                case 1:
                    current = s.brightness;
                    break;
                case 2:
                    current = s.contrast;
                    break;
                case 3:
                    current = s.mode;
                    break;
                case 5:
                    current = s.flip;
                    break;
                // An unknown parameter number gets no answer at all.
                default:
                    return;
            }
            uint8_t answer[protocol::kImageChangedSize] = {param, current};
            send_command(c, protocol::MOIP_IMAGE_CHANGED, answer, sizeof answer, true);
            break;
        }
        case protocol::MOIP_KEEPALIVE: {
            std::lock_guard g(lock);
            ++keepalives;
            break;
        }
        default:
            break;
    }
}

// Copies the image settings under the lock, so the caller can read them without holding it.
ImageState Camera::Impl::image_state_copy() const {
    std::lock_guard g(lock);
    return image;
}

// Accepted ranges: resolution 8 or 32, any brightness, contrast 0 to 6, mode 0 to 2, flip 0 to 3.
// Any other parameter number, 4 included, is refused and changes nothing.
bool Camera::Impl::apply_image_set(uint8_t param, uint8_t value) {
    std::lock_guard g(lock);
    switch (param) {
        case 0:
            if (value != 8 && value != 32) return false;
            image.resolution = value;
            return true;
        case 1:
            image.brightness = value;
            return true;
        case 2:
            if (value > 6) return false;
            image.contrast = value;
            return true;
        case 3:
            if (value > 2) return false;
            image.mode = value;
            return true;
        case 5:
            if (value > 3) return false;
            image.flip = value;
            return true;
        default:
            return false;
    }
}

// Only verified, live command connections are told. Through send_command a connection may be
// closed here for its backlog; it is only marked dead, so the loop over conns stays valid.
void Camera::Impl::broadcast_image_changed(uint8_t param, uint8_t value, bool answer) {
    uint8_t payload[protocol::kImageChangedSize] = {param, value};
    for (auto &[fd, c] : conns)
        if (c.channel == Channel::command && c.verified && !c.dead)
            send_command(c, protocol::MOIP_IMAGE_CHANGED, payload, sizeof payload, answer);
}

// Answers a start request with a 16-bit code and a 32-bit media id, and on success records a grant
// that media connections can later log in with.
void Camera::Impl::answer_start(Conn &c, uint16_t command, StreamKind kind) {
    uint16_t code = 0;
    {
        std::lock_guard g(lock);
        switch (kind) {
            case StreamKind::video:
                code = video_result;
                break;
            case StreamKind::audio:
                // A nonzero audio or talk result setting wins; otherwise the code is 0 when the
                // option enables the stream and 7 when it does not.
                code = audio_result != 0 ? audio_result : (options.audio ? 0 : 7);
                break;
            case StreamKind::talk:
                code = talk_result != 0 ? talk_result : (options.talk ? 0 : 7);
                break;
        }
    }
    // Streams only for a logged-in client.
    if (!c.verified) code = 8;
    // A refused start answers with media id 0.
    uint32_t id = 0;
    if (code == 0) {
        uint32_t &slot = kind == StreamKind::video   ? c.video_id
                         : kind == StreamKind::audio ? c.audio_id
                                                     : c.talk_id;
        // Repeating a start on the same connection returns the existing id instead of granting a
        // new one. For example, two video starts both answer with the same id, and only one grant
        // exists.
        if (slot == 0) {
            slot = next_media_id++;
            grants[slot] = Grant{c.sock.fd(), kind};
        }
        id = slot;
    }
    uint8_t answer[6];
    protocol::put_u16(answer, code);
    protocol::put_u32(answer + 2, id);
    send_command(c, command, answer, sizeof answer, true);
    if (code == 0)
        log(std::string(stream_name(kind)) + " start for " + c.peer + ": media id " +
            std::to_string(id));
    else
        log(std::string(stream_name(kind)) + " start for " + c.peer + " refused with " +
            std::to_string(code));
}

// Erasing the grant is enough to stop the flow, because media_wants looks every id up in grants; a
// stop with no stream started does nothing.
void Camera::Impl::stop_stream(Conn &c, StreamKind kind) {
    uint32_t &slot = kind == StreamKind::video   ? c.video_id
                     : kind == StreamKind::audio ? c.audio_id
                                                 : c.talk_id;
    if (slot == 0) return;
    grants.erase(slot);
    log(std::string(stream_name(kind)) + " stop for " + c.peer + " (media id " +
        std::to_string(slot) + ")");
    slot = 0;
}

// Media connections send only logins and talk data; any other command is recorded and ignored.
void Camera::Impl::handle_media(Conn &c, uint16_t command, const uint8_t *payload, uint32_t length,
                                const uint8_t *header) {
    record(protocol::kMagicMedia, command, header, payload, length);
    if (command == protocol::MOIP_MEDIA_LOGIN) {
        // A login shorter than four bytes carries no id and is ignored after being recorded,
        // without counting it.
        if (length < 4) return;
        const uint32_t id = protocol::get_u32(payload);
        {
            std::lock_guard g(lock);
            ++media_login_count;
        }
        // Ids of streams that ended are forgotten, so the set stays small.
        std::erase_if(c.media_ids, [this](uint32_t old) { return !grants.contains(old); });
        // An id without a grant is not kept, so that connection is served nothing until it logs in
        // with a live id; one connection may collect several ids with repeated logins.
        const bool known = grants.contains(id);
        if (known) c.media_ids.insert(id);
        log("media login from " + c.peer + " with id " + std::to_string(id) +
            (known ? "" : " (unknown, nothing served)"));
    } else if (command == protocol::MOIP_TALK_DATA) {
        // Talk data is stored only while this connection holds a live talk grant, and the oldest
        // records are dropped beyond kMaxTalkKept.
        if (!media_wants(c, StreamKind::talk)) return;
        std::lock_guard g(lock);
        talk.emplace_back(payload, payload + length);
        if (talk.size() > kMaxTalkKept) talk.pop_front();
    }
}

// True when any id this connection logged in with still has a grant of that kind; ids whose grant
// ended simply fail the lookup.
bool Camera::Impl::media_wants(const Conn &c, StreamKind kind) const {
    for (uint32_t id : c.media_ids) {
        auto it = grants.find(id);
        if (it != grants.end() && it->second.kind == kind) return true;
    }
    return false;
}

// Rebuilds the frame set only when the size, flip, or (for solid frames) colour has changed since
// the last build, so most ticks reuse the existing frames.
void Camera::Impl::refresh_frames() {
    int width = options.width;
    int height = options.height;
    // The configured size counts as resolution 8 when it is at most 320 wide, otherwise as 32.
    // Only a resolution different from that switches the size. For example, with a configured
    // width of 1280 and resolution 32 the size stays as configured; setting 8 gives 320×240.
    const int initial_resolution = options.width <= 320 ? 8 : 32;
    uint32_t rgb;
    uint8_t flip;
    {
        std::lock_guard g(lock);
        if (image.resolution != initial_resolution) {
            width = image.resolution == 8 ? 320 : 640;
            height = image.resolution == 8 ? 240 : 480;
        }
        rgb = colour;
        flip = image.flip;
    }
    const bool solid = options.solid_colour;
    if (!frames.empty() && width == frames_width && height == frames_height &&
        flip == frames_flip && (!solid || rgb == frames_colour))
        return;
    std::vector<Jpeg> made;
    if (solid) {
        if (Jpeg f = solid_colour_frame(width, height, rgb, options.corner_mark, flip))
            made.push_back(std::move(f));
    } else {
        made = test_picture_cycle(width, height, flip);
    }
    // If no frame could be made, the previous frames and their recorded size and flip are kept and
    // used again.
    if (made.empty()) return;
    frames = std::move(made);
    frames_width = width;
    frames_height = height;
    frames_colour = rgb;
    frames_flip = flip;
}

// Builds one video record and queues it on every media connection that wants video; the loop calls
// this only while one does.
void Camera::Impl::tick_video(Clock::time_point) {
    refresh_frames();
    if (frames.empty()) return;
    const uint32_t seq = frames_sent.load();
    // The sequence number modulo the number of frames picks the picture, so a multi-frame test
    // cycle repeats in order.
    const Jpeg &jpeg = frames[seq % frames.size()];
    const auto image_length = static_cast<uint32_t>(jpeg->size());
    OutMsg msg;
    // The record header holds the sequence number at 0, the wall-clock seconds at 4, a zero byte
    // at 8, and the image length at 9; the image itself goes out from the shared body without
    // being copied into head.
    msg.head.resize(protocol::kHeaderSize + protocol::kVideoRecordHeader);
    uint8_t *h = msg.head.data();
    protocol::encode_header(h, protocol::kMagicMedia, protocol::MOIP_VIDEO_DATA,
                            static_cast<uint32_t>(protocol::kVideoRecordHeader) + image_length);
    uint8_t *r = h + protocol::kHeaderSize;
    protocol::put_u32(r, seq);
    protocol::put_u32(r + 4, static_cast<uint32_t>(std::time(nullptr)));
    r[8] = 0;
    protocol::put_u32(r + 9, image_length);
    msg.body = jpeg;
    // Counted before it goes out, so that a client never sees a record the count lacks
    // (only called while some media connection wants video).
    ++frames_sent;
    // Each connection gets its own copy of msg, so each tracks its own progress; a connection with
    // at least kMediaBacklog bytes queued skips this frame, and the skip is counted in
    // frames_dropped.
    for (auto &[fd, c] : conns) {
        if (c.channel != Channel::media || c.dead || !media_wants(c, StreamKind::video)) continue;
        if (c.out_bytes >= kMediaBacklog) {
            ++frames_dropped;
            continue;
        }
        enqueue(c, msg);
    }
}

// Builds one audio block per 40 ms tick; while audio_fault_count is above zero, each block
// declares audio_fault_length in its length field instead of the normal length.
void Camera::Impl::tick_audio() {
    uint32_t data_length = protocol::kAudioDataLength;
    {
        std::lock_guard g(lock);
        if (audio_fault_count > 0) {
            --audio_fault_count;
            data_length = audio_fault_length;
        }
    }
    const uint32_t seq = audio_sent.load();
    OutMsg msg;
    msg.head.resize(protocol::kHeaderSize + protocol::kTalkRecordSize);
    uint8_t *h = msg.head.data();
    protocol::encode_header(h, protocol::kMagicMedia, protocol::MOIP_AUDIO_DATA,
                            static_cast<uint32_t>(protocol::kTalkRecordSize));
    uint8_t *r = h + protocol::kHeaderSize;
    protocol::put_u32(r, seq);
    protocol::put_u32(r + 4, 0);
    protocol::put_u32(r + 8, static_cast<uint32_t>(std::time(nullptr)));
    r[12] = 0;
    protocol::put_u32(r + 13, data_length);
    tone.next_block(r + protocol::kAudioRecordHeader);
    ++audio_sent;
    // Audio for a connection over the backlog is skipped without being counted, unlike video.
    for (auto &[fd, c] : conns) {
        if (c.channel != Channel::media || c.dead || !media_wants(c, StreamKind::audio)) continue;
        if (c.out_bytes < kMediaBacklog) enqueue(c, msg);
    }
}

// Frames a command message. If the connection already holds more than kCommandBacklog unsent
// bytes, the connection is closed instead of queueing more.
void Camera::Impl::send_command(Conn &c, uint16_t command, const uint8_t *payload, uint32_t length,
                                bool answer, bool alarm) {
    if (c.out_bytes > kCommandBacklog) {
        log("closing " + c.peer + ": it reads no answers");
        close_conn(c);
        return;
    }
    OutMsg msg;
    msg.alarm = alarm;
    msg.head.resize(protocol::kHeaderSize + length);
    protocol::encode_header(msg.head.data(), protocol::kMagicCommand, command, length);
    if (length > 0) std::memcpy(msg.head.data() + protocol::kHeaderSize, payload, length);
    // Only answers are held back by the stall setting; messages sent unasked go out as soon as the
    // queue reaches them.
    if (answer) {
        std::chrono::milliseconds delay;
        {
            std::lock_guard g(lock);
            delay = stall;
        }
        if (delay.count() > 0) msg.not_before = Clock::now() + delay;
    }
    enqueue(c, std::move(msg));
}

// Messages for a dead connection are dropped. Otherwise the message is added to the queue and sent
// at once unless the connection is waiting for EPOLLOUT.
void Camera::Impl::enqueue(Conn &c, OutMsg msg) {
    if (c.dead) return;
    // Pending garbage goes out just before the message and shares its not_before, so a stalled
    // answer holds back its garbage too.
    if (!c.garbage.empty()) {
        OutMsg junk;
        junk.head.swap(c.garbage);
        junk.not_before = msg.not_before;
        c.out_bytes += junk.size();
        c.out.push_back(std::move(junk));
    }
    c.out_bytes += msg.size();
    c.out.push_back(std::move(msg));
    if (!c.want_write) flush(c);
}

// Writes queued messages in order until the queue is empty, a message is not yet due, or the
// socket would block. It then keeps the EPOLLOUT registration in step with whether a write
// blocked.
void Camera::Impl::flush(Conn &c) {
    bool blocked = false;
    while (!c.out.empty() && !c.dead) {
        OutMsg &m = c.out.front();
        // A message that is not yet due also holds back everything queued behind it; the default
        // not_before is the clock's epoch, which never holds anything back.
        if (m.not_before > Clock::now()) break;
        const size_t total = m.size();
        // A split message is sent only up to pause_at. For example, with a 20-byte head, a
        // 1000-byte body and pause_at 7, the first send covers head bytes 0 to 6; the rest follows
        // after the pause.
        const size_t limit = m.pause_at > 0 ? m.pause_at : total;
        iovec iov[2];
        int count = 0;
        size_t pos = m.sent;
        if (pos < m.head.size()) {
            const size_t end = std::min(m.head.size(), limit);
            iov[count++] = {m.head.data() + pos, end - pos};
            pos = end;
        }
        // The body piece starts where the head ended, so after a partial write the offset into the
        // body is pos minus the head size.
        if (m.body && pos < limit) {
            const size_t off = pos - m.head.size();
            iov[count++] = {const_cast<uint8_t *>(m.body->data()) + off, limit - pos};
        }
        msghdr mh{};
        mh.msg_iov = iov;
        mh.msg_iovlen = static_cast<size_t>(count);
        const ssize_t n = ::sendmsg(c.sock.fd(), &mh, MSG_NOSIGNAL);
        if (n < 0) {
            // An interrupted send is retried at once; any error other than "would block" or EINTR
            // closes the connection.
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                blocked = true;
                break;
            }
            close_conn(c);
            return;
        }
        m.sent += static_cast<size_t>(n);
        c.out_bytes -= static_cast<size_t>(n);
        // A partial write that stops short of pause_at loops again until pause_at is reached; only
        // then does the pause start.
        if (m.pause_at > 0 && m.sent == m.pause_at) {
            // The first piece of a split header is out; the rest follows after the pause.
            m.pause_at = 0;
            m.not_before = Clock::now() + m.pause;
            continue;
        }
        // An alarm is counted only when its last byte has been written, so alarms_written shows
        // what the socket actually accepted.
        if (m.sent == total) {
            if (m.alarm) alarms_written.fetch_add(1);
            c.out.pop_front();
        }
    }
    // epoll_ctl is called only when the blocked state changes, not on every flush.
    if (blocked != c.want_write) {
        c.want_write = blocked;
        epoll_event ev{};
        ev.events = EPOLLIN | (blocked ? EPOLLOUT : 0u);
        ev.data.fd = c.sock.fd();
        ::epoll_ctl(epoll.fd(), EPOLL_CTL_MOD, c.sock.fd(), &ev);
    }
    if (c.out.empty() && c.close_when_flushed) {
        // The answer is out: the camera ends its side and drops whatever still comes until the
        // client closes, so that unread input cannot turn the close into a reset that takes the
        // answer with it.
        c.close_when_flushed = false;
        ::shutdown(c.sock.fd(), SHUT_WR);
    }
}

// Only marks the connection; sweep() removes it later, so references and iterators held by callers
// stay valid.
void Camera::Impl::close_conn(Conn &c) {
    c.dead = true;
}

// Counts one link drop per call, however many connections there are; with no connections nothing
// is counted or logged.
void Camera::Impl::drop_all() {
    if (conns.empty()) return;
    links_dropped.fetch_add(1);
    log("dropping the link: " + std::to_string(conns.size()) + " connection(s) closed");
    for (auto &[fd, c] : conns) c.dead = true;
}

// Removes each dead connection from epoll and from conns, adjusting the connection counters and
// ending the streams the connection started.
void Camera::Impl::sweep() {
    for (auto it = conns.begin(); it != conns.end();) {
        Conn &c = it->second;
        if (!c.dead) {
            ++it;
            continue;
        }
        ::epoll_ctl(epoll.fd(), EPOLL_CTL_DEL, c.sock.fd(), nullptr);
        // Closing a command connection erases its grants, so media connections using those ids are
        // no longer served. A media connection's closing leaves grants alone, and the same ids can
        // log in again on a new media connection.
        if (c.channel == Channel::command) {
            for (StreamKind k : {StreamKind::video, StreamKind::audio, StreamKind::talk})
                stop_stream(c, k);
            --command_conns;
        } else if (c.channel == Channel::media) {
            --media_conns;
        }
        log("connection from " + c.peer + " closed");
        it = conns.erase(it);
    }
}

}  // namespace camvoro::camsim
