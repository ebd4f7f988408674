// The camsim program: serves its cameras and ends cleanly on SIGINT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "http_client.h"
#include "raw_client.h"

// Passed to posix_spawn so the child gets this test's environment.
extern char **environ;

namespace camvoro::camsim {
using testing::Message;
using testing::RawClient;
using testing::verify_payload;

namespace {

// The program with its stdout on a pipe; killed if a test leaves it running.
class Program {
  public:
    // The pipe is O_CLOEXEC so the child keeps only the dup2'd stdout; the parent closes the write
    // end so reads see end-of-file once the child exits. If pipe2 fails, pid_ stays -1 and
    // running() is false.
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        out_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        args.insert(args.begin(), CAMSIM_PROGRAM);
        std::vector<char *> argv;
        // The pointers point into args, which outlives the spawn call.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, CAMSIM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    // SIGKILL and waitpid keep a failed test from leaving a running process or a zombie; after
    // wait_exit, pid_ is -1 and this is skipped.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool running() const { return pid_ > 0; }
    void signal(int sig) { ::kill(pid_, sig); }

    // The next output line that matches, within the time.
    std::optional<std::smatch> line_matching(const std::regex &re, int timeout_ms = 10000) {
        // Lines that do not match are dropped. The line is kept in line_ because the smatch refers
        // into the string it searched, so a local copy would leave the match dangling.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t nl;
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                line_ = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                std::smatch m;
                if (std::regex_search(line_, m, re)) return m;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || net::wait_readable(out_, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            // A read of 0 means the program closed its stdout, so no more lines can come.
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    // Exit status after it ends, or nothing when it has not ended within the time.
    std::optional<int> wait_exit(int timeout_ms = 10000) {
        // Polls every 10 ms with WNOHANG; death by signal is reported as 128 plus the signal
        // number, and pid_ is reset so the destructor does not signal a reaped pid.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::string line_;
};

}  // namespace

TEST(CamsimProgram, ServesCamerasReportsLoginsAndStopsOnSigint) {
    Program p({"--cameras", "2", "--port", "0", "--fps", "10", "--size", "320x240", "--user", "op",
               "--password", "pw"});
    ASSERT_TRUE(p.running());
    // Port 0 lets the program choose; the port is read from the first camera's line, and the
    // second line must also appear.
    const std::regex serving(R"(camera (\d) on 127\.0\.0\.1:(\d+), 320x240, 10 fps, account op)");
    auto first = p.line_matching(serving);
    ASSERT_TRUE(first);
    const auto port = static_cast<uint16_t>(std::stoi((*first)[2]));
    ASSERT_TRUE(p.line_matching(serving));

    RawClient c(port);
    ASSERT_TRUE(c.connected());
    c.send_command(protocol::MOIP_LOGIN_REQ);
    EXPECT_EQ(result_of(c.read(protocol::kMagicCommand)), 0);
    // Verify uses the account given by --user and --password, and the log line tells its result.
    c.send_command(protocol::MOIP_VERIFY_REQ, verify_payload("op", "pw"));
    EXPECT_EQ(result_of(c.read(protocol::kMagicCommand)), 0);
    EXPECT_TRUE(p.line_matching(std::regex("verify of 'op' .* answered 0")));
    c.send_command(protocol::MOIP_VIDEO_START_REQ, {1});
    EXPECT_EQ(result_of(c.read(protocol::kMagicCommand)), 0);
    EXPECT_TRUE(p.line_matching(std::regex("video start .*media id")));

    // SIGINT must give exit status 0 and close the open client connection.
    p.signal(SIGINT);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(c.closed_by_peer());
}

TEST(CamsimProgram, RefusesLoginWhenAskedAndRejectsBadArguments) {
    // Even with --quiet the address line is printed, since the port is read from it;
    // --refuse-login 2 makes login answer result 2.
    Program p({"--port", "0", "--refuse-login", "2", "--quiet"});
    auto line = p.line_matching(std::regex(R"(127\.0\.0\.1:(\d+))"));
    ASSERT_TRUE(line);
    RawClient c(static_cast<uint16_t>(std::stoi((*line)[1])));
    c.send_command(protocol::MOIP_LOGIN_REQ);
    EXPECT_EQ(result_of(c.read(protocol::kMagicCommand)), 2);
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait_exit(), 0);

    // A size the program rejects makes it exit with status 2 on its own, without a signal.
    Program bad({"--port", "0", "--size", "800x600"});
    EXPECT_EQ(bad.wait_exit(), 2);
}

TEST(CamsimProgram, DropEveryClosesClientsAndTakesThemBack) {
    // With --drop-every 1 each client is closed after its login answer; the second round shows the
    // port still takes new clients.
    Program p({"--port", "0", "--drop-every", "1", "--quiet"});
    auto line = p.line_matching(std::regex(R"(127\.0\.0\.1:(\d+))"));
    ASSERT_TRUE(line);
    const auto port = static_cast<uint16_t>(std::stoi((*line)[1]));
    for (int round = 0; round < 2; ++round) {
        RawClient c(port);
        c.send_command(protocol::MOIP_LOGIN_REQ);
        EXPECT_EQ(result_of(c.read(protocol::kMagicCommand)), 0);
        EXPECT_TRUE(c.closed_by_peer(5000)) << "round " << round;
    }
    p.signal(SIGINT);
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(CamsimProgram, UploadOptionsShapeTheHttpAnswers) {
    // The --upload-answer text becomes the body of a 200 answer, and the log counts the 10 bytes
    // of "BNEG image", the image and not the request.
    Program p({"--port", "0", "--upload-answer", "Flash is busy !"});
    auto line = p.line_matching(std::regex(R"(127\.0\.0\.1:(\d+))"));
    ASSERT_TRUE(line);
    const auto port = static_cast<uint16_t>(std::stoi((*line)[1]));
    const auto x = testing::exchange(
        port, testing::lenfind_upload("/upgrade_firmware.cgi?user=admin&pwd=", "BNEG image"));
    EXPECT_EQ(x.answer.substr(0, x.answer.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(x.answer.substr(x.answer.find("\r\n\r\n") + 4), "Flash is busy !");
    EXPECT_TRUE(p.line_matching(std::regex("firmware upload of 10 bytes from .* refused with")));
    EXPECT_TRUE(p.line_matching(std::regex("POST /upgrade_firmware.cgi from .* answered 200")));
    p.signal(SIGINT);
    EXPECT_EQ(p.wait_exit(), 0);

    // Both a negative and a non-numeric count make the program exit with status 2.
    for (const char *bad : {"-1", "many"}) {
        Program refused({"--port", "0", "--upload-close-early", bad});
        EXPECT_EQ(refused.wait_exit(), 2) << bad;
    }
}

}  // namespace camvoro::camsim
