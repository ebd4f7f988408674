// What the end-to-end benchmarks share: the camera simulator as a process of its own (so that
// its CPU is not counted), CPU time of this process or its children, and waiting on a condition.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace camvoro::bench {

// User and system CPU seconds of RUSAGE_SELF or RUSAGE_CHILDREN.
inline double cpu_seconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// `cameras` simulated cameras of 640x480 at `fps` on ports from `port`, quietly.
inline pid_t start_camsim(const std::string &path, int cameras, int port, int fps = 25) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string n = std::to_string(cameras), p = std::to_string(port),
                          f = std::to_string(fps);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        execl(path.c_str(), path.c_str(), "--cameras", n.c_str(), "--port", p.c_str(), "--fps",
              f.c_str(), "--size", "640x480", "--quiet", static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

inline void stop_process(pid_t pid) {
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
}

inline bool wait_for(const std::function<bool()> &pred, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

}  // namespace camvoro::bench
