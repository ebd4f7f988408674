// camsim: serves N simulated cameras on consecutive loopback ports until Ctrl-C.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camsim.h"
#include "search_options.h"

namespace {

// Printed together with kSearchUsage: to stdout for --help, and to stderr after a bad argument.
const char kUsage[] =
    "usage: camsim --cameras N --port P [options]\n"
    "  --cameras N          number of cameras, on ports P, P+1, ... (default 1)\n"
    "  --port P             first port on 127.0.0.1 (0: free ports)\n"
    "  --fps F              frames per second (default 25)\n"
    "  --size WxH           640x480 (default) or 320x240\n"
    "  --user U --password W  the camera's account (default admin, empty password)\n"
    "  --solid RRGGBB       flat-colour frames instead of the test picture\n"
    "  --no-audio, --no-talk  the camera has no audio / no talk (start answers 7)\n"
    "  --quiet              no line per login, stream start/stop and HTTP request\n"
    "each camera's port also serves HTTP: firmware and web UI uploads (POST\n"
    "/upgrade_firmware.cgi and /upgrade_htmls.cgi, account in user= and pwd=, 401 when wrong)\n"
    "and the settings CGIs (Basic account): /get_params.cgi, /get_status.cgi, /get_misc.cgi,\n"
    "/get_log.cgi, /set_network.cgi ... /set_alarm.cgi, /wifi_scan.cgi,\n"
    "/get_wifi_scan_result.cgi, /test_mail.cgi, /test_ftp.cgi, /reboot.cgi,\n"
    "/restore_factory.cgi, /backup_params.cgi, /restore_params.cgi (POST)\n"
    "faults:\n"
    "  --refuse-login CODE  answer every login with CODE (2: camera full)\n"
    "  --refuse-verify CODE answer every verify with CODE\n"
    "  --refuse-video CODE, --refuse-audio CODE, --refuse-talk CODE\n"
    "  --stall MS           delay every command answer by MS milliseconds\n"
    "  --drop-after S       drop every connection once, S seconds after start\n"
    "  --drop-every S       drop every connection every S seconds\n"
    "  every --fault-every S seconds (default 5):\n"
    "  --garbage            garbage bytes before the next command and media message\n"
    "  --split-header N     a command header sent as N bytes, a 200 ms pause, the rest\n"
    "  --oversize BYTES     a command with an unknown id and BYTES payload bytes\n"
    "  --media-cmd0 BYTES   media command 0 with BYTES payload bytes\n"
    "  --media-cmd3         media command 3 (the client must rebuild its session)\n"
    "  --alarm KIND         an alarm notification of this kind\n"
    "  upload answers (one of):\n"
    "  --upload-close-early BYTES  reset the connection after BYTES bytes of the body\n"
    "  --upload-no-answer   read the whole upload, then close without a word\n"
    "  --upload-stall       read the whole upload and never answer\n"
    "  --upload-answer TEXT answer a good upload with TEXT instead of \"ok.\\n\"\n"
    "  --http-fault F       the settings CGIs answer with a fault: wrong-status, split-head,\n"
    "                       long-head, early-close, stall or huge-length\n";

// Filled by parse_args. Optional fields stay empty unless their option was given, so main calls
// the matching Camera setter only then and the Camera's own defaults stand otherwise.
struct Config {
    int cameras = 1;
    // -1 marks "no --port given", which parse_args refuses. 0 lets every camera pick a free port.
    int port = -1;
    int fps = 25;
    int width = 640;
    int height = 480;
    std::string user = "admin";
    std::string password;
    std::optional<uint32_t> solid;
    bool audio = true;
    bool talk = true;
    bool quiet = false;
    std::optional<int> refuse_login, refuse_verify, refuse_video, refuse_audio, refuse_talk;
    int stall_ms = 0;
    // drop_after and drop_every are in seconds; 0 means off.
    int drop_after = 0;
    int drop_every = 0;
    // Sets both the period of the periodic faults and the delay before the first round.
    int fault_every = 5;
    bool garbage = false;
    // Limited to 1..22 by parse_args, so the first part is always shorter than the 23-byte header.
    // 0 means off.
    int split_header = 0;
    int oversize = 0;
    std::optional<int> media_cmd0;
    bool media_cmd3 = false;
    std::optional<int> alarm;
    // Each upload option overwrites fault, so the last one given decides which fault applies.
    // early_close_after and text keep any value set before.
    camvoro::camsim::UploadFaults upload;
    camvoro::camsim::HttpFault http_fault = camvoro::camsim::HttpFault::none;
    camvoro::camsim::SearchConfig search;
};

// The whole text must be consumed, so "12x" gives nothing, and a value out of range of long also
// gives nothing. With base 16 there is no "0x" prefix, so --solid takes "ff0000".
std::optional<long> parse_number(std::string_view text, int base = 10) {
    long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Walks argv once. Options that take a value consume it by advancing i through value(). On an
// unknown option or a bad value it prints one line to stderr and returns false.
bool parse_args(int argc, char **argv, Config &cfg) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Kept because value() advances i, and the error message must name the option, not its
        // value.
        const char *option = argv[i];
        // Advancing i here makes the loop skip the value. Nothing when the option is the last
        // argument.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        // The range is checked in long before the narrowing to int, and every hi passed is small
        // enough to fit in int.
        auto number = [&](long lo, long hi) -> std::optional<int> {
            auto text = value();
            if (!text) return std::nullopt;
            auto v = parse_number(*text);
            if (!v || *v < lo || *v > hi) return std::nullopt;
            return static_cast<int>(*v);
        };
        // A generic lambda, so field can be an int or a std::optional<int>. The field is left
        // unchanged when the value is bad.
        auto set = [&](auto &field, long lo, long hi) {
            auto v = number(lo, hi);
            if (v) field = *v;
            return v.has_value();
        };
        bool ok = true;
        // The empty branch means a search option was taken. parse_search_option may itself have
        // advanced i and cleared ok.
        if (camvoro::camsim::parse_search_option(argc, argv, i, cfg.search, ok)) {
        } else if (arg == "--cameras")
            ok = set(cfg.cameras, 1, 1024);
        else if (arg == "--port")
            ok = set(cfg.port, 0, 65535);
        else if (arg == "--fps")
            ok = set(cfg.fps, 1, 100);
        else if (arg == "--size") {
            // A missing value compares unequal to both sizes and so ends in ok = false.
            auto v = value();
            if (v == "640x480")
                cfg.width = 640, cfg.height = 480;
            else if (v == "320x240")
                cfg.width = 320, cfg.height = 240;
            else
                ok = false;
        } else if (arg == "--user") {
            auto v = value();
            ok = v.has_value();
            if (ok) cfg.user = *v;
        } else if (arg == "--password") {
            auto v = value();
            ok = v.has_value();
            if (ok) cfg.password = *v;
        } else if (arg == "--solid") {
            auto v = value();
            auto rgb = v ? parse_number(*v, 16) : std::nullopt;
            ok = rgb && *rgb >= 0 && *rgb <= 0xffffff;
            if (ok) cfg.solid = static_cast<uint32_t>(*rgb);
        } else if (arg == "--no-audio")
            cfg.audio = false;
        else if (arg == "--no-talk")
            cfg.talk = false;
        else if (arg == "--quiet")
            cfg.quiet = true;
        else if (arg == "--refuse-login")
            ok = set(cfg.refuse_login, 1, 65535);
        else if (arg == "--refuse-verify")
            ok = set(cfg.refuse_verify, 1, 65535);
        else if (arg == "--refuse-video")
            ok = set(cfg.refuse_video, 1, 65535);
        else if (arg == "--refuse-audio")
            ok = set(cfg.refuse_audio, 1, 65535);
        else if (arg == "--refuse-talk")
            ok = set(cfg.refuse_talk, 1, 65535);
        else if (arg == "--stall")
            ok = set(cfg.stall_ms, 0, 600000);
        else if (arg == "--drop-after")
            ok = set(cfg.drop_after, 1, 86400);
        else if (arg == "--drop-every")
            ok = set(cfg.drop_every, 1, 86400);
        else if (arg == "--fault-every")
            ok = set(cfg.fault_every, 1, 86400);
        else if (arg == "--garbage")
            cfg.garbage = true;
        else if (arg == "--split-header")
            ok = set(cfg.split_header, 1, 22);
        else if (arg == "--oversize")
            ok = set(cfg.oversize, 1, 16 * 1024 * 1024);
        else if (arg == "--media-cmd0")
            ok = set(cfg.media_cmd0, 0, 1024 * 1024);
        else if (arg == "--media-cmd3")
            cfg.media_cmd3 = true;
        else if (arg == "--alarm")
            ok = set(cfg.alarm, 0, 255);
        else if (arg == "--upload-close-early") {
            auto v = value();
            auto bytes = v ? parse_number(*v) : std::nullopt;
            // Negative counts are refused; there is no upper bound.
            ok = bytes && *bytes >= 0;
            if (ok) {
                cfg.upload.fault = camvoro::camsim::UploadFault::close_early;
                cfg.upload.early_close_after = static_cast<uint64_t>(*bytes);
            }
        } else if (arg == "--upload-no-answer")
            cfg.upload.fault = camvoro::camsim::UploadFault::no_answer;
        else if (arg == "--upload-stall")
            cfg.upload.fault = camvoro::camsim::UploadFault::stall;
        else if (arg == "--upload-answer") {
            auto v = value();
            ok = v.has_value();
            if (ok) {
                cfg.upload.fault = camvoro::camsim::UploadFault::wrong_text;
                cfg.upload.text = *v;
            }
        } else if (arg == "--http-fault") {
            auto v = value();
            using camvoro::camsim::HttpFault;
            const std::pair<const char *, HttpFault> names[] = {
                {"wrong-status", HttpFault::wrong_status},
                {"split-head", HttpFault::split_head},
                {"long-head", HttpFault::long_head},
                {"early-close", HttpFault::early_close},
                {"stall", HttpFault::stall},
                {"huge-length", HttpFault::huge_length}};
            // ok stays false unless the value matches one of the names exactly, and a missing
            // value matches none.
            ok = false;
            for (const auto &[name, fault] : names)
                if (v && *v == name) {
                    cfg.http_fault = fault;
                    ok = true;
                }
        } else if (arg == "--help" || arg == "-h") {
            // --help exits at once with status 0, whatever other arguments follow.
            std::fputs(kUsage, stdout);
            std::fputs(camvoro::camsim::kSearchUsage, stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "camsim: unknown option %s\n", argv[i]);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "camsim: bad or missing value for %s\n", option);
            return false;
        }
    }
    // A port must be given explicitly, even when it is 0.
    if (cfg.port < 0) {
        std::fprintf(stderr, "camsim: --port is required\n");
        return false;
    }
    // Only fixed ports need this check. For example, --port 65535 with --cameras 2 would need
    // 65536, so it is refused.
    if (cfg.port > 0 && cfg.port + cfg.cameras - 1 > 65535) {
        std::fprintf(stderr, "camsim: ports run past 65535\n");
        return false;
    }
    return true;
}

// Log lines come from every camera's thread and from main. The lock keeps each line whole, and
// fflush makes it appear at once even when stdout is a pipe.
std::mutex print_lock;

void print_line(const std::string &line) {
    std::lock_guard g(print_lock);
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Garbage that cannot be taken for a message start.
std::vector<uint8_t> garbage_bytes(std::mt19937 &rng) {
    // 16 to 63 bytes, since rng() % 48 is 0 to 47.
    std::vector<uint8_t> bytes(16 + rng() % 48);
    for (auto &b : bytes) {
        b = static_cast<uint8_t>(rng());
        // No 'M' survives; each one becomes 'm', which by the comment above keeps the garbage from
        // being taken for a message start.
        if (b == 'M') b = 'm';
    }
    return bytes;
}

}  // namespace

// Exits with 2 on a usage error, 1 when a camera port or the search port cannot be bound, and 0
// after SIGINT or SIGTERM.
int main(int argc, char **argv) {
    Config cfg;
    if (!parse_args(argc, argv, cfg)) {
        std::fputs(kUsage, stderr);
        std::fputs(camvoro::camsim::kSearchUsage, stderr);
        return 2;
    }

    // The signals are taken by sigtimedwait below; every camera thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The mask must be set before any camera starts its threads. A thread without it could receive
    // the signal, and the default action would end the process before sigtimedwait sees it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::vector<std::unique_ptr<camvoro::camsim::Camera>> cameras;
    for (int i = 0; i < cfg.cameras; ++i) {
        camvoro::camsim::Options opt;
        opt.width = cfg.width;
        opt.height = cfg.height;
        opt.fps = cfg.fps;
        // Every camera gets the same single account.
        opt.accounts = {{cfg.user, cfg.password}};
        opt.audio = cfg.audio;
        opt.talk = cfg.talk;
        if (cfg.solid) {
            opt.solid_colour = true;
            opt.colour = *cfg.solid;
        }
        auto cam = std::make_unique<camvoro::camsim::Camera>(opt);
        if (cfg.refuse_login) cam->set_login_result(static_cast<uint16_t>(*cfg.refuse_login));
        if (cfg.refuse_verify) cam->set_verify_result(*cfg.refuse_verify);
        if (cfg.refuse_video) cam->set_video_result(static_cast<uint16_t>(*cfg.refuse_video));
        if (cfg.refuse_audio) cam->set_audio_result(static_cast<uint16_t>(*cfg.refuse_audio));
        if (cfg.refuse_talk) cam->set_talk_result(static_cast<uint16_t>(*cfg.refuse_talk));
        // Always called, since a stall of 0 turns the delay off.
        cam->set_stall(std::chrono::milliseconds(cfg.stall_ms));
        cam->set_upload_faults(cfg.upload);
        cam->set_http_fault(cfg.http_fault);
        if (cfg.drop_every > 0) cam->drop_every(std::chrono::seconds(cfg.drop_every));
        // Camera i listens on P + i. The cast cannot overflow because parse_args already checked
        // that the last port stays within 65535.
        const uint16_t want = cfg.port == 0 ? 0 : static_cast<uint16_t>(cfg.port + i);
        if (!cfg.quiet) {
            // A raw pointer is captured because cam is moved into the vector later, while the
            // Camera itself stays in place. port() is read on each line, so it shows the bound
            // port even when 0 was asked. The log must be set before start().
            auto *raw = cam.get();
            cam->set_log([raw, i](const std::string &line) {
                print_line("camera " + std::to_string(i + 1) + " (port " +
                           std::to_string(raw->port()) + "): " + line);
            });
        }
        // Returning here destroys the cameras already created, and their destructors stop them.
        if (!cam->start(want)) {
            std::fprintf(stderr, "camsim: cannot listen on 127.0.0.1:%u\n", want);
            return 1;
        }
        print_line("camera " + std::to_string(i + 1) + " on 127.0.0.1:" +
                   std::to_string(cam->port()) + ", " + std::to_string(cfg.width) + "x" +
                   std::to_string(cfg.height) + ", " + std::to_string(cfg.fps) + " fps, account " +
                   cfg.user + (cfg.password.empty() ? " (no password)" : " / " + cfg.password));
        cameras.push_back(std::move(cam));
    }

    std::unique_ptr<camvoro::camsim::SearchResponder> responder;
    if (cfg.search.enabled) {
        std::vector<uint16_t> ports;
        // Read after start(), so these are the real bound ports even with --port 0.
        for (auto &cam : cameras) ports.push_back(cam->port());
        responder = std::make_unique<camvoro::camsim::SearchResponder>(
            camvoro::camsim::search_identities(cfg.search, ports, cfg.user, cfg.password),
            cfg.search.faults);
        if (!cfg.quiet) responder->set_log([](const std::string &line) { print_line(line); });
        if (!responder->start(cfg.search.port)) {
            std::fprintf(stderr, "camsim: cannot bind UDP port %u for --search\n", cfg.search.port);
            return 1;
        }
        print_line("search answers on UDP port " + std::to_string(responder->port()));
    }

    // Only these options need the periodic rounds; the drops are timed separately.
    const bool periodic = cfg.garbage || cfg.split_header > 0 || cfg.oversize > 0 ||
                          cfg.media_cmd0 || cfg.media_cmd3 || cfg.alarm;
    const auto started = std::chrono::steady_clock::now();
    auto next_fault = started + std::chrono::seconds(cfg.fault_every);
    bool dropped_once = false;
    // A fixed seed gives the same garbage bytes on every run.
    std::mt19937 rng(12345);
    for (;;) {
        // The 200 ms timeout bounds how late a drop or fault round can start. A timeout returns -1
        // and simply falls through to the checks.
        timespec wait{0, 200 * 1000 * 1000};
        const int sig = sigtimedwait(&signals, nullptr, &wait);
        if (sig == SIGINT || sig == SIGTERM) break;
        const auto now = std::chrono::steady_clock::now();
        // dropped_once makes --drop-after fire a single time.
        if (cfg.drop_after > 0 && !dropped_once &&
            now - started >= std::chrono::seconds(cfg.drop_after)) {
            dropped_once = true;
            for (auto &cam : cameras) cam->drop_link();
        }
        if (periodic && now >= next_fault) {
            // The next round is timed from now rather than from the old deadline, so slow rounds
            // do not pile up into a burst.
            next_fault = now + std::chrono::seconds(cfg.fault_every);
            // Every camera gets every enabled fault in each round, with fresh garbage for each
            // channel.
            for (auto &cam : cameras) {
                if (cfg.garbage) {
                    cam->inject_command_garbage(garbage_bytes(rng));
                    cam->inject_media_garbage(garbage_bytes(rng));
                }
                if (cfg.split_header > 0)
                    cam->send_split_header(static_cast<size_t>(cfg.split_header),
                                           std::chrono::milliseconds(200));
                if (cfg.oversize > 0)
                    cam->send_oversize_command(static_cast<uint32_t>(cfg.oversize));
                if (cfg.media_cmd0)
                    cam->send_media_command(0, static_cast<uint32_t>(*cfg.media_cmd0));
                if (cfg.media_cmd3) cam->send_media_command(3);
                if (cfg.alarm) cam->send_alarm(static_cast<uint8_t>(*cfg.alarm));
            }
        }
    }

    if (responder) responder->stop();
    uint64_t frames = 0;
    uint64_t dropped = 0;
    uint64_t alarms = 0;
    uint64_t link_drops = 0;
    for (auto &cam : cameras) {
        // stop() joins the camera threads first, so the counters read after it are final.
        cam->stop();
        frames += cam->frames_sent();
        dropped += cam->frames_dropped();
        alarms += cam->alarms_written();
        link_drops += cam->links_dropped();
    }
    print_line("camsim stopped: " + std::to_string(frames) + " video records sent, " +
               std::to_string(dropped) + " dropped for slow clients, " + std::to_string(alarms) +
               " alarms sent, " + std::to_string(link_drops) + " link drops");
    return 0;
}
