/*
 * Runs the camctl program as a child process against a simulated camera and checks how rows of the
 * record table are closed. One test kills a long recording with SIGKILL, then checks that
 * repair_unclosed_segments ends the row at the last frame read back from the file. Another runs
 * one-second recordings of each type and three refused logins. A third repairs rows whose files
 * hold no frame or do not exist. ChildOutput reads stdout line by line while the child still runs,
 * and camctl() reads both output streams to their end and then collects the exit status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "camsim.h"
#include "recording/record_file.h"
#include "recording/segment_rows.h"
#include "recording_fixture.h"

namespace camvoro::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using camsim::Camera;

// Adds nothing to RecordingTest; dir(), data(), rows() and execute() used below come from that
// fixture.
class Repair : public RecordingTest {};

// Reads the child's output line by line.
class ChildOutput {
  public:
    // Takes the read end of a pipe and owns it: the destructor closes it, so each descriptor must
    // be given to one ChildOutput only.
    explicit ChildOutput(int fd) : fd_(fd) {}
    ~ChildOutput() { ::close(fd_); }
    // The next line that starts with `prefix`, or empty after the child closed its output.
    std::string next_line_starting(const std::string &prefix) {
        for (;;) {
            // Lines already buffered are used before reading more, and a line without the prefix
            // is dropped. Each call therefore moves forward, and a line skipped by one call is
            // never seen by a later one.
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                // rfind with position 0 can only match at the start, so this is a starts-with
                // test.
                if (line.rfind(prefix, 0) == 0) return line;
                continue;
            }
            char chunk[512];
            // Reached only when no full line is buffered; read blocks until the child writes more
            // or every write end is closed.
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            // End of output or a read error ends the search with an empty string. A last piece
            // without a newline is never returned.
            if (n <= 0) return {};
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
    std::string buffer_;
};

// A recording killed without warning keeps every frame written before the last second; the
// repair closes its row at the last complete frame.
TEST_F(Repair, ARecordingKilledWithSigkillIsReadableAndItsRowEndsAtTheLastFrame) {
    Camera camera;
    ASSERT_TRUE(camera.start(0));
    // O_CLOEXEC keeps the pipe from leaking into the exec'ed program; dup2 onto fd 1 makes a copy
    // without that flag, so only stdout stays open in camctl.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string port = std::to_string(camera.port());
    const std::string folder = (dir() / "rec").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        // The child works in the test directory; exit code 127 marks a failed chdir or a failed
        // exec.
        if (::chdir(dir().c_str()) != 0) _exit(127);
        ::execl(CAMVORO_CAMCTL, "camctl", "record", "127.0.0.1", port.c_str(), "admin", "",
                "--seconds", "600", "--folder", folder.c_str(), static_cast<char *>(nullptr));
        // Reached only if execl returned, which means the program could not be started.
        _exit(127);
    }
    ::close(out[1]);
    ChildOutput output(out[0]);
    // The parent's write end was closed just above, so if camctl dies before printing a "file "
    // line, this returns empty instead of blocking for ever.
    const std::string line = output.next_line_starting("file ");
    ASSERT_FALSE(line.empty());
    // Drops the five characters of "file " and keeps the path.
    const std::string path = line.substr(5);
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder));
    // Well past the first second's flush.
    ASSERT_TRUE(Camera::wait_until(
        [&] {
            // With an error_code, file_size returns uintmax_t(-1) on failure, which would pass the
            // size test, so the error is checked as well.
            std::error_code ec;
            return fs::file_size(path, ec) > 1500000 && !ec;
        },
        20000ms));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms the child died of the signal and did not exit first on its own.
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string name = fs::path(path).filename().string();
    // Before repair, the end fields still read 0, the state that the later test counts as unclosed
    // with [eYear]=0.
    EXPECT_EQ(rows("select * from record", {"filename", "eYear", "eSecond"}),
              std::vector<std::string>{name + "|0|0"});
    // The first pass closes the one open row and the second finds none, so running the repair
    // twice is harmless.
    EXPECT_EQ(repair_unclosed_segments(data()), 1u);
    EXPECT_EQ(repair_unclosed_segments(data()), 0u);

    RecordFileReader reader;
    ASSERT_TRUE(reader.open(path));
    RecordFrame frame;
    std::size_t video = 0;
    FrameTime last;
    // Walks every frame the reader still accepts, so last ends up as the time of the final
    // complete frame in the killed file.
    while (reader.read_frame(frame)) {
        if (frame.kind == kKindVideo) {
            ++video;
            // Each video record must hold at least 15 bytes, and the bytes at offsets 13 and 14
            // must have the fixed values checked below.
            ASSERT_GE(frame.record.size(), 15u);
            EXPECT_EQ(frame.record[13], 0xff);
            EXPECT_EQ(frame.record[14], 0xd8);
        } else {
            EXPECT_EQ(frame.kind, kKindAudio);
            // Any frame that is not video must be audio with 160 bytes of data.
            EXPECT_EQ(frame.data_length, 160u);
        }
        last = frame.time;
    }
    // More than 30 video frames survive, so the data flushed before the kill was kept.
    EXPECT_GT(video, 30u);
    // The repaired end time must equal the last frame's time in every field, from year down to
    // second.
    EXPECT_EQ(
        rows("select * from record", {"eYear", "eMonth", "eDay", "eHour", "eMinu", "eSecond"}),
        std::vector<std::string>{std::to_string(last.year) + "|" + std::to_string(last.month) +
                                 "|" + std::to_string(last.day) + "|" + std::to_string(last.hour) +
                                 "|" + std::to_string(last.minute) + "|" +
                                 std::to_string(last.second)});
}

// status stays -1 when the pipes could not be made or the child did not exit normally.
struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs camctl in the test's folder and collects what it prints.
ChildRun camctl(const fs::path &dir, const std::vector<std::string> &args) {
    int out[2];
    int err[2];
    // A failed pipe returns a default ChildRun with status -1, and no child is started.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (::chdir(dir.c_str()) != 0) _exit(127);
        // argv[0] is "camctl", followed by the caller's arguments and the null that execv requires
        // at the end.
        std::vector<char *> argv{const_cast<char *>("camctl")};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(CAMVORO_CAMCTL, argv.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildRun r;
    const auto drain = [](int fd, std::string &into) {
        char chunk[4096];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
            into.append(chunk, static_cast<std::size_t>(n));
        ::close(fd);
    };
    // stdout is read to its end before stderr is read, and each read end is closed after its
    // drain.
    drain(out[0], r.out);
    drain(err[0], r.err);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code of a normal exit, else -1, for example after a signal.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST_F(Repair, CamctlRecordPrintsItsFilesAndClosesTheRows) {
    Camera camera;
    ASSERT_TRUE(camera.start(0));
    const std::string port = std::to_string(camera.port());
    const std::string folder = (dir() / "rec").string();
    // Each type gets its own one-second recording into the same folder.
    for (const char *type : {"manual", "alarm", "plan"}) {
        const ChildRun run = camctl(dir(), {"record", "127.0.0.1", port, "admin", "", "--seconds",
                                            "1", "--type", type, "--folder", folder});
        EXPECT_EQ(run.status, 0) << run.err;
        // The printed path must lie in the given folder and start with the camera's address,
        // 127.0.0.1.
        const std::size_t at = run.out.find("file " + folder + "/127.0.0.1-");
        ASSERT_NE(at, std::string::npos) << run.out;
        // The path runs from just after "file " up to the end of that line.
        const std::string path = run.out.substr(at + 5, run.out.find('\n', at) - at - 5);
        EXPECT_GT(walk_record_file(path).frames, 0u) << path;
    }
    // Three rows in order of recordtype, with values 0, 1 and 3, all pointing at the folder.
    EXPECT_EQ(rows("select * from record order by [recordtype]", {"recordtype", "path"}),
              (std::vector<std::string>{"0|" + folder, "1|" + folder, "3|" + folder}));
    // No row is left with year 0, so every run closed its own row.
    EXPECT_EQ(rows("select count(*) as n from record where [eYear]=0", {"n"}),
              std::vector<std::string>{"0"});

    struct Refusal {
        std::vector<std::string> args;
        const char *reason;
    };
    // Starting and stopping a camera yields a port number with nobody listening on it.
    Camera closed;
    ASSERT_TRUE(closed.start(0));
    const std::string closed_port = std::to_string(closed.port());
    closed.stop();
    const Refusal refusals[] = {
        {{"record", "127.0.0.1", port, "admin", "wrong", "--seconds", "1"}, "password error !"},
        {{"record", "127.0.0.1", port, "nobody", "", "--seconds", "1"}, "username error !"},
        {{"record", "127.0.0.1", closed_port, "admin", "", "--seconds", "1"}, "connect error !"},
    };
    // Each refusal must exit with 1, name its reason on stderr and print no "file " line.
    for (const Refusal &r : refusals) {
        const ChildRun run = camctl(dir(), r.args);
        EXPECT_EQ(run.status, 1) << r.reason;
        EXPECT_NE(run.err.find(r.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("file "), std::string::npos) << run.out;
    }
}

TEST_F(Repair, ARowWhoseFileHoldsNoCompleteFrameEndsAtItsStart) {
    // Three cases with no complete frame: a file holding only what the writer puts at create, a
    // file of a few bytes after 24 zero bytes, and a name with no file at all.
    fs::create_directories(dir() / "rec");
    const std::string folder = (dir() / "rec").string();
    {
        RecordFileWriter w;
        ASSERT_TRUE(w.create(folder + "/header-only.record", "cam"));
        ASSERT_TRUE(w.close());
    }
    std::ofstream(folder + "/torn.record") << std::string(24, '\0') << "\x09\0\0";
    for (const char *name : {"header-only.record", "torn.record", "missing.record"}) {
        ASSERT_TRUE(
            insert_segment_row(data(), {name, folder, "mac", 0, {2026, 12, 8, 7, 8, 9, 0}, {}}));
    }
    // All three rows count as repaired, and each end is set to its own start time.
    EXPECT_EQ(repair_unclosed_segments(data()), 3u);
    EXPECT_EQ(rows("select * from record", {"eYear", "eHour", "eMinu", "eSecond"}),
              (std::vector<std::string>{"2026|7|8|9", "2026|7|8|9", "2026|7|8|9"}));
}

}  // namespace
}  // namespace camvoro::recording
