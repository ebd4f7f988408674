// The simulator's HTTP side over loopback: uploads as Lenfind sends them, the account, the upload
// faults and the bounds of a request, beside a command channel on the same port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camsim.h"
#include "http_client.h"
#include "http_message.h"
#include "raw_client.h"

namespace camvoro::camsim {
using testing::Exchange;
using testing::exchange;
using testing::lenfind_upload;

namespace {

// Bytes that look like pieces of the multipart framing inside the image.
std::string image(size_t size) {
    // The image opens with a CRLF and the exact closing delimiter Lenfind uses, so the
    // byte-for-byte check below fails if the part is ended at the first boundary-like text instead
    // of the real one; the rest is filled from the index, and resize trims the prefix when size is
    // smaller, so image(0) is empty.
    std::string b = "BNEG\r\n------ipcamera--\r\n\r\n";
    for (size_t i = b.size(); i < size; ++i) b += static_cast<char>(i * 31 + 7);
    b.resize(size);
    return b;
}

// By default there is one account, admin with an empty password, which matches the "pwd=" targets
// used throughout.
Options solid(std::vector<Account> accounts = {{"admin", ""}}) {
    Options o;
    o.solid_colour = true;
    o.accounts = std::move(accounts);
    return o;
}

// An empty answer gives an empty line, because find returns npos and substr(0, npos) takes the
// whole, empty string.
std::string status_line(const std::string &answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// With no blank line, for example when the camera never answered, this gives an empty body, so
// such cases compare equal to "".
std::string body_of(const std::string &answer) {
    const size_t blank = answer.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : answer.substr(blank + 4);
}

}  // namespace

// Each case starts its own camera, so http_requests and uploads hold only that case's single
// exchange.
TEST(CamsimHttp, UploadsAreTakenAnsweredOkAndRecordedByteForByte) {
    struct Case {
        const char *what;
        std::string target;
        Account account;
        size_t size;
        // The 200 used below exceeds the whole head of that request (about 137 bytes), so the head
        // and the first bytes of the part reach the camera one byte per send.
        size_t head_piece;  // bytes sent one at a time
    };
    const Case cases[] = {
        {"firmware, head in one-byte pieces",
         "/upgrade_firmware.cgi?user=admin&pwd=",
         {"admin", ""},
         200000,
         200},
        {"web UI", "/upgrade_htmls.cgi?user=admin&pwd=", {"admin", ""}, 3000, 0},
        {"empty image", "/upgrade_htmls.cgi?user=admin&pwd=", {"admin", ""}, 0, 0},
        {"percent-encoded account",
         "/upgrade_firmware.cgi?user=op%20er&pwd=p%26w%3D%C3%A9",
         {"op er", "p&w=\xC3\xA9"},
         5000,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam(solid({c.account}));
        ASSERT_TRUE(cam.start());
        const std::string bytes = image(c.size);
        const std::string request = lenfind_upload(c.target, bytes);
        // The camera must close after answering; a kept-alive connection would end as open after
        // the five-second wait.
        const Exchange x = exchange(cam.port(), request, c.head_piece);
        EXPECT_EQ(x.end, Exchange::End::closed);
        EXPECT_EQ(status_line(x.answer), "HTTP/1.1 200 OK");
        EXPECT_EQ(body_of(x.answer), "ok.\n");
        // A length of 4 is the size of "ok.\n".
        EXPECT_NE(x.answer.find("\r\nContent-Length: 4\r\n"), std::string::npos);
        EXPECT_NE(x.answer.find("\r\nContent-Type: text/plain\r\n"), std::string::npos);

        const auto records = cam.http_requests();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_TRUE(records[0].raw == request);
        EXPECT_EQ(records[0].method, "POST");
        // The recorded path drops the query, so the account never shows in it.
        EXPECT_EQ(records[0].path, c.target.substr(0, c.target.find('?')));
        EXPECT_EQ(records[0].status, 200);
        const auto uploads = cam.uploads();
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].cgi, records[0].path);
        EXPECT_EQ(uploads[0].user, c.account.user);
        // In the percent-encoded case this holds only if %26 and %3D in pwd decode to a literal &
        // and = after the query is split into pairs, and %C3%A9 to its two bytes, since the
        // account's password contains them.
        EXPECT_TRUE(uploads[0].image == bytes);
    }
}

// One camera serves every case in turn, so the single upload checked at the end comes from the one
// accepted request.
TEST(CamsimHttp, AWrongOrMissingAccountIsAnswered401) {
    Camera cam(solid({{"admin", "secret"}}));
    ASSERT_TRUE(cam.start());
    // The form Camvoro's own uploads take: another boundary, a part without a name.
    const std::string part = "--b\r\nContent-Disposition: form-data;\r\n\r\nBNEG\r\n--b--\r\n";
    // Content-Length counts the part alone, which is the whole body here.
    const std::string multipart_tail =
        "Content-Type: multipart/form-data; boundary=b\r\n"
        "Content-Length: " +
        std::to_string(part.size()) + "\r\n\r\n" + part;
    struct Case {
        const char *what;
        std::string request;
        int status;
    };
    // "secre%7" is a cut-off escape and must be refused rather than matched loosely; the last
    // Basic case is the right value with one "=" added, which has to make decoding fail.
    const Case cases[] = {
        {"wrong password", lenfind_upload("/upgrade_firmware.cgi?user=admin&pwd=secreT", "BNEG"),
         401},
        {"unknown user", lenfind_upload("/upgrade_firmware.cgi?user=root&pwd=secret", "BNEG"), 401},
        {"no account", lenfind_upload("/upgrade_firmware.cgi", "BNEG"), 401},
        {"bad percent-encoding", lenfind_upload("/upgrade_htmls.cgi?user=admin&pwd=secre%7", "B"),
         401},
        {"Basic authentication, right",
         "POST /upgrade_firmware.cgi HTTP/1.1\r\n"
         "Authorization: Basic YWRtaW46c2VjcmV0\r\n" +
             multipart_tail,
         200},
        {"Basic authentication, wrong",
         "POST /upgrade_firmware.cgi HTTP/1.1\r\n"
         "Authorization: Basic YWRtaW46c2VjcmV1\r\n" +
             multipart_tail,
         401},
        {"Basic authentication, not Base64",
         "POST /upgrade_firmware.cgi HTTP/1.1\r\n"
         "Authorization: Basic YWRtaW46c2VjcmV0=\r\n" +
             multipart_tail,
         401},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange x = exchange(cam.port(), c.request);
        EXPECT_EQ(x.end, Exchange::End::closed);
        EXPECT_EQ(status_line(x.answer),
                  c.status == 200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 401 Unauthorized");
    }
    // Only the right Basic case stores an upload, and its image is the part content between the
    // blank line and the CRLF before "--b--".
    ASSERT_EQ(cam.uploads().size(), 1u);
    EXPECT_EQ(cam.uploads()[0].image, "BNEG");
}

TEST(CamsimHttp, UploadFaultsShapeTheAnswer) {
    const std::string good = "/upgrade_firmware.cgi?user=admin&pwd=";
    const std::string bytes = image(20000);
    const std::string request = lenfind_upload(good, bytes);
    // head_size counts up to and including the blank line, so a recorded count of head_size plus N
    // means the camera read N body bytes before it stopped.
    const size_t head_size = request.find("\r\n\r\n") + 4;
    struct Case {
        const char *what;
        UploadFaults faults;
        Exchange::End end;  // closed also stands for a reset already reported to the sender
        std::string status;
        std::string body;
        size_t recorded;  // raw bytes kept for the request
    };
    // For close_early, the number is the body bytes read before the camera drops the connection; 0
    // drops it right after the head.
    const Case cases[] = {
        {"early close",
         {UploadFault::close_early, 1000, ""},
         Exchange::End::reset,
         "",
         "",
         head_size + 1000},
        {"early close right after the head",
         {UploadFault::close_early, 0, ""},
         Exchange::End::reset,
         "",
         "",
         head_size},
        {"no answer",
         {UploadFault::no_answer, 0, ""},
         Exchange::End::closed,
         "",
         "",
         request.size()},
        {"wrong text",
         {UploadFault::wrong_text, 0, "Flash is busy !"},
         Exchange::End::closed,
         "HTTP/1.1 200 OK",
         "Flash is busy !",
         request.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam(solid());
        ASSERT_TRUE(cam.start());
        cam.set_upload_faults(c.faults);
        const Exchange x = exchange(cam.port(), request);
        // A drop mid-body can show up here as closed or as reset, so a reset case only checks that
        // the connection did end.
        if (c.end == Exchange::End::reset) {
            EXPECT_NE(x.end, Exchange::End::open);
        } else {
            EXPECT_EQ(x.end, c.end);
        }
        EXPECT_EQ(status_line(x.answer), c.status);
        EXPECT_EQ(body_of(x.answer), c.body);
        const auto records = cam.http_requests();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].raw.size(), c.recorded);
        // raw stops where the camera stopped reading, so it equals that prefix of the request.
        EXPECT_TRUE(records[0].raw == request.substr(0, c.recorded));
        // Status 0 marks a request that got no answer; wrong_text still answers 200 but carries
        // the fault's text.
        EXPECT_EQ(records[0].status, c.status.empty() ? 0 : 200);
        // No fault stores an upload, not even wrong_text, which answered 200.
        EXPECT_TRUE(cam.uploads().empty());
        // A wrong account is still refused as such.
        const Exchange wrong =
            exchange(cam.port(), lenfind_upload("/upgrade_htmls.cgi?user=x&pwd=", "B"));
        // Only the wrong_text case checks this answer: a 401 here shows the account check runs
        // before the fault's text is used.
        if (c.faults.fault == UploadFault::wrong_text) {
            EXPECT_EQ(status_line(wrong.answer), "HTTP/1.1 401 Unauthorized");
        }
    }
}

// A raw socket is used instead of exchange, which would wait and then drop the connection; here
// the connection must stay open until the camera stops.
TEST(CamsimHttp, AStalledUploadIsReadWholeAndNeverAnswered) {
    Camera cam(solid());
    ASSERT_TRUE(cam.start());
    cam.set_upload_faults({UploadFault::stall, 0, ""});
    const std::string request = lenfind_upload("/upgrade_htmls.cgi?user=admin&pwd=", image(9000));
    net::Socket s = net::tcp_socket();
    sockaddr_in to{};
    ASSERT_TRUE(net::resolve_ipv4("127.0.0.1", cam.port(), to));
    ASSERT_TRUE(net::connect_with_timeout(s.fd(), to, 5000));
    ASSERT_TRUE(net::send_all(s.fd(), request.data(), request.size()));
    // Once the camera has the whole request it has decided not to answer.
    ASSERT_TRUE(Camera::wait_until([&] { return cam.http_requests().size() == 1; },
                                   std::chrono::milliseconds(5000)));
    // The record appears once the camera has read the request, so waiting for it marks when the
    // stall has begun.
    EXPECT_TRUE(cam.http_requests()[0].raw == request);
    EXPECT_EQ(cam.http_requests()[0].status, 0);
    // A zero wait polls without blocking; 0 means neither data nor a close is pending.
    EXPECT_EQ(net::wait_readable(s.fd(), 0), 0);  // nothing said, the connection open
    EXPECT_TRUE(cam.uploads().empty());
    cam.stop();
    char c;
    // A recv result of 0 is an orderly close, seen only after stop.
    EXPECT_EQ(net::recv_some(s.fd(), &c, 1), 0);  // closed when the camera stops
}

// All cases share one camera, so there is one record per case, in order, and records[0] is the
// head-over-limit case.
TEST(CamsimHttp, OversizedAndMalformedRequestsAreRefusedAndClosed) {
    Camera cam(solid());
    ASSERT_TRUE(cam.start());
    const std::string upload = "POST /upgrade_firmware.cgi?user=admin&pwd= HTTP/1.1\r\n";
    struct Case {
        const char *what;
        std::string request;
        std::string status;
    };
    // "never ending" sends four times the head limit with no line end at all, so it can only be
    // refused by counting bytes.
    const Case cases[] = {
        {"head over the limit", upload + "X-Pad: " + std::string(kHttpHeadLimit, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"head never ending", "GET /" + std::string(kHttpHeadLimit * 4, 'a'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"Content-Length over the limit",
         upload + "Content-Length: " + std::to_string(kHttpBodyLimit + 1) + "\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"Content-Length not a number", upload + "Content-Length: 12x\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"Content-Length twice, disagreeing",
         upload + "Content-Length: 4\r\nContent-Length: 5\r\n\r\nBNEG", "HTTP/1.1 400 Bad Request"},
        {"no HTTP version", "GET /upgrade_htmls.cgi\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"header line without a colon", upload + "Oops\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"unknown CGI", "GET /nothing.cgi HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"upload by GET", "GET /upgrade_firmware.cgi?user=admin&pwd= HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
        {"upload without a part", upload + "Content-Length: 4\r\n\r\nBNEG",
         "HTTP/1.1 400 Bad Request"},
        {"part without its closing boundary",
         upload + "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 13\r\n\r\n"
                  "--b\r\n\r\nBNEG\r\n",
         "HTTP/1.1 400 Bad Request"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Exchange x = exchange(cam.port(), c.request);
        EXPECT_NE(x.end, Exchange::End::open);
        EXPECT_EQ(status_line(x.answer), c.status);
    }
    EXPECT_TRUE(cam.uploads().empty());
    const auto records = cam.http_requests();
    ASSERT_EQ(records.size(), std::size(cases));
    // The camera keeps at most one byte past the limit, which is enough to know the head is too
    // large.
    EXPECT_EQ(records[0].raw.size(), kHttpHeadLimit + 1);  // no more than the limit was kept

    // The binary side of the same port is untouched.
    testing::RawClient c(cam.port());
    // After all these refusals the binary login on the same port still answers result 0.
    c.send_command(protocol::MOIP_LOGIN_REQ);
    EXPECT_EQ(testing::result_of(c.read(protocol::kMagicCommand)), 0);
}

TEST(CamsimHttpMessage, HeadQueryAndMultipart) {
    // The request uses HTTP/1.0, a lowercase header name padded with spaces, and "+" in the query;
    // header lookup must ignore case and trim, and query_value decodes %2B while leaving "+" as it
    // is, giving a+b+c.
    auto head = parse_head(
        "POST /a.cgi?x=1&user=a%2Bb+c&pwd= HTTP/1.0\r\ncontent-length:  42 \r\nX: y\r\n");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "POST");
    EXPECT_EQ(head->path, "/a.cgi");
    EXPECT_EQ(head->content_length, 42u);
    EXPECT_EQ(head->header("CONTENT-LENGTH"), "42");
    EXPECT_EQ(query_value(head->query, "user"), "a+b+c");
    EXPECT_EQ(query_value(head->query, "pwd"), "");
    // "pwd=" gives an empty value rather than nothing, and "us" finds nothing because keys match
    // whole, not by prefix.
    EXPECT_EQ(query_value(head->query, "us"), std::nullopt);
    EXPECT_FALSE(parse_head("GET a.cgi HTTP/1.1\r\n"));
    // A Content-Length of twenty nines makes the whole head fail to parse.
    EXPECT_FALSE(parse_head("GET /a.cgi HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n"));

    EXPECT_EQ(base64_decode("YWRtaW46"), "admin:");
    EXPECT_EQ(base64_decode("YQ=="), "a");
    EXPECT_EQ(base64_decode(""), "");
    // Padding must fill the group of four, "=" may only come at the end, and nothing may follow
    // padding.
    EXPECT_FALSE(base64_decode("YQ="));
    EXPECT_FALSE(base64_decode("Y=Q="));
    EXPECT_FALSE(base64_decode("YQ==YQ=="));

    // The boundary parameter is quoted here and must be unquoted before the part is matched.
    const std::string type = "multipart/form-data; boundary=\"xy\"";
    EXPECT_EQ(multipart_file(type, "--xy\r\nA: b\r\n\r\nfile\r\n--xy--\r\n"), "file");
    EXPECT_EQ(multipart_file(type, "--xy\r\n\r\n\r\n--xy--"), "");
    EXPECT_FALSE(multipart_file(type, "--xz\r\n\r\nfile\r\n--xy--\r\n"));
    // A boundary alone is not enough; the type must be multipart/form-data.
    EXPECT_FALSE(multipart_file("text/plain; boundary=xy", "--xy\r\n\r\nf\r\n--xy--\r\n"));
}

}  // namespace camvoro::camsim
