/*
 * Simulates a camera on loopback. start opens a listening socket, an epoll set and an eventfd,
 * then runs Impl::run on its own thread. Other threads steer it in two ways: setters change fields
 * under the shared lock for the loop to read, while actions that touch connections go through
 * run_on_loop, which queues a closure and wakes the loop through the eventfd. Counters and
 * recorded packets are read back under the lock or from atomics. stop clears running, posts an
 * empty task to wake the loop, joins the thread and closes the descriptors.
 */
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <random>
#include <thread>

#include "camera_impl.h"
#include "protocol/packet.h"

namespace camvoro::camsim {

namespace {

// Gives ids in 1000..50999, so each camera's media ids start from a different place.
uint32_t random_first_media_id() {
    std::random_device rd;
    return 1000 + rd() % 50000;
}

}  // namespace

// fps is at least 1 even when the options give 0 or less; next_media_id starts at the random first
// id.
Camera::Impl::Impl(Options o)
    : options(std::move(o)),
      first_media_id(random_first_media_id()),
      fps(std::max(options.fps, 1)),
      colour(options.colour),
      next_media_id(first_media_id) {
    // Widths up to 320 get code 8 and larger ones code 32; jpeg_frames maps 8 to 320x240 and 32 to
    // 640x480.
    image.resolution = options.width <= 320 ? 8 : 32;
}

// The task is queued under the lock and the wake write happens outside it. Before start, wake is
// not valid, so the task just waits in the queue for the loop. The write's result is ignored,
// since a non-zero eventfd counter is all epoll needs to report it readable.
void Camera::Impl::post(std::function<void()> task) {
    {
        std::lock_guard g(lock);
        tasks.push_back(std::move(task));
    }
    if (wake.valid()) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake.fd(), &one, sizeof one);
    }
}

// Before start the task is queued and the call returns at once; on the loop's own thread it runs
// inline, because a posted task would not run until this call returned; from any other thread the
// call blocks until the loop has run it.
void Camera::Impl::run_on_loop(std::function<void()> task) {
    if (!running.load()) {
        post(std::move(task));  // runs once the camera starts
        return;
    }
    if (std::this_thread::get_id() == thread.get_id()) {
        task();
        return;
    }
    // The promise is shared with the task so it stays alive if the loop runs the task after this
    // call has stopped waiting.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    post([task = std::move(task), done] {
        task();
        done->set_value();
    });
    // A camera stopping meanwhile may never run it.
    while (finished.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (!running.load()) return;
}

// The sink is copied under the lock and called after the lock is released, so the sink runs with
// the lock free.
void Camera::Impl::log(const std::string &line) {
    std::function<void(const std::string &)> sink;
    {
        std::lock_guard g(lock);
        sink = log_sink;
    }
    if (sink) sink(line);
}

Camera::Camera(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stopping first means no queued task runs after Impl is gone.
Camera::~Camera() {
    stop();
}

// Returns false if already running, if the test pictures cannot be made, or if a descriptor cannot
// be opened; each failure closes what had been opened so far.
bool Camera::start(uint16_t port) {
    Impl &m = *impl_;
    if (m.running.load()) return false;
    // The picture is made before the first client can ask for it.
    if (!m.options.solid_colour && test_picture_cycle(m.options.width, m.options.height).empty())
        return false;
    // The listener is made non-blocking so an accept in the loop cannot block when the pending
    // connection has already gone.
    m.listener = net::listen_loopback(port, 64);
    if (!m.listener.valid() || !net::set_nonblocking(m.listener.fd(), true)) {
        m.listener.close();
        return false;
    }
    m.epoll = net::Socket(::epoll_create1(EPOLL_CLOEXEC));
    m.wake = net::Socket(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m.epoll.valid() || !m.wake.valid()) {
        m.listener.close();
        m.epoll.close();
        m.wake.close();
        return false;
    }
    // Both the listener and the eventfd are watched for input; data.fd tells the loop which one
    // fired.
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m.listener.fd();
    ::epoll_ctl(m.epoll.fd(), EPOLL_CTL_ADD, m.listener.fd(), &ev);
    ev.data.fd = m.wake.fd();
    ::epoll_ctl(m.epoll.fd(), EPOLL_CTL_ADD, m.wake.fd(), &ev);
    // The port is read back from the socket, so port() reports the actual port even when the
    // request was 0.
    m.bound_port = net::local_port(m.listener.fd());
    // running is set before the thread starts, so run_on_loop from other threads waits for its
    // task from here on.
    m.running = true;
    m.thread = std::thread([&m] { m.run(); });
    return true;
}

uint16_t Camera::port() const {
    return impl_->bound_port.load();
}

// Without a joinable thread (never started, or already stopped) nothing is done. The empty task
// wakes epoll so the loop sees running is false.
void Camera::stop() {
    Impl &m = *impl_;
    if (!m.thread.joinable()) return;
    m.running = false;
    m.post([] {});
    m.thread.join();
    m.listener.close();
    m.epoll.close();
    m.wake.close();
}

void Camera::set_login_result(uint16_t code) {
    std::lock_guard g(impl_->lock);
    impl_->login_result = code;
}

void Camera::set_verify_result(int code) {
    std::lock_guard g(impl_->lock);
    impl_->verify_result = code;
}

void Camera::set_video_result(uint16_t code) {
    std::lock_guard g(impl_->lock);
    impl_->video_result = code;
}

void Camera::set_audio_result(uint16_t code) {
    std::lock_guard g(impl_->lock);
    impl_->audio_result = code;
}

void Camera::set_talk_result(uint16_t code) {
    std::lock_guard g(impl_->lock);
    impl_->talk_result = code;
}

void Camera::set_stall(std::chrono::milliseconds delay) {
    std::lock_guard g(impl_->lock);
    impl_->stall = delay;
}

// Zero or negative rates are ignored and the previous rate stays.
void Camera::set_fps(int fps) {
    if (fps <= 0) return;
    std::lock_guard g(impl_->lock);
    impl_->fps = fps;
}

// Only the low 24 bits are kept.
void Camera::set_colour(uint32_t rgb) {
    std::lock_guard g(impl_->lock);
    impl_->colour = rgb & 0xffffff;
}

void Camera::set_log(std::function<void(const std::string &)> log) {
    std::lock_guard g(impl_->lock);
    impl_->log_sink = std::move(log);
}

void Camera::drop_link() {
    Impl &m = *impl_;
    m.run_on_loop([&m] { m.drop_all(); });
}

// The period and the changed flag are set under the lock, and the eventfd is written directly, not
// through post, so the loop wakes and sees the flag.
void Camera::drop_every(std::chrono::milliseconds period) {
    std::lock_guard g(impl_->lock);
    impl_->drop_period = period;
    impl_->drop_period_changed = true;
    if (impl_->wake.valid()) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(impl_->wake.fd(), &one, sizeof one);
    }
}

// The bytes are added to every live media connection; when there is none they wait in
// pending_media_garbage.
void Camera::inject_media_garbage(std::vector<uint8_t> bytes) {
    Impl &m = *impl_;
    m.run_on_loop([&m, bytes = std::move(bytes)] {
        bool any = false;
        for (auto &[fd, c] : m.conns) {
            if (c.channel != Channel::media || c.dead) continue;
            c.garbage.insert(c.garbage.end(), bytes.begin(), bytes.end());
            any = true;
        }
        if (!any)
            m.pending_media_garbage.insert(m.pending_media_garbage.end(), bytes.begin(),
                                           bytes.end());
    });
}

// Command garbage goes to every live connection that is not on the media channel, and to
// pending_command_garbage when there is none.
void Camera::inject_command_garbage(std::vector<uint8_t> bytes) {
    Impl &m = *impl_;
    m.run_on_loop([&m, bytes = std::move(bytes)] {
        bool any = false;
        for (auto &[fd, c] : m.conns) {
            if (c.channel == Channel::media || c.dead) continue;
            c.garbage.insert(c.garbage.end(), bytes.begin(), bytes.end());
            any = true;
        }
        if (!any)
            m.pending_command_garbage.insert(m.pending_command_garbage.end(), bytes.begin(),
                                             bytes.end());
    });
}

// pause_at is capped at kHeaderSize - 1 so the split point always lies inside the header; the
// brightness is read under the lock because other threads change the image state.
void Camera::send_split_header(size_t first_part, std::chrono::milliseconds pause) {
    Impl &m = *impl_;
    m.run_on_loop([&m, first_part, pause] {
        uint8_t payload[protocol::kImageChangedSize];
        {
            std::lock_guard g(m.lock);
            payload[0] = 1;
            payload[1] = m.image.brightness;
        }
        for (auto &[fd, c] : m.conns) {
            if (c.channel != Channel::command || c.dead) continue;
            OutMsg msg;
            msg.head.resize(protocol::kHeaderSize + sizeof payload);
            protocol::encode_header(msg.head.data(), protocol::kMagicCommand,
                                    protocol::MOIP_IMAGE_CHANGED, sizeof payload);
            std::copy(payload, payload + sizeof payload, msg.head.begin() + protocol::kHeaderSize);
            msg.pause_at = std::min(first_part, protocol::kHeaderSize - 1);
            msg.pause = pause;
            m.enqueue(c, std::move(msg));
        }
    });
}

// The payload is filled with i * 7 + 1 truncated to a byte, e.g. 1, 8, 15, and is as long as
// asked.
void Camera::send_oversize_command(uint32_t payload_size) {
    Impl &m = *impl_;
    m.run_on_loop([&m, payload_size] {
        for (auto &[fd, c] : m.conns) {
            if (c.channel != Channel::command || c.dead) continue;
            OutMsg msg;
            msg.head.resize(protocol::kHeaderSize + payload_size);
            protocol::encode_header(msg.head.data(), protocol::kMagicCommand, kOversizeCommand,
                                    payload_size);
            for (uint32_t i = 0; i < payload_size; ++i)
                msg.head[protocol::kHeaderSize + i] = static_cast<uint8_t>(i * 7 + 1);
            m.enqueue(c, std::move(msg));
        }
    });
}

// The payload is left all zero, since resize value-initialises the new bytes.
void Camera::send_media_command(uint16_t command, uint32_t payload_size) {
    Impl &m = *impl_;
    m.run_on_loop([&m, command, payload_size] {
        for (auto &[fd, c] : m.conns) {
            if (c.channel != Channel::media || c.dead) continue;
            OutMsg msg;
            msg.head.resize(protocol::kHeaderSize + payload_size);
            protocol::encode_header(msg.head.data(), protocol::kMagicMedia, command, payload_size);
            m.enqueue(c, std::move(msg));
        }
    });
}

void Camera::set_audio_length_fault(uint32_t data_length, int count) {
    std::lock_guard g(impl_->lock);
    impl_->audio_fault_length = data_length;
    impl_->audio_fault_count = count;
}

void Camera::set_upload_faults(UploadFaults faults) {
    std::lock_guard g(impl_->lock);
    impl_->upload_faults = std::move(faults);
}

// Only verified, live command connections get the alarm; the first payload byte is kind and the
// rest are zero.
void Camera::send_alarm(uint8_t kind) {
    Impl &m = *impl_;
    m.run_on_loop([&m, kind] {
        uint8_t payload[protocol::kAlarmSize] = {kind};
        for (auto &[fd, c] : m.conns)
            if (c.channel == Channel::command && c.verified && !c.dead)
                m.send_command(c, protocol::MOIP_ALARM_NOTIFY, payload, sizeof payload, false,
                               true);
    });
}

// The setting is applied before the broadcast, so image_state already shows the new value when
// clients are told.
void Camera::send_image_changed(uint8_t param, uint8_t value) {
    Impl &m = *impl_;
    m.run_on_loop([&m, param, value] {
        m.apply_image_set(param, value);
        m.broadcast_image_changed(param, value, false);
    });
}

int Camera::login_count() const {
    std::lock_guard g(impl_->lock);
    return impl_->logins;
}

int Camera::verify_count() const {
    std::lock_guard g(impl_->lock);
    return impl_->verifies;
}

int Camera::keepalive_count() const {
    std::lock_guard g(impl_->lock);
    return impl_->keepalives;
}

int Camera::command_count(uint16_t command) const {
    std::lock_guard g(impl_->lock);
    auto it = impl_->command_counts.find(command);
    return it == impl_->command_counts.end() ? 0 : it->second;
}

// Copied under the lock, so the caller gets a snapshot the loop cannot change underneath it.
std::vector<Packet> Camera::received() const {
    std::lock_guard g(impl_->lock);
    return {impl_->packets.begin(), impl_->packets.end()};
}

void Camera::clear_received() {
    std::lock_guard g(impl_->lock);
    impl_->packets.clear();
}

// Connection counts are atomics and are read without the lock.
int Camera::command_connections() const {
    return impl_->command_conns.load();
}
int Camera::media_connections() const {
    return impl_->media_conns.load();
}

int Camera::media_logins() const {
    std::lock_guard g(impl_->lock);
    return impl_->media_login_count;
}

uint32_t Camera::frames_sent() const {
    return impl_->frames_sent.load();
}
uint32_t Camera::audio_sent() const {
    return impl_->audio_sent.load();
}
uint32_t Camera::alarms_written() const {
    return impl_->alarms_written.load();
}

uint32_t Camera::links_dropped() const {
    return impl_->links_dropped.load();
}

uint32_t Camera::frames_dropped() const {
    return impl_->frames_dropped.load();
}

std::vector<std::vector<uint8_t>> Camera::talk_records() const {
    std::lock_guard g(impl_->lock);
    return {impl_->talk.begin(), impl_->talk.end()};
}

ImageState Camera::image_state() const {
    std::lock_guard g(impl_->lock);
    return impl_->image;
}

std::vector<uint8_t> Camera::ptz_commands() const {
    std::lock_guard g(impl_->lock);
    return impl_->ptz;
}

std::vector<HttpRecord> Camera::http_requests() const {
    std::lock_guard g(impl_->lock);
    return {impl_->http_records.begin(), impl_->http_records.end()};
}

void Camera::set_http_fault(HttpFault fault) {
    std::lock_guard g(impl_->lock);
    impl_->http_fault = fault;
}

std::optional<std::string> Camera::http_param(const std::string &name) const {
    std::lock_guard g(impl_->lock);
    return impl_->params.get(name);
}

bool Camera::set_http_param(const std::string &name, const std::string &value) {
    std::lock_guard g(impl_->lock);
    return impl_->params.set(name, value);
}

int64_t Camera::camera_time() const {
    std::lock_guard g(impl_->lock);
    return impl_->camera_time_locked();
}

void Camera::set_access_points(std::vector<AccessPoint> points) {
    std::lock_guard g(impl_->lock);
    impl_->access_points = std::move(points);
}

void Camera::set_test_results(int mail, int ftp) {
    std::lock_guard g(impl_->lock);
    impl_->mail_test_result = mail;
    impl_->ftp_test_result = ftp;
}

int Camera::reboot_count() const {
    std::lock_guard g(impl_->lock);
    return impl_->reboots;
}

std::vector<Upload> Camera::uploads() const {
    std::lock_guard g(impl_->lock);
    return {impl_->accepted_uploads.begin(), impl_->accepted_uploads.end()};
}

// Options are read without the lock; resolution, colour and flip are read under it, and the
// pictures are built after it is released. Codes other than 8 and 32 keep the size from the
// options; empty Jpeg entries are left out of the result.
std::vector<std::vector<uint8_t>> Camera::jpeg_frames() const {
    int width = impl_->options.width;
    int height = impl_->options.height;
    bool solid = impl_->options.solid_colour;
    uint32_t rgb;
    uint8_t flip;
    {
        std::lock_guard g(impl_->lock);
        if (impl_->image.resolution == 8) {
            width = 320;
            height = 240;
        } else if (impl_->image.resolution == 32) {
            width = 640;
            height = 480;
        }
        rgb = impl_->colour;
        flip = impl_->image.flip;
    }
    std::vector<Jpeg> frames;
    if (solid)
        frames.push_back(solid_colour_frame(width, height, rgb, impl_->options.corner_mark, flip));
    else
        frames = test_picture_cycle(width, height, flip);
    std::vector<std::vector<uint8_t>> out;
    for (const auto &f : frames)
        if (f) out.push_back(*f);
    return out;
}

// Polls every 5 ms; at the deadline pred is checked once more, so a condition that turns true
// right at the deadline still counts.
bool Camera::wait_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() >= deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace camvoro::camsim
