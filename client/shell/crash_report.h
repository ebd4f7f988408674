// Crash reporter: when the process dies of a fault signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT, SIGTRAP), a plain-text report is appended to a file next to the program, then the
// handler that was installed before the reporter (or the default action) takes over, so the process
// still dies of its signal.
//
// The reporter installs itself during static initialisation. Programs call
// install_crash_reporter() as their first step as well, which keeps the reporter linked in;
// every call after the first does nothing.
#pragma once

#include <string>
#include <string_view>

namespace camvoro::shell {

// Installs the fault handlers (on an alternate signal stack for the calling thread) and
// computes the report file name from /proc/self/exe. Idempotent and thread-safe. When the
// program gets no report file (see crash_report_path) nothing is installed.
void install_crash_reporter();

// The report file of a program file: the text after the last "." of the file name is replaced
// by "RPT" ("x.exe" -> "x.RPT"); a file name without "." gets ".RPT" appended ("camvoro" ->
// "camvoro.RPT"). An extension shorter than three characters means no report: "" is returned.
// Dots in folder names and a leading dot of a hidden file name do not start an extension.
std::string crash_report_path(std::string_view program_path);

}  // namespace camvoro::shell
