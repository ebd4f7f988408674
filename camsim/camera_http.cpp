// The camera's HTTP side on its own port, beside the command and media channels: one request per
// connection, its head read across as many receives as it takes, its body of exactly
// Content-Length bytes, routed by CGI path, answered, and the camera's side of the connection
// ended. The routing table is where further CGIs join.
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "camera_impl.h"

namespace camvoro::camsim {

namespace {

using Handler = HttpAnswer (Camera::Impl::*)(const Conn &, const Account &);

struct Route {
    // Compared with the parsed path, which does not include the query.
    const char *path;
    // True for the two upload routes. Those take their faults from upload_faults, not from
    // http_fault.
    bool upload;  // answers follow the upload faults
    // Called through a member pointer on the Impl that received the request.
    Handler handler;
};

using I = Camera::Impl;
// The three get paths and all the set paths share one handler each. Those handlers tell the
// requests apart by path.
const Route kRoutes[] = {
    {"/upgrade_firmware.cgi", true, &I::upload_cgi},
    {"/upgrade_htmls.cgi", true, &I::upload_cgi},
    {"/get_params.cgi", false, &I::get_cgi},
    {"/get_status.cgi", false, &I::get_cgi},
    {"/get_misc.cgi", false, &I::get_cgi},
    {"/get_log.cgi", false, &I::log_cgi},
    {"/set_network.cgi", false, &I::set_cgi},
    {"/set_wifi.cgi", false, &I::set_cgi},
    {"/set_users.cgi", false, &I::set_cgi},
    {"/set_alias.cgi", false, &I::set_cgi},
    {"/set_datetime.cgi", false, &I::set_cgi},
    {"/set_pppoe.cgi", false, &I::set_cgi},
    {"/set_upnp.cgi", false, &I::set_cgi},
    {"/set_ddns.cgi", false, &I::set_cgi},
    {"/set_mail.cgi", false, &I::set_cgi},
    {"/set_msn.cgi", false, &I::set_cgi},
    {"/set_ftp.cgi", false, &I::set_cgi},
    {"/set_misc.cgi", false, &I::set_cgi},
    {"/set_alarm.cgi", false, &I::set_cgi},
    {"/wifi_scan.cgi", false, &I::wifi_scan_cgi},
    {"/get_wifi_scan_result.cgi", false, &I::wifi_result_cgi},
    {"/test_mail.cgi", false, &I::test_cgi},
    {"/test_ftp.cgi", false, &I::test_cgi},
    {"/reboot.cgi", false, &I::reboot_cgi},
    {"/restore_factory.cgi", false, &I::reboot_cgi},
    {"/backup_params.cgi", false, &I::backup_cgi},
    {"/restore_params.cgi", false, &I::restore_cgi},
};

const Route *find_route(std::string_view path) {
    // Linear search with an exact comparison. The first match wins, and the paths are distinct.
    for (const Route &r : kRoutes)
        if (path == r.path) return &r;
    return nullptr;
}

// The next close sends a reset instead of an orderly end: a camera that dies mid-upload.
void reset_on_close(int fd) {
    // Linger on with a zero timeout makes the close abort the connection with a reset.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

}  // namespace

// Called for each received piece. It fills h.raw with the head and then exactly Content-Length
// body bytes. Bytes past the body are not kept, since a connection carries one request.
void Camera::Impl::on_http(Conn &c, const uint8_t *data, size_t size) {
    HttpConn &h = c.http;
    if (h.done) return;  // answered, refused or stalled: later bytes are dropped
    const char *bytes = reinterpret_cast<const char *>(data);
    size_t used = 0;
    if (h.head_size == 0) {
        // While the head is incomplete the buffer holds at most the limit and one byte more.
        const size_t from = h.raw.size() >= 3 ? h.raw.size() - 3 : 0;
        // Keeps h.raw at no more than kHttpHeadLimit+1 bytes, so an over-long head is detected
        // without buffering it all.
        const size_t take = std::min(size, kHttpHeadLimit + 1 - h.raw.size());
        h.raw.append(bytes, take);
        const size_t blank = h.raw.find("\r\n\r\n", from);
        // A blank line that ends past the limit also counts as too long. In that case h.raw
        // already exceeds the limit, so it is refused.
        if (blank == std::string::npos || blank + 4 > kHttpHeadLimit) {
            if (h.raw.size() > kHttpHeadLimit) {
                log("refusing " + c.peer + ": HTTP head over " + std::to_string(kHttpHeadLimit) +
                    " bytes");
                http_answer_and_close(c, 431);
            }
            return;
        }
        h.head_size = blank + 4;
        // The number of this piece's bytes that belong to the head. For example, h.raw holds 100
        // bytes, 60 arrive, and the blank line sits at 146. Then head_size is 150 and used is 50,
        // and the 10 body bytes are trimmed here and appended again below.
        used = take - (h.raw.size() - h.head_size);  // the rest of this piece is body
        h.raw.resize(h.head_size);
        // The final "\r\n" is left out, so the parser sees the header lines each ending in CRLF.
        auto head = parse_head(std::string_view(h.raw).substr(0, h.head_size - 2));
        if (!head) {
            log("refusing " + c.peer + ": malformed HTTP head");
            http_answer_and_close(c, 400);
            return;
        }
        h.head = std::move(*head);
        // Checked before any body is stored, so an oversized upload is refused from its head
        // alone.
        if (h.head.content_length > kHttpBodyLimit) {
            log("refusing " + c.peer + ": Content-Length " + std::to_string(h.head.content_length) +
                " over the limit");
            http_answer_and_close(c, 413);
            return;
        }
        const Route *route = find_route(h.head.path);
        if (route && route->upload) {
            std::lock_guard g(lock);
            // Copied per connection under lock, so a later change to upload_faults does not affect
            // a request already in progress.
            h.faults = upload_faults;
        }
    }

    uint64_t body = h.raw.size() - h.head_size;
    uint64_t want = h.head.content_length - body;
    const bool cut = h.faults.fault == UploadFault::close_early;
    // For close_early, the body kept is capped at early_close_after bytes. For example, with
    // Content-Length 1000 and early_close_after 300, a 500-byte piece keeps 300 bytes and triggers
    // the reset.
    if (cut && h.faults.early_close_after >= body)
        want = std::min(want, h.faults.early_close_after - body);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(size - used, want));
    h.raw.append(bytes + used, take);
    body += take;
    // If early_close_after is at least Content-Length, the reset comes as soon as the body is
    // complete, in place of any answer.
    if (cut && body >= std::min(h.faults.early_close_after, h.head.content_length)) {
        h.done = true;
        // Status 0 records a request that got no answer.
        keep_http_record(c, 0);
        log(h.head.method + " " + h.head.path + " from " + c.peer + ": reset after " +
            std::to_string(body) + " body bytes");
        reset_on_close(c.sock.fd());
        close_conn(c);
        return;
    }
    if (body == h.head.content_length) http_request_complete(c);
}

void Camera::Impl::http_request_complete(Conn &c) {
    HttpConn &h = c.http;
    h.done = true;
    const Route *route = find_route(h.head.path);
    if (!route) {
        http_answer_and_close(c, 404, "404 Not Found\n");
        return;
    }
    HttpFault fault = HttpFault::none;
    // http_fault applies only to non-upload routes.
    if (!route->upload) {
        std::lock_guard g(lock);
        fault = http_fault;
    }
    // A stall sends nothing and leaves the connection open. done drops whatever arrives later.
    if (fault == HttpFault::stall) {
        keep_http_record(c, 0);
        log(h.head.method + " " + h.head.path + " from " + c.peer + ": no answer (stall)");
        return;
    }
    const UploadFaults &faults = h.faults;
    if (faults.fault == UploadFault::stall) {
        keep_http_record(c, 0);
        log(h.head.method + " " + h.head.path + " from " + c.peer + ": no answer (stall)");
        return;
    }
    if (faults.fault == UploadFault::no_answer) {
        keep_http_record(c, 0);
        log(h.head.method + " " + h.head.path + " from " + c.peer + ": closed without an answer");
        ::shutdown(c.sock.fd(), SHUT_WR);
        return;
    }
    // Credentials are checked only after the body is complete and after the stall and no-answer
    // faults. A missing or unknown account gets 401 before any handler runs.
    const auto account = request_account(h.head);
    const bool known =
        account &&
        std::any_of(options.accounts.begin(), options.accounts.end(), [&](const auto &a) {
            return a.user == account->user && a.password == account->password;
        });
    if (!known) {
        http_answer_and_close(c, 401);
        return;
    }
    const HttpAnswer answer = (this->*route->handler)(c, *account);
    // The handler has already run, so a faulty answer still carries its effects, for example a
    // changed store.
    if (fault != HttpFault::none) {
        send_faulty_answer(c, fault, answer);
        return;
    }
    http_answer_and_close(c, answer.status, answer.body, answer.content_type);
}

// Sends one answer and marks the connection to close once the queue is flushed.
void Camera::Impl::http_answer_and_close(Conn &c, int status, std::string_view body,
                                         std::string_view content_type) {
    c.http.done = true;
    keep_http_record(c, status);
    const HttpHead &head = c.http.head;
    // The method is empty when the head was never parsed, as in the 431 and 400 refusals.
    log((head.method.empty() ? std::string("HTTP request") : head.method + " " + head.path) +
        " from " + c.peer + " answered " + std::to_string(status));
    const std::string text = http_answer(status, body, content_type);
    OutMsg msg;
    msg.head.assign(text.begin(), text.end());
    c.close_when_flushed = true;
    enqueue(c, std::move(msg));
}

// Keeps a copy of the raw request and its outcome, bounded by count and by total bytes.
void Camera::Impl::keep_http_record(const Conn &c, int status) {
    HttpRecord r;
    r.raw = c.http.raw;
    r.method = c.http.head.method;
    r.path = c.http.head.path;
    r.query = c.http.head.query;
    r.status = status;
    std::lock_guard g(lock);
    http_record_bytes += r.raw.size();
    http_records.push_back(std::move(r));
    while (http_records.size() > kMaxHttpKept ||
           (http_records.size() > 1 && http_record_bytes > kMaxHttpKeptBytes)) {
        http_record_bytes -= http_records.front().raw.size();
        http_records.pop_front();
    }
}

HttpAnswer Camera::Impl::upload_cgi(const Conn &c, const Account &account) {
    const HttpHead &head = c.http.head;
    if (head.method != "POST") return {405, "405 Method Not Allowed\n"};
    const auto type = head.header("Content-Type");
    const auto file =
        type ? multipart_file(*type, std::string_view(c.http.raw).substr(c.http.head_size))
             : std::nullopt;
    if (!file) return {400, "400 Bad Request\n"};
    const bool firmware = head.path == "/upgrade_firmware.cgi";
    const std::string what = std::string(firmware ? "firmware" : "web UI") + " upload of " +
                             std::to_string(file->size()) + " bytes from " + c.peer;
    // With wrong_text the file is parsed but not stored, and the configured text goes back with
    // status 200.
    if (c.http.faults.fault == UploadFault::wrong_text) {
        // A camera that fails the upload says so in its own words.
        log(what + " refused with \"" + c.http.faults.text + "\"");
        return {200, c.http.faults.text};
    }
    log(what + " taken");
    std::lock_guard g(lock);
    accepted_uploads.push_back(Upload{head.path, account.user, std::string(*file)});
    // One upload is added per call, so dropping one keeps the list at kMaxUploadsKept.
    if (accepted_uploads.size() > kMaxUploadsKept) accepted_uploads.pop_front();
    return {200, "ok.\n"};
}

}  // namespace camvoro::camsim
