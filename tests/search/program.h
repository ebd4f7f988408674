// A program run by a test, its stdout on a pipe; killed if the test leaves it running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "net/socket.h"

extern char **environ;

namespace camvoro::search::testing {

class Program {
  public:
    // Spawns args[0], searched on PATH, with its stdout sent into a pipe that this object reads.
    // If args is empty or the pipe cannot be made, nothing is started: pid_ and out_ stay -1 and
    // running() is false.
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        // Both pipe ends are close-on-exec. The child therefore keeps only the copy that the dup2
        // action places on its stdout, and no other process holds the write end.
        if (args.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return;
        out_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char *> argv;
        // argv points into the strings of args. They stay alive until posix_spawnp returns.
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        // The parent closes its copy of the write end after spawning. Once the child exits, read()
        // then sees end of file instead of blocking.
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~Program() {
        // Sends SIGTERM and reaps the child, so a test that returns early leaves no process
        // running and no zombie. waitpid blocks until the child has ended.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool running() const { return pid_ > 0; }

    // The next output line that matches, within the time.
    std::optional<std::string> line_matching(const std::regex &re, int timeout_ms = 10000) {
        // Lines already in buffer_ are checked before anything new is read. Each line that does
        // not match is discarded, so a later call never sees it, and a partial last line waits in
        // buffer_. Returns nullopt when the deadline passes, the pipe is not readable, or read()
        // reports end of file or an error.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t nl;
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (std::regex_search(line, re)) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time left is recomputed on each pass, so the whole call stays within timeout_ms
            // however many reads it takes.
            if (left.count() <= 0 || net::wait_readable(out_, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            if (!read_some()) return std::nullopt;
        }
    }

    // Every output line until the program ends (within the time) and its exit status.
    std::pair<std::vector<std::string>, int> finish(int timeout_ms = 20000) {
        // Reads until end of file or the deadline, then splits at newlines. Text after the last
        // newline stays in buffer_ and is not returned.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || net::wait_readable(out_, static_cast<int>(left.count())) != 1)
                break;
            if (!read_some()) break;
        }
        std::vector<std::string> lines;
        size_t nl;
        while ((nl = buffer_.find('\n')) != std::string::npos) {
            lines.push_back(buffer_.substr(0, nl));
            buffer_.erase(0, nl + 1);
        }
        int status = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);  // no effect when it has ended already
            int raw = 0;
            ::waitpid(pid_, &raw, 0);
            // A child ended by the SIGTERM above, or by any other signal, gives status -1. So does
            // a Program whose spawn failed.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            pid_ = -1;
        }
        return {lines, status};
    }

  private:
    // One read() of at most 4096 bytes. A return of 0 (end of file) or -1 (error) both give false.
    bool read_some() {
        char buf[4096];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace camvoro::search::testing
