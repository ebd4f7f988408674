// camctl: checks a camera from a shell.
//   camctl probe HOST PORT USER PASSWORD [--video] [--audio] [--frames N] [--seconds S]
//   camctl grab HOST PORT USER PASSWORD --out FILE.png [--grid N] [--window K] [--seconds S]
//   camctl db add-area AREA [PARENT]
//   camctl db add-camera AREA NAME HOST PORT USER [PASSWORD] [--channels N]
//   camctl search [--seconds S] [--to ADDRESS]
//   camctl setnet DEVICE-ID USER PASSWORD (--dhcp | IP MASK GATEWAY DNS) PORT
//   camctl map info FILE.map
//   camctl map render FILE.map --out FILE.png [--alarm HOST...]
//   camctl cgi HOST PORT USER PASSWORD PATH [--post FILE] [--out FILE]
//   camctl config HOST PORT USER PASSWORD show [PAGE]
//   camctl config HOST PORT USER PASSWORD set PAGE NAME=VALUE...
//   camctl config HOST PORT USER PASSWORD test mail|ftp
//   camctl config HOST PORT USER PASSWORD scan
//   camctl config HOST PORT USER PASSWORD backup FILE
//   camctl config HOST PORT USER PASSWORD upload firmware|webui|params FILE
//   camctl record HOST PORT USER PASSWORD [--seconds S] [--type manual|alarm|plan] [--folder DIR]
//   camctl export FILE.record... --out FILE.mkv [--from HH:MM:SS] [--to HH:MM:SS]
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config.h"
#include "db.h"
#include "grab.h"
#include "map.h"
#include "probe.h"
#include "export.h"
#include "record.h"
#include "search.h"

namespace {

void usage() {
    std::fprintf(
        stderr,
        "usage: camctl probe HOST PORT USER PASSWORD [--video] [--audio] [--frames N] "
        "[--seconds S]\n"
        "       camctl grab HOST PORT USER PASSWORD --out FILE.png [--grid N] "
        "[--window K] [--seconds S]\n"
        "       camctl db add-area AREA [PARENT]\n"
        "       camctl db add-camera AREA NAME HOST PORT USER [PASSWORD] [--channels N]\n"
        "       camctl search [--seconds S] [--to ADDRESS[:PORT]]\n"
        "       camctl setnet DEVICE-ID USER PASSWORD (--dhcp | IP MASK GATEWAY DNS) PORT\n"
        "       camctl map info FILE.map\n"
        "       camctl map render FILE.map --out FILE.png [--alarm HOST...]\n"
        "       camctl record HOST PORT USER PASSWORD [--seconds S] [--type manual|alarm|plan] "
        "[--folder DIR]\n"
        "       camctl export FILE.record... --out FILE.mkv [--from HH:MM:SS] [--to HH:MM:SS]\n"
        "       camctl cgi HOST PORT USER PASSWORD PATH [--post FILE] [--out FILE]\n"
        "       camctl config HOST PORT USER PASSWORD show [PAGE]\n"
        "       camctl config HOST PORT USER PASSWORD set PAGE NAME=VALUE...\n"
        "       camctl config HOST PORT USER PASSWORD test mail|ftp\n"
        "       camctl config HOST PORT USER PASSWORD scan\n"
        "       camctl config HOST PORT USER PASSWORD backup FILE\n"
        "       camctl config HOST PORT USER PASSWORD upload firmware|webui|params FILE\n"
        "  pages: network wireless system datetime users log pppoe upnp ddns mail msn ftp "
        "misc alarm\n");
}

bool parse_number(const char *text, long min, long max, long &out) {
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < min || v > max) return false;
    out = v;
    return true;
}

// Reads HOST PORT USER PASSWORD from argv[2] to argv[5] into the options. False, with a message,
// when they are missing or the port is not one.
template <class Options>
bool parse_camera(int argc, char **argv, Options &o) {
    if (argc < 6) {
        usage();
        return false;
    }
    o.host = argv[2];
    long port = 0;
    if (!parse_number(argv[3], 1, 65535, port)) {
        std::fprintf(stderr, "camctl: bad port '%s'\n", argv[3]);
        return false;
    }
    o.port = static_cast<uint16_t>(port);
    o.user = argv[4];
    o.password = argv[5];
    return true;
}

int probe_command(int argc, char **argv) {
    camvoro::camctl::ProbeOptions o;
    if (!parse_camera(argc, argv, o)) return 2;
    for (int i = 6; i < argc; ++i) {
        std::string a = argv[i];
        long v = 0;
        if (a == "--video")
            o.video = true;
        else if (a == "--audio")
            o.audio = true;
        else if (a == "--frames" && i + 1 < argc && parse_number(argv[i + 1], 1, 1L << 30, v)) {
            o.frames = v;
            ++i;
        } else if (a == "--seconds" && i + 1 < argc && parse_number(argv[i + 1], 1, 86400, v)) {
            o.seconds = static_cast<int>(v);
            ++i;
        } else {
            std::fprintf(stderr, "camctl: unknown or incomplete option '%s'\n", a.c_str());
            usage();
            return 2;
        }
    }
    return camvoro::camctl::probe(o, stdout);
}

int grab_command(int argc, char **argv) {
    camvoro::camctl::GrabOptions o;
    if (!parse_camera(argc, argv, o)) return 2;
    for (int i = 6; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        long v = 0;
        if (a == "--out" && has_value) {
            o.out = argv[++i];
        } else if (a == "--grid" && has_value && parse_number(argv[i + 1], 1, 8, v)) {
            o.grid = static_cast<int>(v);
            ++i;
        } else if (a == "--window" && has_value && parse_number(argv[i + 1], 0, 63, v)) {
            o.window = static_cast<int>(v);
            ++i;
        } else if (a == "--seconds" && has_value && parse_number(argv[i + 1], 1, 86400, v)) {
            o.seconds = static_cast<int>(v);
            ++i;
        } else {
            std::fprintf(stderr, "camctl: unknown or incomplete option '%s'\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (o.out.empty()) {
        std::fprintf(stderr, "camctl: grab needs --out FILE.png\n");
        return 2;
    }
    if (o.window >= o.grid * o.grid) {
        std::fprintf(stderr, "camctl: window %d is not in a %d x %d grid\n", o.window, o.grid,
                     o.grid);
        return 2;
    }
    // Drawing text needs a GUI application; without a display it draws off screen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int app_argc = 1;
    QGuiApplication app(app_argc, argv);
    return camvoro::camctl::grab(o, stdout, stderr);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    std::string command = argv[1];
    if (command == "db") return camvoro::camctl::db_command(argc, argv, stdout, stderr);
    if (command == "probe") return probe_command(argc, argv);
    if (command == "grab") return grab_command(argc, argv);
    if (command == "search") return camvoro::camctl::search_command(argc, argv, stdout, stderr);
    if (command == "record") return camvoro::camctl::record_command(argc, argv, stdout, stderr);
    if (command == "export") return camvoro::camctl::export_command(argc, argv, stdout, stderr);
    if (command == "setnet") return camvoro::camctl::setnet_command(argc, argv, stdout, stderr);
    if (command == "cgi") return camvoro::camctl::cgi_command(argc, argv, stdout, stderr);
    if (command == "config") return camvoro::camctl::config_command(argc, argv, stdout, stderr);
    if (command == "map") return camvoro::camctl::map_command(argc, argv, stdout, stderr);
    usage();
    return 2;
}
