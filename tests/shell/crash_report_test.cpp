/*
 * Tests the crash reporter in two ways: a table check of how crash_report_path derives the report
 * name, and real crashes of the crash helper. For each crash, TempDir copies the helper into its
 * own folder, run_child runs it with a crash mode, and the test checks the signal it died of. The
 * .RPT file written next to the helper is then read with read_lines, checked line by line against
 * the fixed layout by parse_reports, and tested for internal agreement by expect_consistent.
 * Reports are appended to the file, so each test needs its own TempDir to count only its own
 * crashes.
 */
#include "shell/crash_report.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using camvoro::shell::crash_report_path;

// --- the report file name -------------------------------------------------------------------

TEST(CrashReportPath, ReplacesTheExtensionOrAppendsOne) {
    struct Case {
        const char *program;
        const char *report;
    };
    // An extension of three or more characters is replaced by "RPT", and a name with no extension
    // gets ".RPT" appended. A shorter extension, a trailing slash or an empty path gives an empty
    // string, which means no report is written.
    const Case cases[] = {
        {"/opt/camvoro/camvoro", "/opt/camvoro/camvoro.RPT"},
        {"/opt/camvoro/client.exe", "/opt/camvoro/client.RPT"},
        {"/opt/camvoro/client.longer", "/opt/camvoro/client.RPT"},
        {"/opt/camvoro/a.b.exe", "/opt/camvoro/a.b.RPT"},
        {"client.exe", "client.RPT"},
        // A dot in a folder name is not an extension of the program file.
        {"/opt/cam.d/camvoro", "/opt/cam.d/camvoro.RPT"},
        {"/tmp/x.y/client.exe", "/tmp/x.y/client.RPT"},
        // Neither is the leading dot of a hidden file name.
        {"/opt/camvoro/.client", "/opt/camvoro/.client.RPT"},
        // Extensions shorter than three characters: no report.
        {"/opt/camvoro/client.ab", ""},
        {"/opt/camvoro/client.a", ""},
        {"/opt/camvoro/client.", ""},
        {"/opt/camvoro/", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(crash_report_path(c.program), c.report) << "program: " << c.program;
    }
}

// --- running the crash helper ---------------------------------------------------------------

// A folder of its own per test (its name holds a dot, which must not count as an extension).
class TempDir {
  public:
    // mkdtemp fills in the XXXXXX in place, which is why the writable buffer from pattern.data()
    // is passed. A failure throws, which fails the test.
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "camvoro-crash.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        path_ = pattern;
    }
    // The error_code overload of remove_all keeps the destructor from throwing.
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const fs::path &path() const { return path_; }

    // Copies the crash helper into the folder under `name`, since reports go next to it.
    fs::path install_helper(const std::string &name) const {
        // copy_file throws if the target exists. Each TempDir is new, so one helper is installed
        // per folder.
        const fs::path target = path_ / name;
        fs::copy_file(CAMVORO_CRASH_HELPER, target);
        return target;
    }

    // Sorted, because directory_iterator gives no fixed order.
    std::vector<std::string> file_names() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    fs::path path_;
};

// How a child ended, printable for assertions.
std::string describe_wait_status(int status) {
    // The signal case is checked first. Tests compare the whole text against killed_by(), so a
    // normal exit, including 127 from a failed exec, shows up as a mismatch.
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}
std::string killed_by(int signal) {
    return "killed by signal " + std::to_string(signal);
}

// Runs `program how` without core dumps; `extra_env` ("NAME=value") is added to our
// environment. In sanitizer builds the sanitizer's own fault handlers stay out of the way, so
// the reporter hands over to the default action as in a normal build. Returns
// describe_wait_status() of its end.
std::string run_child(const fs::path &program, const std::string &how,
                      const std::string &extra_env = {}) {
    // argv and envp point into strings that stay alive until execve. Both vectors are built before
    // fork, so the child only calls setrlimit, execve and _exit.
    const std::string program_text = program.string();
    std::vector<char *> argv{const_cast<char *>(program_text.c_str()),
                             const_cast<char *>(how.c_str()), nullptr};
    std::vector<char *> envp;
    // A static array because envp needs non-const char*. It goes first, and any inherited
    // ASAN_OPTIONS entry is skipped (13 is the length of "ASAN_OPTIONS=") so it cannot override
    // these settings.
    static char sanitizer_options[] =
        "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
        "handle_abort=0";
    envp.push_back(sanitizer_options);
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) envp.push_back(*e);
    }
    if (!extra_env.empty()) envp.push_back(const_cast<char *>(extra_env.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        // A core size of 0 keeps each deliberate crash from writing a core file.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the status is always the child's real
    // end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return describe_wait_status(status);
}

std::vector<std::string> read_lines(const fs::path &file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// --- reading reports ------------------------------------------------------------------------

struct Frame {
    // address and frame are the first two hex columns of a call-stack line; section is the
    // four-digit part before the colon; module is the trailing text.
    std::uint64_t address = 0;
    std::uint64_t frame = 0;
    std::string section;
    std::string module;
};

struct Report {
    // fault_section and fault_offset stay as text, because expect_consistent rebuilds the first
    // frame's "section:offset" string from them.
    std::string exception;  // code and name
    std::uint64_t fault_address = 0;
    std::string fault_section;
    std::string fault_offset;
    std::string fault_module;
    std::uint64_t rip = 0;
    std::uint64_t rbp = 0;
    std::vector<Frame> frames;
    std::string first_frame_logical;  // "section:offset" of the first frame
};

// Base 16. The regexes only capture upper-case hex digits, so stoull gets valid input.
std::uint64_t hex_value(const std::string &text) {
    return std::stoull(text, nullptr, 16);
}

// Reads consecutive reports from `lines`, checking every line against the layout; the lines
// after the last report are left in `rest`.
std::vector<Report> parse_reports(const std::vector<std::string> &lines,
                                  std::vector<std::string> *rest = nullptr) {
    // Every captured field has a fixed width: 16 hex digits for 64-bit values and 4 for segments
    // and sections. A separator is "//" followed by exactly 53 '=' characters.
    const std::string h16 = "([0-9A-F]{16})";
    const std::string h4 = "([0-9A-F]{4})";
    const std::regex separator("//={53}");
    const std::regex exception_line("Exception code: ([0-9A-F]{8} .+)");
    const std::regex fault_line("Fault address:  " + h16 + " ([0-9A-F]{2}):" + h16 + " (.*)");
    const char *general[] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI"};
    const std::regex rip_line("CS:RIP:" + h4 + ":" + h16);
    const std::regex rsp_line("SS:RSP:" + h4 + ":" + h16 + "  RBP:" + h16);
    const std::regex segment_line("DS:" + h4 + "  ES:" + h4 + "  FS:" + h4 + "  GS:" + h4);
    const std::regex flags_line("Flags:" + h16);
    const std::regex frame_line(h16 + "  " + h16 + "  " + h4 + ":" + h16 + " (.*)");

    std::vector<Report> reports;
    std::size_t i = 0;
    std::smatch m;
    // Matches line i into m and advances. On a mismatch it records a failure with the 1-based line
    // number and returns false, and the caller stops parsing; a half-read report is not added.
    auto next = [&](const std::regex &pattern, const char *what) {
        if (i < lines.size() && std::regex_match(lines[i], m, pattern)) {
            ++i;
            return true;
        }
        ADD_FAILURE() << "line " << i + 1 << ": expected " << what << ", got \""
                      << (i < lines.size() ? lines[i] : "<end of file>") << "\"";
        return false;
    };
    // regex_match with an empty pattern accepts only an empty line.
    const std::regex empty("");
    // A report starts only at a separator line. Any other line ends the loop, and it and
    // everything after it go to `rest`.
    while (i < lines.size() && std::regex_match(lines[i], separator)) {
        ++i;
        Report r;
        if (!next(exception_line, "exception code")) break;
        r.exception = m[1];
        if (!next(fault_line, "fault address")) break;
        r.fault_address = hex_value(m[1]);
        r.fault_section = m[2];
        r.fault_offset = m[3];
        r.fault_module = m[4];
        // Six general registers in fixed order, RAX to RDI, each on its own line.
        if (!next(empty, "empty line") || !next(std::regex("Registers:"), "Registers:")) break;
        bool ok = true;
        for (const char *name : general) {
            ok = ok && next(std::regex(std::string(name) + ":" + h16), name);
        }
        if (!ok || !next(rip_line, "CS:RIP")) break;
        // m[1] is the four-digit CS and m[2] the RIP value. In the RSP line, m[3] is RBP.
        r.rip = hex_value(m[2]);
        if (!next(rsp_line, "SS:RSP")) break;
        r.rbp = hex_value(m[3]);
        if (!next(segment_line, "segments") || !next(flags_line, "flags")) break;
        if (!next(empty, "empty line") || !next(std::regex("Call stack:"), "Call stack:") ||
            !next(std::regex("Address   Frame     Logical addr  Module"), "stack header")) {
            break;
        }
        // Frame lines are taken until the first line that does not match. The first frame's
        // section and offset also become first_frame_logical.
        while (i < lines.size() && std::regex_match(lines[i], m, frame_line)) {
            if (r.frames.empty()) r.first_frame_logical = m[3].str() + ":" + m[4].str();
            r.frames.push_back({hex_value(m[1]), hex_value(m[2]), m[3], m[5]});
            ++i;
        }
        // A report without frames is still kept, so the count checks in the tests stay meaningful.
        if (r.frames.empty()) ADD_FAILURE() << "report " << reports.size() + 1 << ": no frames";
        if (!next(empty, "empty line after the call stack")) break;
        reports.push_back(std::move(r));
    }
    // On a break, i points at the failing line, so rest begins there.
    if (rest != nullptr) rest->assign(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
    return reports;
}

// What every report shows about itself; a fault in the helper's own code (built with frame
// pointers) also has frames in the helper.
void expect_consistent(const Report &r, const fs::path &program, bool faults_in_program = true) {
    // Ties the report to itself: the fault address is RIP, and frame 0 is RIP with RBP. For
    // example, fault section "01" with offset X must give a first frame of "0001:X", the same
    // "0001" section that frames in the program carry. The fault section is only required to be
    // "01" when a module is named.
    EXPECT_EQ(r.fault_address, r.rip);
    if (!r.fault_module.empty()) {
        EXPECT_EQ(r.fault_section, "01");
    }
    ASSERT_FALSE(r.frames.empty());
    EXPECT_EQ(r.frames[0].address, r.rip);
    EXPECT_EQ(r.frames[0].frame, r.rbp);
    EXPECT_EQ(r.first_frame_logical, "00" + r.fault_section + ":" + r.fault_offset);
    // At most 256 frames are allowed.
    EXPECT_LE(r.frames.size(), 256u);
    bool names_program = false;
    // From frame 1 on, each frame pointer must be 8-aligned and strictly higher than the one
    // before. A repeated or lower pointer fails the test.
    for (std::size_t k = 1; k < r.frames.size(); ++k) {
        EXPECT_EQ(r.frames[k].frame % 8, 0u) << "frame " << k;
        EXPECT_GT(r.frames[k].frame, r.frames[k - 1].frame) << "frame " << k;
    }
    for (const Frame &f : r.frames) {
        if (f.module == program.string()) {
            names_program = true;
            EXPECT_EQ(f.section, "0001");
        }
    }
    // Cases with faults_in_program false, such as abort, skip the frame-in-program check.
    if (faults_in_program) {
        EXPECT_TRUE(names_program) << "no frame in " << program;
    }
}

// --- crashes --------------------------------------------------------------------------------

struct CrashCase {
    const char *how;
    int signal;
    const char *exception;  // code and name
    // False when the signal is raised inside the C library: its code keeps no frame pointers,
    // so the walk ends there.
    bool faults_in_program;
};

// Lets gtest print a parameter as its `how` text instead of its raw bytes.
void PrintTo(const CrashCase &c, std::ostream *os) {
    *os << c.how;
}

class CrashReport : public ::testing::TestWithParam<CrashCase> {};

// Expects exactly one report with nothing after it. The exception text must match, and when the
// fault is in the helper, the fault module must be the helper's full path.
TEST_P(CrashReport, ChildDiesOfItsSignalAfterAppendingOneReport) {
    // The helper installs the reporter a second time in main(): still one report per crash.
    const CrashCase &c = GetParam();
    const TempDir dir;
    const fs::path program = dir.install_helper("camvoro_crash_helper");

    EXPECT_EQ(run_child(program, c.how), killed_by(c.signal));

    const fs::path report_file = dir.path() / "camvoro_crash_helper.RPT";
    ASSERT_TRUE(fs::exists(report_file));
    std::vector<std::string> rest;
    const std::vector<Report> reports = parse_reports(read_lines(report_file), &rest);
    ASSERT_EQ(reports.size(), 1u);
    // gtest builds the streamed message only on failure, so rest.front() is read only when rest is
    // not empty.
    EXPECT_TRUE(rest.empty()) << "after the report: " << rest.front();
    EXPECT_EQ(reports[0].exception, c.exception);
    if (c.faults_in_program) {
        EXPECT_EQ(reports[0].fault_module, program.string());
    }
    expect_consistent(reports[0], program, c.faults_in_program);
}

// Test names from the generator may hold only letters, digits and underscores, so "null-write"
// becomes "null_write".
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashReport,
    ::testing::Values(CrashCase{"null-write", SIGSEGV, "C0000005 ACCESS_VIOLATION", true},
                      CrashCase{"thread-null-write", SIGSEGV, "C0000005 ACCESS_VIOLATION", true},
                      CrashCase{"stack-overflow", SIGSEGV, "C0000005 ACCESS_VIOLATION", true},
                      CrashCase{"int-divide", SIGFPE, "C0000094 INT_DIVIDE_BY_ZERO", true},
                      CrashCase{"float-divide", SIGFPE, "C000008E FLT_DIVIDE_BY_ZERO", true},
                      CrashCase{"illegal", SIGILL, "C000001D ILLEGAL_INSTRUCTION", true},
                      CrashCase{"bus", SIGBUS, "C0000006 IN_PAGE_ERROR", true},
                      CrashCase{"breakpoint", SIGTRAP, "80000003 BREAKPOINT", true},
                      // No code of its own: the signal number and the system's text for it.
                      CrashCase{"abort", SIGABRT, "00000006 Aborted", false}),
    [](const ::testing::TestParamInfo<CrashCase> &param) {
        std::string name = param.param.how;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Two runs of the same helper in the same folder. The second report is appended after the first,
// in run order.
TEST(CrashReportFile, TwoCrashesAppendTwoReportsInOrder) {
    const TempDir dir;
    const fs::path program = dir.install_helper("camvoro_crash_helper");

    EXPECT_EQ(run_child(program, "null-write"), killed_by(SIGSEGV));
    EXPECT_EQ(run_child(program, "int-divide"), killed_by(SIGFPE));

    std::vector<std::string> rest;
    const std::vector<Report> reports =
        parse_reports(read_lines(dir.path() / "camvoro_crash_helper.RPT"), &rest);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(reports[0].exception, "C0000005 ACCESS_VIOLATION");
    EXPECT_EQ(reports[1].exception, "C0000094 INT_DIVIDE_BY_ZERO");
}

// Checks the whole folder listing. For "client.ab" the folder must hold only the helper, with no
// report file.
TEST(CrashReportFile, FollowsTheProgramFileName) {
    struct Case {
        const char *program;
        const char *report;  // "" when no report is written
    };
    const Case cases[] = {
        {"client.exe", "client.RPT"},
        {"client", "client.RPT"},
        {"client.ab", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        const TempDir dir;
        const fs::path program = dir.install_helper(c.program);

        // The process dies of its signal whether or not there is a report.
        EXPECT_EQ(run_child(program, "null-write"), killed_by(SIGSEGV));

        std::vector<std::string> expected{c.program};
        // *c.report != '\0' tests for the empty string, which marks "no report expected".
        if (*c.report != '\0') expected.emplace_back(c.report);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.file_names(), expected);
        if (*c.report != '\0') {
            const std::vector<Report> reports = parse_reports(read_lines(dir.path() / c.report));
            ASSERT_EQ(reports.size(), 1u);
            expect_consistent(reports[0], program);
        }
    }
}

// The marker file is the report file itself, so the previous handler's line lands after the
// report. A rest of exactly that one line shows the reporter wrote its report first and then
// passed control to the handler installed before it.
TEST(CrashReportChain, PreviousHandlerRunsAfterTheReport) {
    const TempDir dir;
    const fs::path program = dir.install_helper("camvoro_crash_helper");
    const fs::path report_file = dir.path() / "camvoro_crash_helper.RPT";

    // The helper's own handler appends its line to the report file and restores the default.
    EXPECT_EQ(
        run_child(program, "null-write", "CAMVORO_TEST_PREVIOUS_HANDLER=" + report_file.string()),
        killed_by(SIGSEGV));

    std::vector<std::string> rest;
    const std::vector<Report> reports = parse_reports(read_lines(report_file), &rest);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].exception, "C0000005 ACCESS_VIOLATION");
    EXPECT_EQ(rest, std::vector<std::string>{"previous handler ran"});
}

}  // namespace
