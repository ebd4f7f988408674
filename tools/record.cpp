/*
 * Runs a timed recording of one camera from a shell, using the client's recording library with a
 * printing reporter and either storage management or a fixed folder. record connects to the store
 * and repairs unclosed segment rows. It then builds the StorageManager and Recorder, starts one
 * CameraRecording of the chosen type, and blocks on LinkWatch until the channel reports video or a
 * failure. LinkWatch is filled by the protocol event callback and read by record, both under its
 * mutex. The listener is cleared before the CameraRecording scope ends, so no later event reaches
 * the watch.
 */
#include "record.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "protocol/session.h"
#include "recording/disks.h"
#include "recording/recorder.h"
#include "recording/reporter.h"
#include "recording/segment_rows.h"
#include "recording/storage_manager.h"
#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/statements.h"

namespace camvoro::camctl {

namespace {

using namespace camvoro::recording;
namespace protocol = camvoro::protocol;

// Upper bound on the wait for video or a failure; past it, record fails with "no answer from the
// camera".
constexpr auto kStartTimeout = std::chrono::seconds(15);

// Status lines and warnings printed as they come.
class PrintingReporter final : public Reporter {
  public:
    explicit PrintingReporter(FILE *out) : out_(out) {}
    // The first argument is ignored and the line reads "log TYPE ADDRESS:TEXT"; %.*s is used
    // because a string_view need not end in a null.
    void write_log(std::string_view, std::string_view address, std::string_view text,
                   int type) override {
        // Each line is written and flushed under lock_, so lines from concurrent callers do not
        // interleave.
        std::lock_guard g(lock_);
        std::fprintf(out_, "log %d %.*s:%.*s\n", type, static_cast<int>(address.size()),
                     address.data(), static_cast<int>(text.size()), text.data());
        std::fflush(out_);
    }
    void show_warning(std::string_view text) override {
        std::lock_guard g(lock_);
        std::fprintf(out_, "warning %.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(out_);
    }

  private:
    std::mutex lock_;
    FILE *out_;
};

// Waits for the recording channel to get video, or for the reason it will not.
struct LinkWatch {
    std::mutex lock;
    std::condition_variable changed;
    // Set only by a successful video event and never reset.
    bool granted = false;              // guarded by lock
    // Holds the first failure text only; later failures leave it unchanged.
    std::optional<std::string> error;  // guarded by lock

    // Maps protocol events to a failure text: connect 1 or 3, login 2 (connection limit) or any
    // other nonzero, verify 1 (user) or 5 (password) or any other nonzero, video nonzero. For
    // example, a login event with v = 2 stores "reach maxnum connection !". Events not listed
    // return without touching the watch or waking the waiter.
    static void on_event(int, std::int32_t event, std::int32_t v, void *user) {
        auto *w = static_cast<LinkWatch *>(user);
        const char *text = nullptr;
        bool ok = false;
        switch (event) {
            case protocol::MOIP_EV_CONNECT:
                text = v == 1 ? "connect error !" : v == 3 ? "IP error !" : nullptr;
                break;
            case protocol::MOIP_EV_LOGIN:
                text = v == 2 ? "reach maxnum connection !" : v != 0 ? "login error !" : nullptr;
                break;
            case protocol::MOIP_EV_VERIFY:
                text = v == 0   ? nullptr
                       : v == 1 ? "username error !"
                       : v == 5 ? "password error !"
                                : "login error !";
                break;
            case protocol::MOIP_EV_VIDEO:
                ok = v == 0;
                text = v == 0 ? nullptr : "open video error !";
                break;
            default:
                return;
        }
        std::lock_guard g(w->lock);
        if (ok) w->granted = true;
        if (text && !w->error) w->error = text;
        w->changed.notify_all();
    }
};

// user is the FILE* given to set_segment_listener; the flush shows the line while recording goes
// on.
void print_segment(const std::string &path, void *user) {
    std::fprintf(static_cast<FILE *>(user), "file %s\n", path.c_str());
    std::fflush(static_cast<FILE *>(user));
}

// The camera's name and MAC from the device table when it is listed there.
RecordedCamera camera_of(store::CPData &data, const RecordOptions &o) {
    // These defaults, built from the options, are returned unchanged when the select fails or no
    // row matches.
    RecordedCamera camera{o.host, o.host, o.port, o.user, o.password, {}};
    store::CRowSet rows;
    if (!data.Select(rows, store::sql::kDeviceSelectAll)) return camera;
    for (; !rows.is_eof(); rows.move_next()) {
        // The first row matching both the IP text and the port wins.
        if (rows.get_text("deviceip") == o.host && rows.get_long("deviceport") == o.port) {
            camera.device_name = rows.get_text("devicename");
            camera.mac = rows.get_text("mac");
            break;
        }
    }
    return camera;
}

}  // namespace

int record(const RecordOptions &o, FILE *out, FILE *err) {
    store::CPData data;
    // Returns 1 with no message of its own.
    if (!data.Connect()) return 1;  // the store has shown why
    // Runs before anything here opens segment rows, so the count covers only rows already left
    // open.
    const std::size_t repaired = repair_unclosed_segments(data);
    if (repaired > 0) std::fprintf(out, "repaired %zu unclosed segment rows\n", repaired);

    PrintingReporter reporter(out);
    LinuxDiskSource disks;
    StorageManager storage(data, disks, reporter, system_clock());
    storage.load_storage();
    // As the disk tab does: fixed disks not yet listed are listed, enabled.
    if (o.folder.empty()) storage.load_disk_tab();
    std::unique_ptr<FixedFolder> fixed;
    if (!o.folder.empty()) fixed = std::make_unique<FixedFolder>(o.folder);
    // fixed is declared before recorder, so it is destroyed after it and outlives every use
    // through folders.
    FolderChooser &folders = fixed ? static_cast<FolderChooser &>(*fixed) : storage;

    Recorder recorder({data, folders, reporter, system_clock()});
    // The segment length comes from storage management even when a fixed folder is used.
    recorder.set_segment_length(storage.segment_length());
    recorder.set_segment_listener(&print_segment, out);
    RecordingState state;
    // state and watch live outside the block below, so they outlive camera.
    LinkWatch watch;
    int status = 0;
    {
        CameraRecording camera(recorder, camera_of(data, o), state);
        // Set before any recording starts, so the first connect and login events already reach the
        // watch.
        camera.set_event_listener(&LinkWatch::on_event, &watch);
        // Any type other than manual or alarm uses plan_recording; record_command admits only
        // manual, alarm and plan.
        if (o.type == "manual")
            camera.toggle_manual_recording();
        else if (o.type == "alarm")
            camera.start_alarm_recording(1);
        else
            camera.plan_recording(0);

        std::unique_lock g(watch.lock);
        // The predicate covers an event that arrived before the wait began, as well as spurious
        // wakeups.
        watch.changed.wait_for(g, kStartTimeout, [&] { return watch.granted || watch.error; });
        // A stored failure wins even if video was also granted.
        if (watch.error || !watch.granted) {
            std::fprintf(err, "camctl: %s\n",
                         watch.error ? watch.error->c_str() : "no answer from the camera");
            status = 1;
        } else {
            // Records until the time is up; a lost link ends nothing, as in the client.
            watch.changed.wait_for(g, std::chrono::seconds(o.seconds), [] { return false; });
        }
        // Released before clearing the listener, since on_event takes the same lock.
        g.unlock();
        camera.set_event_listener(nullptr, nullptr);
        // The camera's recordings stop here, closing files and rows.
    }
    return status;
}

// argv[1] is the subcommand, so the positional arguments start at argv[2].
int record_command(int argc, char **argv, FILE *out, FILE *err) {
    const auto usage = [&] {
        std::fprintf(err,
                     "usage: camctl record HOST PORT USER PASSWORD [--seconds S] "
                     "[--type manual|alarm|plan] [--folder DIR]\n");
        return 2;
    };
    if (argc < 6) return usage();
    RecordOptions o;
    o.host = argv[2];
    char *end = nullptr;
    const long port = std::strtol(argv[3], &end, 10);
    // Rejects an empty string, trailing characters such as "80x", and values outside 1 to 65535.
    if (end == argv[3] || *end != '\0' || port < 1 || port > 65535) {
        std::fprintf(err, "camctl: bad port '%s'\n", argv[3]);
        return 2;
    }
    o.port = static_cast<uint16_t>(port);
    o.user = argv[4];
    o.password = argv[5];
    // Options come in flag and value pairs; a flag without a value gives the usage text.
    for (int i = 6; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--seconds") {
            const long s = std::strtol(v.c_str(), &end, 10);
            // Seconds must be a whole number from 1 to 86400.
            if (end == v.c_str() || *end != '\0' || s < 1 || s > 86400) return usage();
            o.seconds = static_cast<int>(s);
        } else if (a == "--type" && (v == "manual" || v == "alarm" || v == "plan")) {
            o.type = v;
        } else if (a == "--folder" && !v.empty()) {
            o.folder = v;
        } else {
            std::fprintf(err, "camctl: unknown or incomplete option '%s'\n", a.c_str());
            return usage();
        }
    }
    return record(o, out, err);
}

}  // namespace camvoro::camctl
