// Crash reporter over POSIX fault signals (Linux, x86-64).
//
// Everything reached from on_fault() is async-signal-safe: no allocation, no stdio, no locks
// of our own beyond one atomic; the report is formatted into a small stack buffer by our own
// hex formatter and written with open/write/close. The only library call that is not on the
// POSIX list is dladdr(); glibc guards it with the loader's recursive lock, so a fault inside
// the loader on the same thread cannot deadlock it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>

#include "shell/crash_report.h"

namespace camvoro::shell {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t kPathSize = 4096 + 8;
// A corrupted stack can chain through many readable, rising words; a report stays short.
constexpr int kMaxFrames = 256;
// The kernel sets this flag in uc_flags when the saved context holds SS (x86-64 only).
constexpr unsigned long kContextHasSs = 0x2;
// How long a second faulting thread waits for the first one's report before handing over.
constexpr int kReportWaitMs = 5000;

// Immutable after install().
char g_program_path[kPathSize];
char g_report_path[kPathSize];
const void *g_program_base = nullptr;
struct sigaction g_previous[std::size(kFaultSignals)];
alignas(16) char g_alt_stack[64 * 1024];

// Thread id of the thread writing a report, 0 when none.
std::atomic<pid_t> g_reporting_thread{0};

struct Exception {
    std::uint32_t code;
    const char *name;
};

// Exception code and name of a fault signal. A signal without a code of its own is reported
// under its signal number and the system's description of it.
Exception exception_for(int signal, int si_code) {
    switch (signal) {
        case SIGSEGV:
            return {0xC0000005, "ACCESS_VIOLATION"};
        case SIGBUS:
            if (si_code == BUS_ADRALN) return {0x80000002, "DATATYPE_MISALIGNMENT"};
            return {0xC0000006, "IN_PAGE_ERROR"};
        case SIGILL:
            if (si_code == ILL_PRVOPC || si_code == ILL_PRVREG) {
                return {0xC0000096, "PRIV_INSTRUCTION"};
            }
            return {0xC000001D, "ILLEGAL_INSTRUCTION"};
        case SIGTRAP:
            if (si_code == TRAP_TRACE) return {0x80000004, "SINGLE_STEP"};
            return {0x80000003, "BREAKPOINT"};
        case SIGFPE:
            switch (si_code) {
                case FPE_INTDIV:
                    return {0xC0000094, "INT_DIVIDE_BY_ZERO"};
                case FPE_INTOVF:
                    return {0xC0000095, "INT_OVERFLOW"};
                case FPE_FLTDIV:
                    return {0xC000008E, "FLT_DIVIDE_BY_ZERO"};
                case FPE_FLTOVF:
                    return {0xC0000091, "FLT_OVERFLOW"};
                case FPE_FLTUND:
                    return {0xC0000093, "FLT_UNDERFLOW"};
                case FPE_FLTRES:
                    return {0xC000008F, "FLT_INEXACT_RESULT"};
                case FPE_FLTINV:
                    return {0xC0000090, "FLT_INVALID_OPERATION"};
                case FPE_FLTSUB:
                    return {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"};
                default:
                    break;
            }
            break;
        default:
            break;
    }
    // sigdescr_np reads a constant table (unlike strsignal, which may format into a buffer).
    const char *text = sigdescr_np(signal);
    return {static_cast<std::uint32_t>(signal), text != nullptr ? text : "Unknown signal"};
}

// Owns a file descriptor for the length of the handler.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Buffers report text on the stack and writes it out whole lines at a time.
class ReportWriter {
  public:
    explicit ReportWriter(int fd) : fd_(fd) {}
    ~ReportWriter() { flush(); }
    ReportWriter(const ReportWriter &) = delete;
    ReportWriter &operator=(const ReportWriter &) = delete;

    ReportWriter &text(const char *s) {
        while (*s != '\0') put(*s++);
        return *this;
    }
    // Upper-case hexadecimal, at least `digits` wide with leading zeros.
    ReportWriter &hex(std::uint64_t value, int digits) {
        char reversed[16];
        int n = 0;
        do {
            reversed[n++] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (int pad = digits - n; pad > 0; --pad) put('0');
        while (n > 0) put(reversed[--n]);
        return *this;
    }
    // Ends a line; the buffer goes out when the next line might not fit.
    void end_line() {
        put('\n');
        if (used_ > sizeof(buf_) - 256) flush();
    }

  private:
    void put(char c) {
        if (used_ == sizeof(buf_)) flush();
        buf_[used_++] = c;
    }
    void flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t n = ::write(fd_, buf_ + done, used_ - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
    }

    int fd_;
    char buf_[1024];
    std::size_t used_ = 0;
};

// Reads memory of this process without touching it, so an unreadable address fails with an
// error instead of faulting: process_vm_readv on ourselves, or, where that call is not
// allowed (seccomp filters in some containers), a write of the bytes into a pipe.
class MemoryReader {
  public:
    MemoryReader() = default;
    ~MemoryReader() {
        if (pipe_[0] >= 0) ::close(pipe_[0]);
        if (pipe_[1] >= 0) ::close(pipe_[1]);
    }
    MemoryReader(const MemoryReader &) = delete;
    MemoryReader &operator=(const MemoryReader &) = delete;

    bool read(std::uintptr_t address, void *out, std::size_t size) {
        if (use_vm_readv_) {
            iovec local{out, size};
            iovec remote{reinterpret_cast<void *>(address), size};
            const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
            if (n == static_cast<ssize_t>(size)) return true;
            if (n >= 0 || errno == EFAULT) return false;
            use_vm_readv_ = false;
        }
        return read_through_pipe(address, out, size);
    }

  private:
    bool read_through_pipe(std::uintptr_t address, void *out, std::size_t size) {
        if (pipe_[0] < 0 && ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        const ssize_t n = ::write(pipe_[1], reinterpret_cast<const void *>(address), size);
        if (n != static_cast<ssize_t>(size)) {
            char drain[64];
            while (n > 0 && ::read(pipe_[0], drain, sizeof(drain)) > 0) {
            }
            return false;
        }
        return ::read(pipe_[0], out, size) == static_cast<ssize_t>(size);
    }

    bool use_vm_readv_ = true;
    int pipe_[2] = {-1, -1};
};

// Logical address of a code address. The module is the loaded ELF object that dladdr finds
// for the address; its whole loaded image counts as section 1 and the offset is the address
// minus the module's load base (the form symbolisers take for position-independent objects).
// An address outside every module gives section 0, offset 0 and an empty path.
struct Location {
    unsigned section = 0;
    std::uint64_t offset = 0;
    const char *module = "";
};

Location locate(std::uint64_t address) {
    Dl_info info{};
    if (address == 0 || ::dladdr(reinterpret_cast<void *>(address), &info) == 0 ||
        info.dli_fbase == nullptr) {
        return {};
    }
    // For the program itself the loader reports argv[0], which may be relative or made up.
    const char *module = info.dli_fname != nullptr ? info.dli_fname : "";
    if (info.dli_fbase == g_program_base || module[0] == '\0') module = g_program_path;
    return {1, address - reinterpret_cast<std::uintptr_t>(info.dli_fbase), module};
}

std::uint16_t current_selector_ds() {
    std::uint16_t v;
    asm volatile("mov %%ds, %0" : "=r"(v));
    return v;
}
std::uint16_t current_selector_es() {
    std::uint16_t v;
    asm volatile("mov %%es, %0" : "=r"(v));
    return v;
}
std::uint16_t current_selector_fs() {
    std::uint16_t v;
    asm volatile("mov %%fs, %0" : "=r"(v));
    return v;
}
std::uint16_t current_selector_gs() {
    std::uint16_t v;
    asm volatile("mov %%gs, %0" : "=r"(v));
    return v;
}
std::uint16_t current_selector_ss() {
    std::uint16_t v;
    asm volatile("mov %%ss, %0" : "=r"(v));
    return v;
}

void write_register(ReportWriter &out, const char *name, std::uint64_t value) {
    out.text(name).text(":").hex(value, 16).end_line();
}

void write_report(int fd, int signal, const siginfo_t &info, const ucontext_t &context) {
    const greg_t *regs = context.uc_mcontext.gregs;
    auto reg = [regs](int index) { return static_cast<std::uint64_t>(regs[index]); };
    const std::uint64_t pc = reg(REG_RIP);
    const std::uint64_t frame_pointer = reg(REG_RBP);
    // CS and SS come from the saved context (the kernel does not save the others, which user
    // code on x86-64 never changes, so their current values are the ones at the fault).
    const std::uint64_t csgsfs = reg(REG_CSGSFS);
    const auto cs = static_cast<std::uint16_t>(csgsfs & 0xFFFF);
    const std::uint16_t ss = (context.uc_flags & kContextHasSs) != 0
                                 ? static_cast<std::uint16_t>(csgsfs >> 48)
                                 : current_selector_ss();

    ReportWriter out(fd);
    out.text("//=====================================================").end_line();

    const Exception exception = exception_for(signal, info.si_code);
    out.text("Exception code: ").hex(exception.code, 8).text(" ").text(exception.name).end_line();

    const Location fault = locate(pc);
    out.text("Fault address:  ").hex(pc, 16).text(" ").hex(fault.section, 2).text(":");
    out.hex(fault.offset, 16).text(" ").text(fault.module).end_line();

    out.end_line();
    out.text("Registers:").end_line();
    write_register(out, "RAX", reg(REG_RAX));
    write_register(out, "RBX", reg(REG_RBX));
    write_register(out, "RCX", reg(REG_RCX));
    write_register(out, "RDX", reg(REG_RDX));
    write_register(out, "RSI", reg(REG_RSI));
    write_register(out, "RDI", reg(REG_RDI));
    out.text("CS:RIP:").hex(cs, 4).text(":").hex(pc, 16).end_line();
    out.text("SS:RSP:").hex(ss, 4).text(":").hex(reg(REG_RSP), 16);
    out.text("  RBP:").hex(frame_pointer, 16).end_line();
    out.text("DS:").hex(current_selector_ds(), 4).text("  ES:").hex(current_selector_es(), 4);
    out.text("  FS:").hex(current_selector_fs(), 4).text("  GS:").hex(current_selector_gs(), 4);
    out.end_line();
    out.text("Flags:").hex(reg(REG_EFL), 16).end_line();

    out.end_line();
    out.text("Call stack:").end_line();
    out.text("Address   Frame     Logical addr  Module").end_line();

    // Frame-pointer walk: the word at a frame is the caller's frame, the word above it the
    // return address. Every frame is read through MemoryReader, the faulting one included
    // (its RBP may be any value in code built without frame pointers). The walk stops at a
    // next frame that is unaligned, not above the current one, or unreadable.
    MemoryReader memory;
    std::uint64_t address = pc;
    std::uint64_t frame = frame_pointer;
    std::uint64_t words[2];
    bool have_words = frame % 8 == 0 && memory.read(frame, words, sizeof(words));
    for (int n = 0; n < kMaxFrames; ++n) {
        const Location where = locate(address);
        out.hex(address, 16).text("  ").hex(frame, 16).text("  ").hex(where.section, 4);
        out.text(":").hex(where.offset, 16).text(" ").text(where.module).end_line();
        if (!have_words) break;
        const std::uint64_t next_frame = words[0];
        const std::uint64_t next_address = words[1];
        if (next_frame % 8 != 0 || next_frame <= frame ||
            !memory.read(next_frame, words, sizeof(words))) {
            break;
        }
        frame = next_frame;
        address = next_address;
    }
    out.end_line();
}

// Serialises reports of threads that fault at the same time. Returns false when this thread
// is already writing a report (it faulted inside the reporter) or the other report takes
// too long.
bool begin_report() {
    const pid_t self = ::gettid();
    for (int waited = 0;; ++waited) {
        pid_t expected = 0;
        if (g_reporting_thread.compare_exchange_strong(expected, self)) return true;
        if (expected == self || waited >= kReportWaitMs) return false;
        timespec one_ms{0, 1000 * 1000};
        ::nanosleep(&one_ms, nullptr);
    }
}

void report(int signal, const siginfo_t &info, const ucontext_t &context) {
    if (g_report_path[0] == '\0' || !begin_report()) return;
    {
        const Fd file(
            ::open(g_report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_SYNC, 0644));
        if (file.get() >= 0) write_report(file.get(), signal, info, context);
    }
    g_reporting_thread.store(0);
}

std::size_t slot_of(int signal) {
    for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
        if (kFaultSignals[i] == signal) return i;
    }
    return 0;
}

// After the report the previous disposition is put back. A fault the processor raises again
// when the instruction is retried (a positive si_code, except traps, which have already
// moved past their instruction) then reaches the previous handler with its own information
// on return; any other signal is raised again and delivered to it once this handler returns.
void hand_over(int signal, const siginfo_t &info) {
    ::sigaction(signal, &g_previous[slot_of(signal)], nullptr);
    const bool repeats = info.si_code > 0 && signal != SIGTRAP;
    if (!repeats) ::raise(signal);
}

extern "C" void on_fault(int signal, siginfo_t *info, void *context) {
    const int saved_errno = errno;
    report(signal, *info, *static_cast<const ucontext_t *>(context));
    hand_over(signal, *info);
    errno = saved_errno;
}

void install_alternate_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t ours{};
    ours.ss_sp = g_alt_stack;
    ours.ss_size = sizeof(g_alt_stack);
    ::sigaltstack(&ours, nullptr);
}

bool install() {
    const ssize_t n = ::readlink("/proc/self/exe", g_program_path, sizeof(g_program_path) - 1);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(g_program_path) - 1) return false;
    g_program_path[n] = '\0';
    const std::string report = crash_report_path(g_program_path);
    if (report.empty() || report.size() >= sizeof(g_report_path)) return false;
    std::memcpy(g_report_path, report.c_str(), report.size() + 1);

    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(::getauxval(AT_PHDR)), &info) != 0) {
        g_program_base = info.dli_fbase;
    }

    install_alternate_stack();
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // While one report is written, no other fault signal interrupts it on the same thread.
    sigemptyset(&action.sa_mask);
    for (const int signal : kFaultSignals) sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
        ::sigaction(kFaultSignals[i], &action, &g_previous[i]);
    }
    return true;
}

// Installs the reporter before main() runs.
[[maybe_unused]] const bool g_installed_at_start = (install_crash_reporter(), true);

}  // namespace

void install_crash_reporter() {
    [[maybe_unused]] static const bool installed = install();
}

std::string crash_report_path(std::string_view program_path) {
    const std::size_t slash = program_path.rfind('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = program_path.substr(name_start);
    if (name.empty()) return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(program_path) + ".RPT";
    if (name.size() - dot - 1 < 3) return {};
    return std::string(program_path.substr(0, name_start + dot + 1)) + "RPT";
}

}  // namespace camvoro::shell
