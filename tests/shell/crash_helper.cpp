// Dies the way its first argument says, a few frames below main():
//   null-write, thread-null-write (in a second thread), int-divide, float-divide, illegal, bus,
//   breakpoint, abort, stack-overflow
// With CAMVORO_TEST_PREVIOUS_HANDLER=<file> in the environment it installs a SIGSEGV handler
// of its own before the crash reporter starts; that handler appends "previous handler ran"
// to <file> and puts back the default action.
#include <fcntl.h>
#include <fenv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "shell/crash_report.h"

namespace {

char g_marker_path[4096];

extern "C" void previous_handler(int signal) {
    const int fd = ::open(g_marker_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const char text[] = "previous handler ran\n";
        [[maybe_unused]] const ssize_t n = ::write(fd, text, sizeof(text) - 1);
        ::close(fd);
    }
    std::signal(signal, SIG_DFL);
}

// Runs before the reporter's own static initialisation (default priority).
__attribute__((constructor(101))) void install_previous_handler() {
    const char *path = std::getenv("CAMVORO_TEST_PREVIOUS_HANDLER");
    if (path == nullptr || std::strlen(path) >= sizeof(g_marker_path)) return;
    std::strcpy(g_marker_path, path);
    std::signal(SIGSEGV, previous_handler);
}

volatile int g_depth_limit = 1 << 30;

__attribute__((noinline)) int recurse(int depth) {
    if (depth >= g_depth_limit) return 0;
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    return recurse(depth + 1) + pad[0];
}

__attribute__((noinline)) int crash(const char *how) {
    if (std::strcmp(how, "null-write") == 0) {
        volatile int *volatile target = nullptr;
        *target = 1;
    } else if (std::strcmp(how, "thread-null-write") == 0) {
        std::thread([] { crash("null-write"); }).join();
    } else if (std::strcmp(how, "int-divide") == 0) {
        volatile int numerator = 1;
        volatile int zero = 0;
        volatile int result = numerator / zero;
        return result;
    } else if (std::strcmp(how, "float-divide") == 0) {
        feenableexcept(FE_DIVBYZERO);
        volatile double zero = 0.0;
        volatile double result = 1.0 / zero;
        return static_cast<int>(result);
    } else if (std::strcmp(how, "illegal") == 0) {
        __builtin_trap();
    } else if (std::strcmp(how, "bus") == 0) {
        // A shared mapping past the end of an empty file.
        const int fd = ::memfd_create("crash_helper", MFD_CLOEXEC);
        void *page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        if (page == MAP_FAILED) return 4;
        return *static_cast<volatile char *>(page);
    } else if (std::strcmp(how, "breakpoint") == 0) {
        asm volatile("int3");
    } else if (std::strcmp(how, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(how, "stack-overflow") == 0) {
        return recurse(0);
    }
    return 2;
}

__attribute__((noinline)) int run(const char *how) {
    return crash(how) + 1;
}

}  // namespace

int main(int argc, char **argv) {
    camvoro::shell::install_crash_reporter();
    if (argc < 2) return 2;
    return run(argv[1]);
}
