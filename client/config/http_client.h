// The HTTP client of the camera's CGI interface: one call builds the whole request, a worker
// thread connects, sends it, reads the answer and hands the body to a callback. Every request
// opens and closes its own connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace camvoro::config {

// Result codes (the numbers are fixed).
enum : int {
    HTTP_RES_TEXT = 1,     // 200 with "text/plain": the body, NUL-terminated
    HTTP_RES_JPEG = 2,     // 200 with "image/jpeg"
    HTTP_RES_BINARY = 3,   // 200 with "application/octet-stream"
    HTTP_RES_OTHER = 4,    // 200 with any other content type
    HTTP_RES_NETERR = 5,   // no connection, a send or receive error, a cut answer, 60 s silence
    HTTP_RES_FILEERR = 6,  // POST: no file, a file that cannot be read, or one over 256 MiB
    HTTP_RES_CMDERR = 7,   // neither GET nor POST, a bad path, or no usable 200 answer
};

// Receives the outcome of one request: the code, the body (codes 1-4; NUL-terminated, owned by
// the client and freed when the callback returns) or nullptr, its length and the context.
// Runs on the request's worker thread; codes 6 and 7 found before the request starts are
// delivered on the caller's thread before http_request returns.
using HttpCallback = void (*)(int code, const char *body, size_t length, void *context);

struct HttpLimits {
    int connect_ms = 2000;   // the connection must be made within this time
    int silence_ms = 60000;  // the request is given up after this long without a byte either way
};

// Largest file a POST carries.
constexpr uint64_t kPostFileLimit = 256u << 20;

// A running request. Destroying it abandons the request and waits for its worker to end.
class HttpRequest {
  public:
    struct Job;
    explicit HttpRequest(std::shared_ptr<Job> job);
    ~HttpRequest();
    HttpRequest(const HttpRequest &) = delete;
    HttpRequest &operator=(const HttpRequest &) = delete;

    // Waits until the request has ended (its callback has returned) or the time has passed.
    // True when it has ended.
    bool wait(std::chrono::milliseconds timeout);
    // Cancels the request and closes its connection. Once this returns the callback is never
    // called, and it is not running any more unless abandon was called from the callback itself.
    void abandon();

  private:
    std::shared_ptr<Job> job_;
    std::thread thread_;
};

// Starts a request. path_and_query must begin with '/' and hold no byte at or below 0x20.
// credentials: "user:password" for the Authorization header, or nullptr for none. method "GET"
// or "POST" (any case); a POST carries the file at file_path in the camera's fixed multipart
// framing. host is used whole: a dotted IPv4 address or a host name. Returns the running request,
// or nullptr when it failed before it started (the callback has then been called with 6 or 7).
std::unique_ptr<HttpRequest> http_request(std::string_view path_and_query, const char *credentials,
                                          std::string_view host, uint16_t port,
                                          std::string_view method, const char *file_path,
                                          HttpCallback callback, void *context,
                                          const HttpLimits &limits = {});

// A finished request's outcome.
struct HttpOutcome {
    int code = 0;
    std::string body;
};

// Runs one request and waits for its outcome (for command-line tools and tests).
HttpOutcome http_request_wait(std::string_view path_and_query, const char *credentials,
                              std::string_view host, uint16_t port, std::string_view method,
                              const char *file_path, const HttpLimits &limits = {});

}  // namespace camvoro::config
