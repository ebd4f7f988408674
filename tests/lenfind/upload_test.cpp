// Firmware and web UI uploads against a bare listener on loopback (the exact request, every kind
// of answer, the signatures and the progress) and against the camera simulator.
#include "upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "camsim.h"
#include "raw_listener.h"

namespace lenfind {

namespace {

using testing::RawListener;
using testing::Reply;

// A file in the test's temporary folder, removed afterwards.
class TempFile {
  public:
    explicit TempFile(const std::string &bytes, const std::string &name = "image.bin") {
        // The path depends only on the process id and the name, so two TempFiles alive at once
        // need different names. Write errors are not checked.
        path_ = (std::filesystem::temp_directory_path() /
                 ("lenfind_" + std::to_string(::getpid()) + "_" + name))
                    .string();
        std::FILE *f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

std::string firmware(size_t size) {
    std::string b = "BNEG";
    b.resize(size, 0);
    // Fills the bytes after the signature with i * 7 truncated to a byte, for example 28 at index
    // 4 and 35 at index 5. A size below 4 leaves only part of the signature.
    for (size_t i = 4; i < size; ++i) b[i] = static_cast<char>(i * 7);
    return b;
}

// The second web UI form: magic, checksum, length, then the bytes.
std::string web_ui(const std::string &body, int checksum_offset = 0, int length_offset = 0) {
    // The checksum is the sum of the body bytes as unsigned values, and the length word counts the
    // 12 header bytes plus the body. Each word is written low byte first. For "abc" the sum is 97
    // + 98 + 99 = 294 (bytes 26 01 00 00) and the length is 15. The offsets corrupt either word by
    // that amount.
    uint32_t sum = 0;
    for (unsigned char c : body) sum += c;
    sum += static_cast<uint32_t>(checksum_offset);
    const uint32_t words[3] = {0x440C9ABDu, sum,
                               static_cast<uint32_t>(12 + body.size() + length_offset)};
    std::string out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out += static_cast<char>(w >> (8 * i));
    return out + body;
}

// Status line, header and the exact body "ok.\n". Per the JudgeAnswer test, only this exact body
// counts as success.
const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok.\n";

UploadTarget target(uint16_t port, std::string user = "admin", std::string password = "") {
    return {"127.0.0.1", port, std::move(user), std::move(password)};
}

}  // namespace

TEST(Upload, RequestHeadBoundariesAndLengthAreExact) {
    const std::string image = firmware(5000);
    TempFile file(image);
    RawListener camera(Reply::answer_after_all, kOk);
    const auto r = upload_image(ImageKind::firmware, target(camera.port()), file.path(), {});
    EXPECT_EQ(r.outcome, UploadOutcome::ok);
    // The multipart body is the part head, the file bytes and the 20-byte closing boundary.
    // Content-Length counts only this body, never the request head.
    const std::string part_head =
        "------ipcamera\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"upgrade.bin\"\r\nContent-Type: application/x-macbinary\r\n\r\n";
    const std::string closing = "\r\n------ipcamera--\r\n";
    ASSERT_EQ(closing.size(), 20u);
    const std::string body = part_head + image + closing;
    const std::string expected =
        "POST /upgrade_firmware.cgi?user=admin&pwd= HTTP/1.1\r\nContent-Length: " +
        std::to_string(body.size()) +
        "\r\nContent-Type: multipart/form-data; boundary=----ipcamera\r\n\r\n" + body;
    EXPECT_EQ(camera.received(), expected);
}

TEST(Upload, EveryAnswerKindEndsAsTheCameraMeantIt) {
    struct Case {
        const char *what;
        Reply reply;
        std::string answer;
        UploadOutcome outcome;
        std::string text;
    };
    // "ok.\r\n" differs from "ok.\n", so it is treated as the camera's own message. The
    // answer_after_head case answers 401 while the client is still sending, and the outcome is
    // still bad_account.
    const Case cases[] = {
        {"ok", Reply::answer_after_all, kOk, UploadOutcome::ok, ""},
        {"body with CR LF is the camera's message", Reply::answer_after_all,
         "HTTP/1.1 200 OK\r\n\r\nok.\r\n", UploadOutcome::camera_text, "ok.\r\n"},
        {"other body", Reply::answer_after_all, "HTTP/1.1 200 OK\r\n\r\nThe camera is busy now !",
         UploadOutcome::camera_text, "The camera is busy now !"},
        {"401", Reply::answer_after_all, "HTTP/1.1 401 Unauthorized\r\n\r\n",
         UploadOutcome::bad_account, ""},
        {"200 without the blank line", Reply::answer_after_all, "HTTP/1.1 200 OK\r\nok.\n",
         UploadOutcome::unknown_echo, ""},
        {"other status", Reply::answer_after_all, "HTTP/1.0 500 Oops\r\n\r\n",
         UploadOutcome::unknown_echo, ""},
        {"closed without a word", Reply::close_after_all, "", UploadOutcome::refused, ""},
        {"401 before the body was read", Reply::answer_after_head,
         "HTTP/1.1 401 Unauthorized\r\n\r\n", UploadOutcome::bad_account, ""},
    };
    // Large enough that the early answer arrives while the file is still being sent.
    TempFile file(firmware(8 << 20));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawListener camera(c.reply, c.answer);
        const auto r = upload_image(ImageKind::firmware, target(camera.port()), file.path(), {});
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(Upload, AStalledCameraTimesOutAndAMissingOneIsReported) {
    TempFile file(firmware(100));
    {
        RawListener camera(Reply::stall);
        // The listener stalls, so a 300 ms wait ends in timeout instead of waiting the default
        // time.
        const auto r =
            upload_image(ImageKind::firmware, target(camera.port()), file.path(), {}, 300);
        EXPECT_EQ(r.outcome, UploadOutcome::timeout);
    }
    uint16_t closed_port = 0;
    {
        // The listener closes at the end of the block, so nothing listens on that port when the
        // upload connects there.
        auto s = camvoro::net::listen_loopback(0);
        closed_port = camvoro::net::local_port(s.fd());
    }
    const auto r = upload_image(ImageKind::firmware, target(closed_port), file.path(), {});
    EXPECT_EQ(r.outcome, UploadOutcome::connect_failed);
}

TEST(Upload, AccountIsPercentEncodedOrRefused) {
    struct Case {
        std::string user, password;
        std::optional<std::string> query;
    };
    // Unreserved characters pass unchanged. A space becomes %20, & becomes %26, = becomes %3D, %
    // becomes %25, and each UTF-8 byte of é is encoded separately. The user is cut to 12 bytes
    // before encoding. An empty user, a newline or a DEL byte gives no path at all.
    const Case cases[] = {
        {"admin", "", "user=admin&pwd="},
        {"Az09-._~", "pw", "user=Az09-._~&pwd=pw"},
        {"a b", "p&w=d", "user=a%20b&pwd=p%26w%3Dd"},
        {"\xC3\xA9", "100%", "user=%C3%A9&pwd=100%25"},
        {"administrator1", "", "user=administrato&pwd="},  // cut at 12 bytes
        {"", "pw", std::nullopt},
        {"ad\nmin", "", std::nullopt},
        {"admin", "p\x7Fw", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto path = upload_path(ImageKind::web_ui, c.user, c.password);
        if (!c.query) {
            EXPECT_FALSE(path) << c.user;
            continue;
        }
        ASSERT_TRUE(path) << c.user;
        EXPECT_EQ(*path, "/upgrade_htmls.cgi?" + *c.query);
    }
    // Refused before any connection is made.
    TempFile file(firmware(100));
    // Port 1 is never contacted: the carriage return in the user stops the upload at the account
    // step.
    const auto r = upload_image(ImageKind::firmware, target(1, "ad\rmin"), file.path(), {});
    EXPECT_EQ(r.outcome, UploadOutcome::bad_account);
}

TEST(Upload, SignaturesDecideWhichFilesGo) {
    std::string text_form(40, '\0');
    text_form.replace(8, 21, "UPGRADE APP_WARE FILE");
    struct Case {
        const char *what;
        ImageKind kind;
        std::string bytes;
        bool good;
    };
    // Firmware must begin with "BNEG". A header-form web UI needs both the checksum and the length
    // word to match. web_ui("abc") is exactly 15 bytes and is refused, while "abcdef\xff" makes 19
    // bytes and passes.
    const Case cases[] = {
        {"firmware", ImageKind::firmware, firmware(64), true},
        {"firmware, one byte off", ImageKind::firmware, "BNEF" + firmware(64).substr(4), false},
        {"firmware shorter than its signature", ImageKind::firmware, "BNE", false},
        {"web UI, text form", ImageKind::web_ui, text_form, true},
        {"web UI, header form", ImageKind::web_ui, web_ui("abcdef\xff"), true},
        {"web UI, checksum off by one", ImageKind::web_ui, web_ui("abcdef\xff", 1), false},
        {"web UI, length not the file size", ImageKind::web_ui, web_ui("abcdef\xff", 0, 1), false},
        {"web UI, header only (not longer than 15 bytes)", ImageKind::web_ui, web_ui("abc"), false},
        {"web UI, shorter than the header", ImageKind::web_ui, web_ui("").substr(0, 8), false},
        {"firmware offered as web UI", ImageKind::web_ui, firmware(64), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes);
        RawListener camera(Reply::answer_after_all, kOk);
        const auto r = upload_image(c.kind, target(camera.port()), file.path(), {});
        EXPECT_EQ(r.outcome, c.good ? UploadOutcome::ok : UploadOutcome::bad_image);
    }
    // An unreadable image path ends as file_error.
    const auto r = upload_image(ImageKind::firmware, target(1), "/nonexistent/upgrade.bin", {});
    EXPECT_EQ(r.outcome, UploadOutcome::file_error);
}

TEST(Upload, ProgressClimbsTo100OnlyWithTheClosingBoundary) {
    // 30 MB: bytes sent x 100 does not fit in 32 bits.
    TempFile file(firmware(30 << 20));
    RawListener camera(Reply::answer_after_all, kOk);
    std::vector<int> seen;
    const auto r = upload_image(ImageKind::firmware, target(camera.port()), file.path(),
                                [&](int percent) { seen.push_back(percent); });
    EXPECT_EQ(r.outcome, UploadOutcome::ok);
    ASSERT_FALSE(seen.empty());
    // Percentages never go down. The last report is 100 and appears only once.
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_LE(seen[i - 1], seen[i]);
    EXPECT_GE(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    // 100 comes once: with the last piece, the closing boundary.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 100), 1);
}

TEST(Upload, ExactlyTheAnnouncedBytesAreSentWhenTheFileGrows) {
    const std::string image = firmware(3000);
    TempFile file(image);
    RawListener camera(Reply::answer_after_all, kOk);
    auto s = camvoro::net::tcp_socket();
    sockaddr_in to{};
    ASSERT_TRUE(camvoro::net::resolve_ipv4("127.0.0.1", camera.port(), to));
    ASSERT_TRUE(camvoro::net::connect_with_timeout(s.fd(), to, 5000));
    std::FILE *f = std::fopen(file.path().c_str(), "rb");
    // The size was taken when the file had 2000 bytes; it has grown since.
    const auto r = upload_file(s.fd(), f, 2000, "/upgrade_firmware.cgi?user=admin&pwd=", {});
    std::fclose(f);
    EXPECT_EQ(r.outcome, UploadOutcome::ok);
    const std::string got = camera.received();
    EXPECT_NE(got.find(image.substr(0, 2000) + "\r\n------ipcamera--\r\n"), std::string::npos);
    // The 2001st image byte never reaches the listener.
    EXPECT_EQ(got.find(image.substr(0, 2001)), std::string::npos);
}

TEST(UploadToTheSimulator, EachAnswerOfTheCameraEndsAsItMeantIt) {
    namespace camsim = camvoro::camsim;
    // The text-form signature again, this time on 3000 filler bytes.
    std::string text_form(3000, '\x5a');
    text_form.replace(8, 21, "UPGRADE APP_WARE FILE");
    // Large enough that the camera resets while the file is still on its way.
    const std::string big = firmware(1 << 20);
    struct Case {
        const char *what;
        ImageKind kind;
        const std::string &image;
        camsim::UploadFaults faults;
        std::string password;
        UploadOutcome outcome;
        std::string text;
    };
    const Case cases[] = {
        {"firmware taken", ImageKind::firmware, big, {}, "", UploadOutcome::ok, ""},
        {"web UI taken", ImageKind::web_ui, text_form, {}, "", UploadOutcome::ok, ""},
        {"wrong account", ImageKind::firmware, big, {}, "secret", UploadOutcome::bad_account, ""},
        {"camera resets mid-upload",
         ImageKind::firmware,
         big,
         {camsim::UploadFault::close_early, 4096, ""},
         "",
         UploadOutcome::socket_error,
         ""},
        {"camera closes without a word",
         ImageKind::web_ui,
         text_form,
         {camsim::UploadFault::no_answer, 0, ""},
         "",
         UploadOutcome::refused,
         ""},
        {"camera stalls",
         ImageKind::firmware,
         big,
         {camsim::UploadFault::stall, 0, ""},
         "",
         UploadOutcome::timeout,
         ""},
        {"camera answers another text",
         ImageKind::web_ui,
         text_form,
         {camsim::UploadFault::wrong_text, 0, "Flash is busy !"},
         "",
         UploadOutcome::camera_text,
         "Flash is busy !"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        camsim::Options options;
        options.solid_colour = true;
        // A new simulator per case keeps one case's faults and records out of the next.
        camsim::Camera camera(options);  // account admin, empty password
        ASSERT_TRUE(camera.start());
        camera.set_upload_faults(c.faults);
        TempFile file(c.image);
        // Only the stall case waits 300 ms. The rest allow 10 s so that the 1 MiB image can
        // finish.
        const int wait_ms = c.outcome == UploadOutcome::timeout ? 300 : 10000;
        const auto r = upload_image(c.kind, target(camera.port(), "admin", c.password), file.path(),
                                    {}, wait_ms);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.text, c.text);
        const auto uploads = camera.uploads();
        if (c.outcome == UploadOutcome::ok) {
            ASSERT_EQ(uploads.size(), 1u);
            EXPECT_EQ(uploads[0].cgi, c.kind == ImageKind::firmware ? "/upgrade_firmware.cgi"
                                                                    : "/upgrade_htmls.cgi");
            EXPECT_TRUE(uploads[0].image == c.image);
            // The whole request as sent, and nothing after it.
            const auto records = camera.http_requests();
            ASSERT_EQ(records.size(), 1u);
            // Rebuilds the request from the same pieces the uploader sends. The raw record must be
            // exactly head, part head, image and closing, with nothing after it.
            const auto request = upload_request(*upload_path(c.kind, "admin", ""), c.image.size());
            EXPECT_TRUE(records[0].raw ==
                        request.head + request.part_head + c.image + request.closing);
        } else {
            // A failed upload leaves no image recorded on the simulator.
            EXPECT_TRUE(uploads.empty());
        }
    }
}

TEST(JudgeAnswer, OnlyAnExactOkSucceeds) {
    // An empty answer counts as refused. Any extra text after the exact "ok.\n" makes it the
    // camera's own message.
    EXPECT_EQ(judge_answer("").outcome, UploadOutcome::refused);
    EXPECT_EQ(judge_answer(kOk).outcome, UploadOutcome::ok);
    EXPECT_EQ(judge_answer("HTTP/1.1 200 OK\r\n\r\nok.\nmore").outcome, UploadOutcome::camera_text);
    // A 401 status line counts without a trailing CRLF, but any other text in that line, such as
    // the "!", turns it into unknown_echo.
    EXPECT_EQ(judge_answer("HTTP/1.1 401 Unauthorized").outcome, UploadOutcome::bad_account);
    EXPECT_EQ(judge_answer("HTTP/1.1 401 Unauthorized!\r\n").outcome, UploadOutcome::unknown_echo);
}

}  // namespace lenfind
