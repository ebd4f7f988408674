// The CGI client against the simulator over loopback: the exact request bytes the camera
// receives, the answers it accepts and refuses, the simulator's answer faults, and abandoning.
#include "http_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "camsim.h"
#include "net/socket.h"

namespace camvoro::config {
namespace {

using camsim::Camera;
using camsim::HttpFault;

// The boundary the client is expected to use for multipart uploads; post_bytes builds the exact
// expected bytes with it.
const std::string kBoundary = "---------------------------7db18137110688";

std::string post_bytes(const std::string &target, const std::string &auth,
                       const std::string &file) {
    // The multipart wrapper around the file is 169 bytes: 45 for the opening boundary line, 33 and
    // 40 for the two part headers, 2 for the blank line and 49 for the closing boundary.
    // Content-Length is therefore the file size plus 169.
    return "POST " + target + " HTTP/1.1\r\nAuthorization: Basic " + auth +
           "\r\nContent-Type: multipart/form-data; boundary=" + kBoundary +
           "\r\nContent-Length: " + std::to_string(file.size() + 169) + "\r\n\r\n--" + kBoundary +
           "\r\nContent-Disposition: form-data;\r\nContent-Type: application/octet-stream\r\n\r\n" +
           file + "\r\n--" + kBoundary + "--\r\n";
}

class TempFile {
  public:
    explicit TempFile(const std::string &bytes) {
        // mkstemp fills in the six Xs to make a unique name. The descriptor is closed and the file
        // is written again in binary through an ofstream; the destructor removes it.
        char name[] = "/tmp/config_test_XXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        ::close(fd);
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char *path() const { return path_.c_str(); }

  private:
    std::string path_;
};

TEST(HttpClient, SendsExactlyTheRequestBytes) {
    std::string binary;
    // Every byte value from 0 to 255, then the closing boundary line itself, so the client must
    // send the file bytes as they are and not stop at the boundary inside them.
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    binary += "\r\n--" + kBoundary + "--\r\n";
    const TempFile empty("");
    const TempFile bin(binary);
    // Over a mebibyte, where HTTP libraries like to ask for "100 Continue" first.
    std::string large(2u << 20, '\0');
    // 2u << 20 is 2 MiB. The pattern i * 7 + (i >> 12) changes along the file, so a dropped or
    // repeated chunk changes the bytes.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + (i >> 12));
    const TempFile big(large);
    struct Case {
        const char *what;
        const char *method;
        std::string target;
        const char *credentials;
        const char *file;
        std::string expected;
        int code;
    };
    // A method given in lower case is sent in upper case. "op:p%w" is Base64-encoded as given,
    // with no percent decoding. Null credentials send no Authorization line, and the camera's 401
    // then becomes HTTP_RES_CMDERR.
    const Case cases[] = {
        {"GET for admin with an empty password", "GET", "/get_params.cgi", "admin:", nullptr,
         "GET /get_params.cgi HTTP/1.1\r\nAuthorization: Basic YWRtaW46\r\n\r\n", HTTP_RES_TEXT},
        {"GET without credentials (the camera answers 401)", "get", "/get_status.cgi", nullptr,
         nullptr, "GET /get_status.cgi HTTP/1.1\r\n\r\n", HTTP_RES_CMDERR},
        {"GET with a query", "GET", "/set_upnp.cgi?enable=1", "op:p%w", nullptr,
         "GET /set_upnp.cgi?enable=1 HTTP/1.1\r\nAuthorization: Basic b3A6cCV3\r\n\r\n",
         HTTP_RES_TEXT},
        {"POST of an empty file", "POST", "/upgrade_htmls.cgi?", "admin:", empty.path(),
         post_bytes("/upgrade_htmls.cgi?", "YWRtaW46", ""), HTTP_RES_TEXT},
        {"POST of binary bytes holding the boundary", "post", "/upgrade_firmware.cgi?", "admin:",
         bin.path(), post_bytes("/upgrade_firmware.cgi?", "YWRtaW46", binary), HTTP_RES_TEXT},
        {"POST of 2 MiB", "POST", "/upgrade_firmware.cgi?", "admin:", big.path(),
         post_bytes("/upgrade_firmware.cgi?", "YWRtaW46", large), HTTP_RES_TEXT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh camera with the accounts admin, with an empty password, and op,
        // so exactly one request is recorded.
        camsim::Options o;
        o.accounts = {{"admin", ""}, {"op", "p%w"}};
        Camera cam(o);
        ASSERT_TRUE(cam.start());
        const HttpOutcome r =
            http_request_wait(c.target, c.credentials, "127.0.0.1", cam.port(), c.method, c.file);
        EXPECT_EQ(r.code, c.code);
        const auto requests = cam.http_requests();
        ASSERT_EQ(requests.size(), 1u);
        // The comparison uses == rather than EXPECT_EQ, so a mismatch on 2 MiB prints only the
        // request head.
        EXPECT_TRUE(requests[0].raw == c.expected)
            << requests[0].raw.substr(0, requests[0].raw.find("\r\n\r\n") + 4);
    }
}

TEST(HttpClient, RefusesBeforeStartingWithCodesSixAndSeven) {
    struct Case {
        const char *what;
        const char *method;
        const char *path;
        const char *file;
        int code;
    };
    // Missing, unreadable or folder files give HTTP_RES_FILEERR. An unknown method, or a path with
    // a blank, a line break or no leading slash, gives HTTP_RES_CMDERR.
    const Case cases[] = {
        {"POST without a file", "POST", "/restore_params.cgi?", nullptr, HTTP_RES_FILEERR},
        {"POST of a missing file", "POST", "/restore_params.cgi?", "/nonexistent/x.bin",
         HTTP_RES_FILEERR},
        {"POST of a folder", "POST", "/restore_params.cgi?", "/tmp", HTTP_RES_FILEERR},
        {"unknown method", "PUT", "/get_params.cgi", nullptr, HTTP_RES_CMDERR},
        {"a blank in the path", "GET", "/set_alias.cgi?alias=a b", nullptr, HTTP_RES_CMDERR},
        {"a line break in the path", "GET", "/get_params.cgi\r\nHost: x", nullptr, HTTP_RES_CMDERR},
        {"no leading slash", "GET", "get_params.cgi", nullptr, HTTP_RES_CMDERR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        struct Seen {
            int code = 0;
            std::thread::id thread;
        } seen;
        auto cb = [](int code, const char *body, size_t, void *ctx) {
            EXPECT_EQ(body, nullptr);
            auto *s = static_cast<Seen *>(ctx);
            s->code = code;
            s->thread = std::this_thread::get_id();
        };
        auto req = http_request(c.path, "admin:", "127.0.0.1", 1, c.method, c.file, cb, &seen);
        EXPECT_EQ(req, nullptr);
        EXPECT_EQ(seen.code, c.code);
        // The refusal comes through the callback on the calling thread, with a null body, and no
        // request object is returned.
        EXPECT_EQ(seen.thread, std::this_thread::get_id());
    }
}

TEST(HttpClient, AFileOverTheLimitIsRefusedUnread) {
    // A sparse file one byte over 256 MiB: refused by its size before anything is read.
    const TempFile big("");
    // truncate grows the empty file to kPostFileLimit + 1 bytes without writing data, so the
    // refusal must come from the file's size.
    ASSERT_EQ(::truncate(big.path(), static_cast<off_t>(kPostFileLimit + 1)), 0);
    int code = 0;
    auto cb = [](int c, const char *, size_t, void *ctx) { *static_cast<int *>(ctx) = c; };
    EXPECT_EQ(http_request("/upgrade_firmware.cgi?", "admin:", "127.0.0.1", 1, "POST", big.path(),
                           cb, &code),
              nullptr);
    EXPECT_EQ(code, HTTP_RES_FILEERR);
}

TEST(HttpClient, HostIsUsedWholeAndNothingButAHostNameIsTaken) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    // A text that would steer the request elsewhere is refused without a connection.
    for (const char *host : {"127.0.0.1/@10.0.0.1", "127.0.0.1:81", "user@127.0.0.1", "", " "}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(
            http_request_wait("/get_params.cgi", "admin:", host, cam.port(), "GET", nullptr).code,
            HTTP_RES_NETERR);
    }
    EXPECT_TRUE(cam.http_requests().empty());
    // A plain host name that resolves is accepted.
    EXPECT_EQ(
        http_request_wait("/get_params.cgi", "admin:", "localhost", cam.port(), "GET", nullptr)
            .code,
        HTTP_RES_TEXT);
}

TEST(HttpClient, SimulatorAnswerFaults) {
    const struct {
        HttpFault fault;
        int code;
    } cases[] = {
        {HttpFault::none, HTTP_RES_TEXT},          {HttpFault::wrong_status, HTTP_RES_CMDERR},
        {HttpFault::split_head, HTTP_RES_TEXT},    {HttpFault::long_head, HTTP_RES_CMDERR},
        {HttpFault::early_close, HTTP_RES_NETERR}, {HttpFault::stall, HTTP_RES_NETERR},
        {HttpFault::huge_length, HTTP_RES_CMDERR},
    };
    Camera cam;
    ASSERT_TRUE(cam.start());
    HttpLimits limits;
    // The silence limit is lowered to 300 ms so the stall case ends quickly.
    limits.silence_ms = 300;
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        cam.set_http_fault(c.fault);
        const HttpOutcome r = http_request_wait("/get_status.cgi", "admin:", "127.0.0.1",
                                                cam.port(), "GET", nullptr, limits);
        EXPECT_EQ(r.code, c.code);
        // Only a text result carries a body; every failure must come back with an empty body.
        if (c.code == HTTP_RES_TEXT)
            EXPECT_NE(r.body.find("var alias='camsim';"), std::string::npos);
        else
            EXPECT_TRUE(r.body.empty());
    }
}

TEST(HttpClient, NoCameraIsANetworkError) {
    // Listening on port 0 picks a free port, which is then closed, so the connect finds nothing
    // there.
    net::Socket held = net::listen_loopback(0);
    const uint16_t port = net::local_port(held.fd());
    held.close();  // nothing listens there now
    EXPECT_EQ(
        http_request_wait("/get_params.cgi", "admin:", "127.0.0.1", port, "GET", nullptr).code,
        HTTP_RES_NETERR);
}

// A peer that answers one request with the given bytes and closes.
class RawAnswer {
  public:
    // Listens on a free loopback port. The worker waits up to five seconds for one connection,
    // reads until the blank line that ends the request head, sends answer whole and returns.
    explicit RawAnswer(std::string answer, bool hold_open = false)
        : listener_(net::listen_loopback(0)) {
        port_ = net::local_port(listener_.fd());
        thread_ = std::thread([this, answer = std::move(answer), hold_open] {
            if (net::wait_readable(listener_.fd(), 5000) != 1) return;
            net::Socket s(::accept(listener_.fd(), nullptr, nullptr));
            std::string request;
            char buf[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                if (net::wait_readable(s.fd(), 5000) != 1) return;
                const long n = net::recv_some(s.fd(), buf, sizeof buf);
                if (n <= 0) return;
                request.append(buf, static_cast<size_t>(n));
            }
            net::send_all(s.fd(), answer.data(), answer.size());
            // With hold_open the thread waits up to five seconds for the client to close, so the
            // connection stays open while the client reads.
            if (hold_open) net::wait_readable(s.fd(), 5000);  // until the client closes
        });
    }
    // join blocks until the peer thread ends; each of the worker's waits is bounded by its
    // five-second time-out.
    ~RawAnswer() { thread_.join(); }
    uint16_t port() const { return port_; }

  private:
    net::Socket listener_;
    uint16_t port_ = 0;
    std::thread thread_;
};

TEST(HttpClient, AnswerHeadRules) {
    // The rules: a 200 status, plus both Content-Length and Content-Type as real header names in
    // any case, with parameters after ";" ignored. The length must be digits and at most 16 MiB.
    // The body is cut to exactly that length, and a short body is a network error.
    const struct {
        const char *what;
        std::string answer;
        int code;
        std::string body;
    } cases[] = {
        {"empty text", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
         HTTP_RES_TEXT, ""},
        {"JPEG",
         "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n\r\n\xFF\xD8x",
         HTTP_RES_JPEG, "\xFF\xD8x"},
        {"binary",
         "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Type: application/octet-stream\r\n\r\nab",
         HTTP_RES_BINARY, "ab"},
        {"other type", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\n<p",
         HTTP_RES_OTHER, "<p"},
        {"names in any case, a charset",
         "HTTP/1.1 200 OK\r\ncontent-type: TEXT/PLAIN; charset=utf-8\r\nCONTENT-LENGTH: "
         "3\r\n\r\nok.",
         HTTP_RES_TEXT, "ok."},
        {"nothing beyond Content-Length is read",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\nok.TRAILING",
         HTTP_RES_TEXT, "ok."},
        {"401",
         "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n",
         HTTP_RES_CMDERR, ""},
        {"no Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nok.",
         HTTP_RES_CMDERR, ""},
        {"no Content-Type", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nok.", HTTP_RES_CMDERR, ""},
        {"Content-Length not digits",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: -3\r\n\r\nok.",
         HTTP_RES_CMDERR, ""},
        {"Content-Length over 16 MiB",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16777217\r\n\r\nok.",
         HTTP_RES_CMDERR, ""},
        {"the name only inside a value",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Note: Content-Length: 3\r\n\r\nok.",
         HTTP_RES_CMDERR, ""},
        {"body cut short",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nok.",
         HTTP_RES_NETERR, ""},
        {"closed before any answer", "", HTTP_RES_NETERR, ""},
        {"not HTTP", "garbage\r\n\r\n", HTTP_RES_CMDERR, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new peer for each case, destroyed at the end of the iteration, so its thread is joined
        // before the next case.
        RawAnswer peer(c.answer);
        const HttpOutcome r = http_request_wait("/get_params.cgi", "admin:", "127.0.0.1",
                                                peer.port(), "GET", nullptr);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.body, c.body);
    }
}

TEST(HttpClient, SilenceEndsTheWaitWithANetworkError) {
    // The head arrives, the body never does and the peer stays connected.
    RawAnswer peer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nok",
                   true);
    HttpLimits limits;
    limits.silence_ms = 200;
    const HttpOutcome r = http_request_wait("/get_params.cgi", "admin:", "127.0.0.1", peer.port(),
                                            "GET", nullptr, limits);
    EXPECT_EQ(r.code, HTTP_RES_NETERR);
    EXPECT_TRUE(r.body.empty());
}

TEST(HttpClient, AnAbandonedRequestNeverCallsBack) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    cam.set_http_fault(HttpFault::stall);
    std::atomic<int> calls{0};
    auto cb = [](int, const char *, size_t, void *ctx) { ++*static_cast<std::atomic<int> *>(ctx); };
    auto req = http_request("/get_params.cgi", "admin:", "127.0.0.1", cam.port(), "GET", nullptr,
                            cb, &calls);
    ASSERT_NE(req, nullptr);
    // Waits until the simulator has recorded the request, so abandon comes while the worker is
    // blocked on the stalled answer.
    ASSERT_TRUE(Camera::wait_until([&] { return cam.http_requests().size() == 1; },
                                   std::chrono::seconds(5)));
    EXPECT_FALSE(req->wait(std::chrono::milliseconds(50)));  // still waiting for the answer
    req->abandon();
    // wait returns true once the worker has ended; the request is then destroyed, and no callback
    // may have run.
    EXPECT_TRUE(req->wait(std::chrono::seconds(5)));  // the worker ended at once
    req.reset();
    EXPECT_EQ(calls.load(), 0);
}

TEST(HttpClient, AbandonRacesTheAnswerWithoutALateCallback) {
    // Whether the answer or the abandon comes first, after abandon returns nothing is called.
    Camera cam;
    ASSERT_TRUE(cam.start());
    for (int i = 0; i < 20; ++i) {
        struct State {
            std::atomic<bool> abandoned{false};
            std::atomic<int> late{0};
        } s;
        auto cb = [](int, const char *, size_t, void *ctx) {
            auto *st = static_cast<State *>(ctx);
            // The flag is set only after abandon returns, so a callback that sees it true ran
            // late. Odd passes yield once to shift the timing between answer and abandon.
            if (st->abandoned.load()) ++st->late;
        };
        auto req = http_request("/get_params.cgi", "admin:", "127.0.0.1", cam.port(), "GET",
                                nullptr, cb, &s);
        ASSERT_NE(req, nullptr);
        if (i % 2) std::this_thread::yield();
        req->abandon();
        s.abandoned = true;
        req.reset();
        EXPECT_EQ(s.late.load(), 0);
    }
}

TEST(HttpClient, DestroyingARequestFromItsOwnCallbackIsSafe) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    struct State {
        std::unique_ptr<HttpRequest> req;
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
        int code = 0;
    } s;
    auto cb = [](int code, const char *, size_t, void *ctx) {
        // The callback destroys the very request that is running it, under the same lock the test
        // holds while storing req.
        auto *st = static_cast<State *>(ctx);
        std::lock_guard g(st->lock);
        st->req.reset();  // as a page that is reassigned from its own result
        st->code = code;
        st->done = true;
        st->cv.notify_all();
    };
    {
        // Storing the returned pointer under the lock keeps a quick callback from resetting req
        // before it is assigned.
        std::lock_guard g(s.lock);
        s.req = http_request("/get_params.cgi", "admin:", "127.0.0.1", cam.port(), "GET", nullptr,
                             cb, &s);
    }
    std::unique_lock g(s.lock);
    // done is set only by the callback; the wait is bounded at ten seconds.
    ASSERT_TRUE(s.cv.wait_for(g, std::chrono::seconds(10), [&] { return s.done; }));
    EXPECT_EQ(s.code, HTTP_RES_TEXT);
}

}  // namespace
}  // namespace camvoro::config
