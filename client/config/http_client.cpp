// The request goes out through libcurl with every header of its own removed, so that the camera
// receives exactly the request line, the Authorization line and, for a POST, the fixed multipart
// framing. The answer's head is judged by our own reader as it arrives.
#include "http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

#include "answer_head.h"
#include "cgi_text.h"

namespace camvoro::config {

namespace {

using Clock = std::chrono::steady_clock;

// The same boundary goes into the body framing and the Content-Type header, so the two always
// match.
constexpr std::string_view kBoundary = "---------------------------7db18137110688";

// curl_global_init runs once per process, before the first multi handle is made.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equal_nocase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A host is a dotted address or a name made of letters, digits, dots and hyphens; anything else
// could steer the request (and its credentials) somewhere else.
bool usable_host(std::string_view host) {
    // A colon, '@', '/' or any blank is refused, so the port and the path always come from the
    // caller's other arguments.
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-';
    });
}

bool usable_path(std::string_view path) {
    // Space, control bytes and DEL are refused, so the target cannot break the request line or add
    // header lines.
    if (path.empty() || path.front() != '/') return false;
    return std::none_of(path.begin(), path.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

// The whole file at the size measured; nothing on any failure or above the limit.
std::optional<std::string> read_file(const char *path) {
    if (!path || !*path) return std::nullopt;
    std::FILE *f = std::fopen(path, "rb");
    if (!f) return std::nullopt;
    std::string data;
    // The size is measured by seeking to the end; a file that shrinks before the read fails, and
    // one that grows is read only to the measured size.
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && static_cast<uint64_t>(size) <= kPostFileLimit &&
         std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        data.resize(static_cast<size_t>(size));
        ok = std::fread(data.data(), 1, data.size(), f) == data.size();
    }
    std::fclose(f);
    if (!ok) return std::nullopt;
    return data;
}

}  // namespace

// Shared by the HttpRequest and the worker's lambda, so it lives until whichever of them ends
// last.
struct HttpRequest::Job {
    // Immutable once the worker runs.
    std::string url;
    std::string target;
    std::string method;
    std::string body;  // POST: the multipart body
    curl_slist *headers = nullptr;
    HttpCallback callback = nullptr;
    void *context = nullptr;
    HttpLimits limits;
    CURLM *multi = nullptr;  // woken by abandon from any thread

    // Worker thread only.
    std::string head;
    std::optional<AnswerHead> answer;
    std::string answer_body;
    int refused = 0;  // a code our own checks gave while reading
    Clock::time_point last_activity;
    curl_off_t last_up = 0;
    curl_off_t last_down = 0;

    // Atomic because the progress callback and the transfer loop read it without the lock.
    std::atomic<bool> abandoned{false};
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock.
    bool delivering = false;
    bool ended = false;
    // Set by the constructor under the lock, so abandon can tell when it is called from inside the
    // callback.
    std::thread::id worker;

    ~Job() {
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(headers);
    }

    void run();
    int perform();
    void deliver(int code, const char *body, size_t length);
    void finish();

    static size_t on_header(char *data, size_t size, size_t count, void *self);
    static size_t on_body(char *data, size_t size, size_t count, void *self);
    static int on_progress(void *self, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up);
};

size_t HttpRequest::Job::on_header(char *data, size_t size, size_t count, void *self) {
    auto *job = static_cast<Job *>(self);
    const size_t n = size * count;
    job->last_activity = Clock::now();
    if (job->answer) return n;  // trailing lines after a good head are not ours to judge
    // Returning fewer bytes than given makes libcurl stop the transfer with an error; refused
    // keeps the reason.
    if (job->head.size() + n > kAnswerHeadLimit) {
        job->refused = HTTP_RES_CMDERR;
        return 0;
    }
    job->head.append(data, n);
    // libcurl hands the head over one line at a time, so it is complete just when its first blank
    // line is the last thing appended.
    if (answer_head_size(job->head) == job->head.size()) {
        job->answer = parse_answer_head(job->head);
        if (!job->answer) {
            job->refused = HTTP_RES_CMDERR;
            return 0;
        }
        // content_length is at most kAnswerBodyLimit here, so the reservation is bounded.
        job->answer_body.reserve(static_cast<size_t>(job->answer->content_length));
    } else if (std::string_view(data, n) == "\r\n" || std::string_view(data, n) == "\n") {
        job->refused = HTTP_RES_CMDERR;  // a head that does not end in "\r\n\r\n"
        return 0;
    }
    return n;
}

size_t HttpRequest::Job::on_body(char *data, size_t size, size_t count, void *self) {
    auto *job = static_cast<Job *>(self);
    const size_t n = size * count;
    job->last_activity = Clock::now();
    // Body bytes before a head, or past Content-Length, stop the transfer: with Content-Length 10,
    // a write that would make 11 bytes is refused.
    if (!job->answer || job->answer_body.size() + n > job->answer->content_length) {
        job->refused = HTTP_RES_CMDERR;
        return 0;
    }
    job->answer_body.append(data, n);
    return n;
}

int HttpRequest::Job::on_progress(void *self, curl_off_t, curl_off_t down, curl_off_t,
                                  curl_off_t up) {
    auto *job = static_cast<Job *>(self);
    // Activity counts only when the byte totals move; libcurl calls this even when nothing
    // arrives, which would otherwise keep the silence limit from ever firing.
    if (down != job->last_down || up != job->last_up) {
        job->last_down = down;
        job->last_up = up;
        job->last_activity = Clock::now();
    }
    // A nonzero return makes libcurl abort the transfer.
    return job->abandoned.load() ? 1 : 0;
}

// Runs the transfer; returns the result code.
int HttpRequest::Job::perform() {
    CURL *easy = curl_easy_init();
    if (!easy) return HTTP_RES_NETERR;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The URL names only host and port; the target is sent as given, so the caller's path and
    // query reach the camera untouched by URL parsing.
    curl_easy_setopt(easy, CURLOPT_REQUEST_TARGET, target.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    // Empty proxy and "*" for no-proxy keep proxy settings from the environment away from camera
    // requests.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Each request gets a new connection, which easy cleanup closes.
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_ms));
    // A larger announced body makes libcurl fail with CURLE_FILESIZE_EXCEEDED, reported below as
    // HTTP_RES_CMDERR.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kAnswerBodyLimit));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    if (method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS; body lives in the Job, which outlives the transfer.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Job::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Job::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Job::on_progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The progress callback runs only with progress turned on.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    curl_multi_add_handle(multi, easy);
    last_activity = Clock::now();
    bool silent = false;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !abandoned.load()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        int queued = 0;
        while (CURLMsg *m = curl_multi_info_read(multi, &queued)) {
            if (m->msg == CURLMSG_DONE) {
                result = m->data.result;
                done = true;
            }
        }
        if (done || abandoned.load()) break;
        // Silence, not total time, ends a transfer: a camera that keeps sending is never cut off,
        // while one quiet for silence_ms is.
        const auto quiet = Clock::now() - last_activity;
        const auto limit = std::chrono::milliseconds(limits.silence_ms);
        if (quiet >= limit) {
            silent = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - quiet);
        // Waits for the silence left, at most one second: 5000 ms allowed and 300 ms quiet waits
        // 1000 ms. abandon wakes the poll early through curl_multi_wakeup.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<int64_t>(left.count(), 1000)),
                        nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);  // closes the connection

    // !done covers a failing multi call as well as abandonment.
    if (silent || !done) return HTTP_RES_NETERR;
    // Checked before libcurl's result, since a callback's refusal shows up there only as a write
    // error.
    if (refused) return refused;
    if (result == CURLE_OK) {
        // The answer counts only when exactly Content-Length body bytes arrived.
        if (!answer || answer_body.size() != answer->content_length) return HTTP_RES_NETERR;
        return answer->code;
    }
    // After a good head every failure is a lost body.
    if (answer) return HTTP_RES_NETERR;
    switch (result) {
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_BAD_CONTENT_ENCODING:
            return HTTP_RES_CMDERR;
        default:
            return HTTP_RES_NETERR;
    }
}

void HttpRequest::Job::deliver(int code, const char *data, size_t length) {
    {
        std::lock_guard g(lock);
        // Checked under the lock: once abandon holds the lock and has set the flag, no callback
        // starts, and one already running is waited for by abandon.
        if (abandoned.load()) return;
        delivering = true;
    }
    callback(code, data, length, context);
    std::lock_guard g(lock);
    delivering = false;
    changed.notify_all();
}

void HttpRequest::Job::finish() {
    std::lock_guard g(lock);
    ended = true;
    changed.notify_all();
}

void HttpRequest::Job::run() {
    const int code = perform();
    if (callback) {
        // Codes from HTTP_RES_TEXT to HTTP_RES_OTHER carry the body; every other code gets null
        // and 0.
        if (code >= HTTP_RES_TEXT && code <= HTTP_RES_OTHER)
            deliver(code, answer_body.c_str(), answer_body.size());
        else
            deliver(code, nullptr, 0);
    }
    // Marked ended only after delivery, so a true wait means the callback has returned.
    finish();
}

HttpRequest::HttpRequest(std::shared_ptr<Job> job) : job_(std::move(job)) {
    auto j = job_;
    // The lock is held while the thread starts, so worker is set before the worker's deliver can
    // take the lock and run the callback.
    std::unique_lock g(j->lock);
    thread_ = std::thread([j] { j->run(); });
    j->worker = thread_.get_id();
}

HttpRequest::~HttpRequest() {
    // Abandoning first keeps a callback from starting after destruction begins and waits out one
    // that is running.
    abandon();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // destroyed from its own callback: the worker ends by itself
    else
        thread_.join();
}

bool HttpRequest::wait(std::chrono::milliseconds timeout) {
    std::unique_lock g(job_->lock);
    // True only when the worker has finished; false when the timeout passes first.
    return job_->changed.wait_for(g, timeout, [&] { return job_->ended; });
}

void HttpRequest::abandon() {
    std::unique_lock g(job_->lock);
    job_->abandoned = true;
    curl_multi_wakeup(job_->multi);
    // Waiting here from inside the callback would never end, so it returns at once.
    if (job_->worker == std::this_thread::get_id()) return;
    job_->changed.wait(g, [&] { return !job_->delivering; });
}

std::unique_ptr<HttpRequest> http_request(std::string_view path_and_query, const char *credentials,
                                          std::string_view host, uint16_t port,
                                          std::string_view method, const char *file_path,
                                          HttpCallback callback, void *context,
                                          const HttpLimits &limits) {
    // Each early failure calls the callback once, on the caller's thread, and returns null.
    auto fail = [&](int code) -> std::unique_ptr<HttpRequest> {
        if (callback) callback(code, nullptr, 0, context);
        return nullptr;
    };
    const bool post = equal_nocase(method, "POST");
    // The method is compared without case and always sent in uppercase.
    if (!post && !equal_nocase(method, "GET")) return fail(HTTP_RES_CMDERR);
    if (!usable_path(path_and_query)) return fail(HTTP_RES_CMDERR);
    std::string file;
    if (post) {
        auto data = read_file(file_path);
        // Errors are checked in order: method and path give HTTP_RES_CMDERR, the file
        // HTTP_RES_FILEERR, then the host HTTP_RES_NETERR.
        if (!data) return fail(HTTP_RES_FILEERR);
        file = std::move(*data);
    }
    if (!usable_host(host)) return fail(HTTP_RES_NETERR);
    global_init();

    auto job = std::make_shared<HttpRequest::Job>();
    job->multi = curl_multi_init();
    if (!job->multi) return fail(HTTP_RES_NETERR);
    job->url = "http://" + std::string(host) + ":" + std::to_string(port) + "/";
    job->target = std::string(path_and_query);
    job->method = post ? "POST" : "GET";
    job->callback = callback;
    job->context = context;
    job->limits = limits;
    // Headers libcurl would add by itself are removed; the camera sees only ours.
    for (const char *h : {"Host:", "Accept:", "Expect:", "User-Agent:"})
        job->headers = curl_slist_append(job->headers, h);
    if (credentials) {
        // credentials are Base64 encoded exactly as given.
        const std::string auth = "Authorization: Basic " + base64_encode(credentials);
        job->headers = curl_slist_append(job->headers, auth.c_str());
    }
    if (post) {
        // The part has no field or file name; the body is the file plus 169 bytes of framing.
        std::string &b = job->body;
        b.reserve(file.size() + 169);
        b += "--";
        b += kBoundary;
        b +=
            "\r\nContent-Disposition: form-data;\r\nContent-Type: application/octet-stream\r\n\r\n";
        b += file;
        b += "\r\n--";
        b += kBoundary;
        b += "--\r\n";
        const std::string type =
            "Content-Type: multipart/form-data; boundary=" + std::string(kBoundary);
        // Content-Length is set by hand from the body built here.
        const std::string length = "Content-Length: " + std::to_string(b.size());
        job->headers = curl_slist_append(job->headers, type.c_str());
        job->headers = curl_slist_append(job->headers, length.c_str());
    }
    // The constructor starts the worker thread, so the transfer is under way when this returns.
    return std::make_unique<HttpRequest>(std::move(job));
}

namespace {

// Lives on the waiting caller's stack for the whole wait.
struct WaitState {
    std::mutex lock;
    std::condition_variable done_cv;
    bool done = false;  // guarded by lock
    HttpOutcome outcome;
};

void wait_callback(int code, const char *body, size_t length, void *context) {
    auto *s = static_cast<WaitState *>(context);
    std::lock_guard g(s->lock);
    s->outcome.code = code;
    if (body) s->outcome.body.assign(body, length);
    s->done = true;
    s->done_cv.notify_all();
}

}  // namespace

HttpOutcome http_request_wait(std::string_view path_and_query, const char *credentials,
                              std::string_view host, uint16_t port, std::string_view method,
                              const char *file_path, const HttpLimits &limits) {
    WaitState state;
    auto request = http_request(path_and_query, credentials, host, port, method, file_path,
                                &wait_callback, &state, limits);
    std::unique_lock g(state.lock);
    // Waits with no time limit: the callback runs either inside http_request on an early failure,
    // before this wait begins, or from the worker. Destroying request on return joins the worker.
    state.done_cv.wait(g, [&] { return state.done; });
    return state.outcome;
}

}  // namespace camvoro::config
