/*
 * Turns SIGTERM and SIGINT into a call on the UI thread through a self-pipe. The handler writes
 * one byte to a non-blocking pipe, a QSocketNotifier on the read end wakes the event loop, and
 * read_signals drains the pipe and runs the callback. A global atomic holds the active write end,
 * so only the first object constructed installs handlers. The destructor restores the default
 * actions before it closes the pipe.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>

#include "shell/quit_signals.h"

namespace camvoro::shell {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

// The write end of the pipe of the object that is installed; -1 when none is.
std::atomic<int> g_write_fd{-1};

// Only writes a byte: everything else happens on the UI thread.
void on_signal(int) {
    // The interrupted code may depend on errno, and write can change it, so it is saved and
    // restored.
    const int saved = errno;
    const int fd = g_write_fd.load();
    if (fd >= 0) {
        const char byte = 'q';
        [[maybe_unused]] auto n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> on_quit, QObject *parent)
    : QObject(parent), on_quit_(std::move(on_quit)) {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        fds_[0] = fds_[1] = -1;
        return;
    }
    int expected = -1;
    if (!g_write_fd.compare_exchange_strong(expected, fds_[1])) return;  // another one is active
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::read_signals);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kQuitSignals) ::sigaction(sig, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    if (notifier_) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        for (int sig : kQuitSignals) ::sigaction(sig, &action, nullptr);
        g_write_fd.store(-1);
    }
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void QuitSignals::read_signals() {
    char bytes[64];
    bool any = false;
    while (::read(fds_[0], bytes, sizeof bytes) > 0) any = true;
    if (any && on_quit_) on_quit_();
}

}  // namespace camvoro::shell
