/*
 * Adds an area or a camera to the client's store from the command line, through the same device
 * tree the client uses. The steps run in a fixed order: a Qt GUI application is started (off
 * screen unless a platform is set), the store is connected, a `Services` bundle is built over it,
 * and a `DeviceTree` is created and loaded. Every check after that reads the loaded tree, so
 * `load` must come before `has_area` and `camera_names`. Arguments are then checked one by one
 * before `add_area` or `add_camera` is called. It returns 0 when something was added, 1 when it
 * was refused and 2 for bad arguments.
 */
#include "db.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "live/channel_audio.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "live/recording_control.h"
#include "shell/device_tree.h"
#include "shell/write_log.h"
#include "store/cpdata.h"

namespace camvoro::camctl {

namespace {

// What a device tree needs to exist; no camera is connected here, and what its channels would
// log goes to the database's event log as in the client.
struct Services {
    // Fields are built in declaration order, and `recording` is built from `log`. Keeping `log`
    // declared above `recording` makes sure `recording` receives a log that is already
    // constructed.
    explicit Services(store::CPData &data) : log(data) {}
    live::LiveRenderer renderer{640, 480};
    shell::WriteLog log;
    live::NoRecording recording{log};
    live::SilentAudioFactory audio;
    live::LiveServices get() { return {renderer, log, recording, audio}; }
};

// Exact, case-sensitive match against the names of the areas in the loaded tree.
bool has_area(const camvoro::shell::DeviceTree &tree, const std::string &name) {
    const auto &areas = tree.areas();
    return std::any_of(areas.begin(), areas.end(), [&](const auto &a) { return a.name == name; });
}

}  // namespace

int db_command(int argc, char **argv, FILE *out, FILE *err) {
    if (argc < 3) {
        std::fprintf(err,
                     "usage: camctl db add-area AREA [PARENT]\n"
                     "       camctl db add-camera AREA NAME HOST PORT USER [PASSWORD] "
                     "[--channels N]\n");
        return 2;
    }
    // An explicit `QT_QPA_PLATFORM` is kept, and only an unset one becomes offscreen. Giving Qt a
    // count of 1 means it sees only the program name and none of the db arguments.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);

    store::CPData data;
    if (!data.Connect()) return 1;  // the store has shown why
    Services services(data);
    camvoro::shell::DeviceTree tree(data, services.get());
    tree.load();

    const std::string what = argv[2];
    // add-area takes the area name plus an optional parent, so argc is 4 or 5. The checks run in
    // order: length, duplicate, then parent existence.
    if (what == "add-area" && argc >= 4 && argc <= 5) {
        const std::string name = argv[3];
        const std::string parent = argc == 5 ? argv[4] : "";
        // `size()` counts bytes, so a name written in multi-byte UTF-8 reaches the 15 limit with
        // fewer characters.
        if (name.empty() || name.size() > 15) {
            std::fprintf(err, "camctl: an area name has 1 to 15 characters\n");
            return 1;
        }
        if (has_area(tree, name)) {
            std::fprintf(err, "Area is existing !\n");
            return 1;
        }
        if (!parent.empty() && !has_area(tree, parent)) {
            std::fprintf(err, "camctl: no area '%s'\n", parent.c_str());
            return 1;
        }
        tree.add_area(name, parent);
        std::fprintf(out, "area %s added\n", name.c_str());
        return 0;
    }
    // At least AREA NAME HOST PORT USER must be present. `atoi` gives 0 for a port that is not a
    // number, and the range check below then refuses it. A port such as "8080x" is read as 8080.
    if (what == "add-camera" && argc >= 8) {
        camvoro::shell::CameraDescription camera;
        const std::string area = argv[3];
        camera.name = argv[4];
        camera.address = argv[5];
        camera.port = std::atoi(argv[6]);
        camera.user = argv[7];
        int i = 8;
        // The optional password is the next argument unless it begins with "--". A password that
        // starts with "--" is therefore taken as an option.
        if (i < argc && std::string(argv[i]).rfind("--", 0) != 0) camera.password = argv[i++];
        for (; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--channels" && i + 1 < argc)
                camera.channels = argv[++i];
            else {
                std::fprintf(err, "camctl: unknown option '%s'\n", a.c_str());
                return 2;
            }
        }
        camera.area = area;
        camera.mac = camera.address + ":" + std::to_string(camera.port);
        const auto names = tree.camera_names();
        if (camera.name.empty() || camera.name.size() > 18) {
            std::fprintf(err, "camctl: a camera name has 1 to 18 characters\n");
            return 1;
        }
        if (std::find(names.begin(), names.end(), camera.name) != names.end()) {
            std::fprintf(err, "Camera is existing !\n");
            return 1;
        }
        if (camera.address.find('.') == std::string::npos) {
            std::fprintf(err, "The IP format is wrong!\n");
            return 1;
        }
        if (camera.port < 1 || camera.port > 65535) {
            std::fprintf(err, "camctl: bad port\n");
            return 1;
        }
        if (!has_area(tree, area)) {
            std::fprintf(err, "camctl: no area '%s'\n", area.c_str());
            return 1;
        }
        tree.add_camera(camera, area);
        std::fprintf(out, "camera %s added to %s\n", camera.name.c_str(), area.c_str());
        return 0;
    }
    std::fprintf(err, "camctl: unknown db command\n");
    return 2;
}

}  // namespace camvoro::camctl
