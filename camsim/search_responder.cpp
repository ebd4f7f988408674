/*
 * Builds search and network-settings answers and runs a thread that serves them over UDP.
 * search_answer lays out a camera's identity at fixed payload offsets, and header wraps a payload
 * in a command frame, optionally masked. SearchResponder owns an Impl shared between the caller
 * and the worker thread. The camera list, the request count and the recorded settings are read and
 * written under its lock. start opens the socket and an eventfd and launches run, and stop (also
 * called by the destructor) signals the eventfd, joins the thread and closes both.
 */
#include "search_responder.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "search/udp.h"

namespace camvoro::camsim {

namespace {

// When masking, the key comes from an mt19937 with the given seed, and each byte is ORed with 1,
// so every key byte is odd. After encoding, byte 6 of the frame is set to 1 and the key overwrites
// bytes 7 to 14.
std::vector<uint8_t> header(uint16_t command, const std::vector<uint8_t> &payload,
                            const SearchFaults &faults, uint32_t seed) {
    search::CSend send;
    send.Init(command, search::MOIP_INIT_FLAG);
    std::vector<uint8_t> body = payload;
    uint8_t key[8] = {};
    if (faults.masked) {
        std::mt19937 rng(seed);
        for (auto &k : key) k = static_cast<uint8_t>(rng() | 1);  // never an all-zero key
        search::mask_payload(body.data(), body.size(), key);
    }
    send.AddNext(body.data(), body.size());
    send.EncodeCommand();
    std::vector<uint8_t> out = send.bytes();
    if (faults.masked) {
        out[6] = 1;
        std::memcpy(out.data() + 7, key, 8);
    }
    return out;
}

// Normally at most field-1 bytes are copied, so the field's last byte keeps the zero from the
// zero-filled payload. When unterminated, the text is padded or cut to the full field with its
// last character, or 'X' if it is empty. For example, "ab" in a 5-byte field becomes "abbbb" with
// no NUL.
void put_text(std::vector<uint8_t> &p, size_t at, const std::string &text, size_t field,
              bool unterminated) {
    std::string t = text;
    if (unterminated) t.resize(field, t.empty() ? 'X' : t.back());
    std::memcpy(p.data() + at, t.data(), std::min(t.size(), unterminated ? field : field - 1));
}

}  // namespace

// Addresses are copied in their stored byte order, while the HTTP port is written high byte first
// at 62 and 63. The final resize cuts the payload short or pads it with zeros to
// faults.payload_length.
std::vector<uint8_t> search_answer(const SearchIdentity &c, const SearchFaults &faults,
                                   uint32_t mask_seed) {
    std::vector<uint8_t> p(search::kSearchAnswerPayload, 0);
    put_text(p, 0, c.device_id, search::kIdField, faults.unterminated);
    put_text(p, 13, c.name, search::kNameField, faults.unterminated);
    std::memcpy(p.data() + 34, &c.ip, 4);
    std::memcpy(p.data() + 38, &c.mask, 4);
    std::memcpy(p.data() + 42, &c.gateway, 4);
    std::memcpy(p.data() + 46, &c.dns, 4);
    std::memcpy(p.data() + 54, c.sysver.data(), 4);
    std::memcpy(p.data() + 58, c.appver.data(), 4);
    p[62] = static_cast<uint8_t>(c.http_port >> 8);
    p[63] = static_cast<uint8_t>(c.http_port);
    p.resize(faults.payload_length, 0);
    return header(search::MOIP_SEARCH_RESP, p, faults, mask_seed);
}

// The result is written low byte first.
std::vector<uint8_t> setnet_answer(uint16_t result, const SearchFaults &faults) {
    const std::vector<uint8_t> p = {static_cast<uint8_t>(result),
                                    static_cast<uint8_t>(result >> 8)};
    SearchFaults plain = faults;
    return header(search::MOIP_SETNET_RESP, p, plain, 7);
}

struct SearchResponder::Impl {
    SearchFaults faults;
    search::SearchSocket socket;
    int wake = -1;
    std::thread thread;
    std::function<void(const std::string &)> log;
    uint32_t seed = 1;

    mutable std::mutex lock;
    // guarded by lock
    std::vector<SearchIdentity> cameras;
    int search_requests = 0;
    std::vector<search::NetSettings> settings;

    // Each answer goes out faults.copies times, which the constructor makes at least 1, either to
    // the asker or broadcast on faults.broadcast_port.
    void send(const std::vector<uint8_t> &message, const sockaddr_in &asker) {
        for (int i = 0; i < faults.copies; ++i) {
            if (faults.broadcast)
                socket.send_broadcast(message, faults.broadcast_port);
            else
                socket.send_to(message, asker);
        }
    }

    void say(const std::string &line) {
        if (log) log(line);
    }

    // Frames that fail the command check, or carry other commands, are dropped silently.
    void handle(const uint8_t *d, size_t n, const sockaddr_in &from) {
        search::CRecv_u reader;
        reader.Recv(d, n);
        uint16_t command = 0;
        if (!reader.CheckCommand(command, search::MOIP_INIT_FLAG)) return;
        if (command == search::MOIP_SEARCH_REQ) {
            std::vector<SearchIdentity> now;
            {
                std::lock_guard g(lock);
                ++search_requests;
                now = cameras;
            }
            say("search request from " + search::dotted_address(from.sin_addr.s_addr));
            for (const auto &c : now) send(search_answer(c, faults, seed++), from);
        } else if (command == search::MOIP_SETNET_REQ) {
            // Every parsed request is recorded, even one meant for no camera here. A matching ID
            // answers 1 on wrong credentials. On right credentials it takes the port and, unless
            // ip is zero, all four addresses. Cameras sharing the ID each get the check, and the
            // last one's result is sent.
            auto s = search::read_setnet_request(d, n);
            if (!s) return;
            int result = -1;
            {
                std::lock_guard g(lock);
                settings.push_back(*s);
                for (auto &c : cameras) {
                    if (c.device_id != s->device_id) continue;
                    result = (s->user == c.user && s->password == c.password) ? 0 : 1;
                    if (result == 0) {
                        if (s->ip != 0) {  // all zero: DHCP, the addresses stay as they are
                            c.ip = s->ip;
                            c.mask = s->mask;
                            c.gateway = s->gateway;
                            c.dns = s->dns;
                        }
                        c.http_port = s->port;
                    }
                }
            }
            if (result < 0) return;  // another camera's request
            say("network settings for " + s->device_id + (result == 0 ? " taken" : " refused"));
            send(setnet_answer(static_cast<uint16_t>(result), faults), from);
        }
    }

    // The thread exits on a poll error other than EINTR, or on any event on the eventfd. Empty or
    // failed receives are ignored.
    void run() {
        uint8_t buf[2048];
        pollfd fds[2] = {{socket.fd(), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            sockaddr_in from{};
            const long n = socket.receive(buf, sizeof buf, &from);
            if (n > 0) handle(buf, static_cast<size_t>(n), from);
        }
    }
};

SearchResponder::SearchResponder(std::vector<SearchIdentity> cameras, SearchFaults faults)
    : impl_(std::make_unique<Impl>()) {
    impl_->cameras = std::move(cameras);
    impl_->faults = faults;
    if (impl_->faults.copies < 1) impl_->faults.copies = 1;
}

SearchResponder::~SearchResponder() {
    stop();
}

// Returns false if the responder is already running or the socket fails to open. If eventfd fails,
// the socket is closed again so a later start can retry. The thread captures this, so the
// responder must outlive it, which stop's join ensures.
bool SearchResponder::start(uint16_t port, uint32_t address) {
    if (impl_->thread.joinable()) return false;
    if (!impl_->socket.open(port, address)) return false;
    impl_->wake = ::eventfd(0, EFD_CLOEXEC);
    if (impl_->wake < 0) {
        impl_->socket.close();
        return false;
    }
    impl_->thread = std::thread([this] { impl_->run(); });
    return true;
}

uint16_t SearchResponder::port() const {
    return impl_->socket.port();
}

// Writing to the eventfd wakes poll, and the join must finish before the descriptors close,
// because run still polls them. When not started, only the descriptors are closed.
void SearchResponder::stop() {
    if (impl_->thread.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] auto r = ::write(impl_->wake, &one, sizeof one);
        impl_->thread.join();
    }
    if (impl_->wake >= 0) ::close(impl_->wake);
    impl_->wake = -1;
    impl_->socket.close();
}

std::vector<SearchIdentity> SearchResponder::cameras() const {
    std::lock_guard g(impl_->lock);
    return impl_->cameras;
}

int SearchResponder::search_requests() const {
    std::lock_guard g(impl_->lock);
    return impl_->search_requests;
}

std::vector<search::NetSettings> SearchResponder::settings_requests() const {
    std::lock_guard g(impl_->lock);
    return impl_->settings;
}

void SearchResponder::set_log(std::function<void(const std::string &)> log) {
    impl_->log = std::move(log);
}

}  // namespace camvoro::camsim
