/*
 * Uploads a camera image as an HTTP multipart POST and reports how it ended. upload_image checks
 * the account, opens and checks the file and connects. It then hands the socket to upload_file,
 * whose non-blocking poll loop sends the request head, the part head, the file in chunks and the
 * closing boundary while collecting any answer. judge_answer maps the camera's reply to an
 * outcome, and outcome_message gives each outcome its English message key.
 */
#include "upload.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "net/socket.h"
#include "search/message.h"

namespace lenfind {

namespace {

constexpr char kBoundary[] = "----ipcamera";
constexpr size_t kAnswerLimit = 1023;
constexpr size_t kChunk = 1024;

enum class Drain { open, closed, failed };

// Reads whatever waits without blocking, keeping at most the answer limit.
Drain drain(int fd, std::string &answer) {
    char buf[1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            // Once the answer holds 1023 bytes, room is 0: further bytes are still read and
            // discarded, so the socket is emptied while the kept answer stops growing.
            const size_t room = kAnswerLimit - std::min(answer.size(), kAnswerLimit);
            answer.append(buf, std::min(static_cast<size_t>(n), room));
            continue;
        }
        if (n == 0) return Drain::closed;
        if (errno == EINTR) continue;
        // EAGAIN means nothing more is waiting and the connection is still open.
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? Drain::open : Drain::failed;
    }
}

}  // namespace

std::string outcome_message(const UploadResult &r, ImageKind kind) {
    switch (r.outcome) {
        case UploadOutcome::ok:
            return "Upgrading... Don't shutdown the power of the camera before it has been "
                   "searched again !";
        case UploadOutcome::bad_account:
            return "Incorrect user or password !";
        case UploadOutcome::file_error:
            return "Cannot open the file !";
        case UploadOutcome::bad_image:
            return kind == ImageKind::firmware ? "Error file of System Firmware !"
                                               : "Error file of Web UI !";
        case UploadOutcome::socket_error:
            return "Socket Error !";
        case UploadOutcome::connect_failed:
            return "Cannot connect the camera !";
        case UploadOutcome::timeout:
            return "Time out !";
        case UploadOutcome::refused:
            return "Refused by the camera !";
        case UploadOutcome::unknown_echo:
            return "Unknown echo !";
        case UploadOutcome::camera_text:
            // The camera's own body text becomes the message as it is.
            return r.text;
    }
    return "Unknown echo !";
}

std::optional<std::string> encode_account(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // A control byte rejects the whole account instead of being encoded.
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> upload_path(ImageKind kind, std::string_view user,
                                       std::string_view password) {
    // Cutting comes before encoding, so the 12-byte limit applies to the raw bytes, and the
    // encoded text can be up to three times longer.
    auto u = encode_account(camvoro::search::cut_utf8(user, camvoro::search::kAccountMax));
    auto p = encode_account(camvoro::search::cut_utf8(password, camvoro::search::kAccountMax));
    // An empty user fails; an empty password is allowed and gives "&pwd=".
    if (!u || !p || u->empty()) return std::nullopt;
    return std::string(kind == ImageKind::firmware ? "/upgrade_firmware.cgi"
                                                   : "/upgrade_htmls.cgi") +
           "?user=" + *u + "&pwd=" + *p;
}

UploadRequest upload_request(const std::string &path, uint64_t file_size) {
    UploadRequest r;
    r.part_head = std::string("--") + kBoundary +
                  "\r\nContent-Disposition: form-data; name=\"file\"; "
                  "filename=\"upgrade.bin\"\r\nContent-Type: application/x-macbinary\r\n\r\n";
    r.closing = std::string("\r\n--") + kBoundary + "--\r\n";
    // Content-Length covers the part head, the file and the closing, but not the request head.
    r.content_length = r.part_head.size() + file_size + r.closing.size();
    r.head = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(r.content_length) +
             "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary + "\r\n\r\n";
    return r;
}

UploadResult judge_answer(std::string_view answer) {
    // A camera that closes without a word counts as a refusal.
    if (answer.empty()) return {UploadOutcome::refused, {}};
    const size_t eol = answer.find("\r\n");
    // With no CRLF in the answer, npos makes the first line the whole answer.
    const std::string_view first = answer.substr(0, eol);
    if (first == "HTTP/1.1 401 Unauthorized") return {UploadOutcome::bad_account, {}};
    if (first == "HTTP/1.1 200 OK") {
        const size_t blank = answer.find("\r\n\r\n");
        if (blank != std::string_view::npos) {
            const std::string_view body = answer.substr(blank + 4);
            // Only the exact body "ok.\n" means success. Any other body after a 200 status is
            // passed on as the camera's text, and a 200 with no blank line is an unknown echo.
            if (body == "ok.\n") return {UploadOutcome::ok, {}};
            return {UploadOutcome::camera_text, std::string(body)};
        }
    }
    return {UploadOutcome::unknown_echo, {}};
}

UploadResult upload_file(int fd, std::FILE *file, uint64_t file_size, const std::string &path,
                         const std::function<void(int)> &progress, int timeout_ms) {
    const UploadRequest request = upload_request(path, file_size);
    const uint64_t total = request.total();
    uint64_t sent = 0;
    int stage = 0;  // 0 head, 1 part head and file, 2 closing
    std::string pending = request.head;
    size_t pending_at = 0;
    uint64_t file_left = file_size;
    bool sending = true;
    std::string answer;
    // The file position is rewound because is_image has read from the file; a null file is
    // accepted only for an empty upload.
    if ((!file && file_size > 0) || (file && ::fseeko(file, 0, SEEK_SET) != 0))
        return {UploadOutcome::file_error, {}};

    for (;;) {
        // POLLOUT is asked for only while something remains to send, so once the closing is out
        // the loop waits for the answer alone.
        pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        // The timeout applies to each wait, not to the whole upload.
        const int r = ::poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return {UploadOutcome::socket_error, {}};
        if (r == 0) return {UploadOutcome::timeout, {}};
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            // Read first: an answer that came before a failing send is the camera's word.
            const Drain d = drain(fd, answer);
            // A close during sending ends the upload at once and judges whatever answer has
            // arrived.
            if (d == Drain::closed) return judge_answer(answer);
            if (d == Drain::failed)
                return answer.empty() ? UploadResult{UploadOutcome::socket_error, {}}
                                      : judge_answer(answer);
            if (!(p.revents & POLLOUT)) continue;
        }
        if (!sending || !(p.revents & POLLOUT)) continue;
        if (pending_at == pending.size()) {
            // Advance: head, then the part head and the file in chunks, then the closing.
            pending.clear();
            pending_at = 0;
            if (stage == 0) {
                pending = request.part_head;
                stage = 1;
            } else if (stage == 1 && file_left > 0) {
                const size_t want = file_left < kChunk ? static_cast<size_t>(file_left) : kChunk;
                pending.resize(want);
                if (std::fread(pending.data(), 1, want, file) != want)
                    return {UploadOutcome::file_error, {}};  // the file shrank
                file_left -= want;
            } else if (stage == 1) {
                pending = request.closing;
                stage = 2;
            } else {
                sending = false;  // everything is out: wait for the answer only
                continue;
            }
        }
        // MSG_NOSIGNAL makes a closed connection come back as an error instead of raising SIGPIPE.
        // A partial send leaves pending_at mid-buffer, and the rest goes out on the next writable
        // wait.
        const ssize_t n = ::send(fd, pending.data() + pending_at, pending.size() - pending_at,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            drain(fd, answer);  // an answer that came before the failure is judged
            if (!answer.empty()) return judge_answer(answer);
            return {UploadOutcome::socket_error, {}};
        }
        pending_at += static_cast<size_t>(n);
        sent += static_cast<uint64_t>(n);
        // The percentage is of request.total() and can reach 100 while the answer is still
        // awaited.
        if (progress) progress(static_cast<int>(sent * 100 / total));
    }
}

UploadResult upload_image(ImageKind kind, const UploadTarget &target, const std::string &file_path,
                          const std::function<void(int)> &progress, int timeout_ms) {
    auto path = upload_path(kind, target.user, target.password);
    // The account is checked before the file is opened, so a bad account never touches the file.
    if (!path) return {UploadOutcome::bad_account, {}};
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(file_path.c_str(), "rb"),
                                                          &std::fclose);
    if (!file) return {UploadOutcome::file_error, {}};
    struct stat st {};
    // Directories, devices and pipes fail here as file errors.
    if (::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return {UploadOutcome::file_error, {}};
    const auto size = static_cast<uint64_t>(st.st_size);
    // The signature check runs before any connection, so a wrong file never reaches the camera.
    if (!is_image(kind, file.get(), size)) return {UploadOutcome::bad_image, {}};
    camvoro::net::Socket socket = camvoro::net::tcp_socket();
    if (!socket.valid()) return {UploadOutcome::socket_error, {}};
    sockaddr_in to{};
    if (!camvoro::net::resolve_ipv4(target.address, target.port, to) ||
        !camvoro::net::connect_with_timeout(socket.fd(), to, timeout_ms))
        return {UploadOutcome::connect_failed, {}};
    return upload_file(socket.fd(), file.get(), size, *path, progress, timeout_ms);
}

}  // namespace lenfind
