/*
 * Reads a map file through emap and either describes it or draws it. `info` prints one header line
 * and then one line per item in file order. `render` opens the file first, then starts an
 * off-screen-capable GUI application and decodes the stored picture. It then draws the items over
 * that picture with `render_map`, highlighting the marks that `mark_names` matches to any host
 * given after `--alarm`, and writes the result as PNG. `read` turns every status except ok into
 * the map's own message and exit 1.
 */
#include "map.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <QString>
#include <cstdlib>
#include <string>
#include <vector>

#include "emap/map_file.h"
#include "emap/map_items.h"
#include "emap/map_render.h"

namespace camvoro::camctl {

namespace {

// The item's text on one line: control characters become '?'.
std::string printable_text(const emap::MapItem &item) {
    // Control characters below 0x20 and DEL become '?', so tabs or newlines in an item's text
    // cannot split its output line. Characters from 0x80 up are kept and converted to UTF-8.
    std::u16string text = emap::item_text(item);
    for (char16_t &c : text) {
        if (c < 0x20 || c == 0x7F) c = u'?';
    }
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

bool read(const char *path, emap::MapFile &map, FILE *err) {
    const emap::MapStatus status = emap::open_map(path, map);
    if (status == emap::MapStatus::ok) return true;
    std::fprintf(err, "%s\n", emap::map_message(status));
    return false;
}

int info(const char *path, FILE *out, FILE *err) {
    emap::MapFile map;
    if (!read(path, map, err)) return 1;
    std::fprintf(out, "map %d %d %zu %zu\n", map.width, map.height, map.items.size(),
                 map.jpeg.size());
    for (const emap::MapItem &item : map.items) {
        // The colour is printed as eight hex digits, e.g. 0xFF0000 as "00ff0000".
        std::fprintf(out, "item %d %d %d %08x %d %d %d %d %s\n", item.kind, item.style, item.width,
                     item.colour, item.x1, item.y1, item.x2, item.y2, printable_text(item).c_str());
    }
    return 0;
}

int render(char **argv, const std::string &png, const std::vector<std::string> &alarms, FILE *err) {
    emap::MapFile map;
    if (!read(argv[3], map, err)) return 1;
    // Drawing text needs a GUI application; without a display it draws off screen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int app_argc = 1;
    QGuiApplication app(app_argc, argv);
    // A picture that cannot be decoded is reported with the damaged-map message, even though the
    // file opened.
    const QImage base = emap::decode_picture(map);
    if (base.isNull()) {
        std::fprintf(err, "%s\n", emap::map_message(emap::MapStatus::damaged));
        return 1;
    }
    // An item is drawn in its alarm half when any alarm host names it; with no `--alarm` hosts,
    // none is.
    const QImage image =
        emap::render_map(base, map.items, emap::mark_icon(), [&](const emap::MapItem &item) {
            for (const std::string &host : alarms) {
                if (emap::mark_names(item, host)) return true;
            }
            return false;
        });
    // The format is fixed to png whatever extension the file name has.
    QImageWriter writer(QString::fromStdString(png), "png");
    if (!writer.write(image)) {
        std::fprintf(err, "camctl: cannot write %s: %s\n", png.c_str(),
                     writer.errorString().toStdString().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int map_command(int argc, char **argv, FILE *out, FILE *err) {
    const std::string what = argc > 2 ? argv[2] : "";
    if (what == "info" && argc == 4) return info(argv[3], out, err);
    if (what == "render" && argc >= 4) {
        std::string png;
        std::vector<std::string> alarms;
        bool in_alarms = false;
        // `--alarm` switches into collecting mode, and each later argument not starting with "--"
        // is a host until `--out` ends the list. For example, "--alarm a b --out x.png" gives
        // hosts a and b. A bare word before any `--alarm` is an error, and `--alarm` with no hosts
        // is accepted.
        for (int i = 4; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--out" && i + 1 < argc) {
                png = argv[++i];
                in_alarms = false;
            } else if (a == "--alarm") {
                in_alarms = true;
            } else if (in_alarms && a.rfind("--", 0) != 0) {
                alarms.push_back(a);
            } else {
                std::fprintf(err, "camctl: unknown or incomplete option '%s'\n", a.c_str());
                return 2;
            }
        }
        if (png.empty()) {
            std::fprintf(err, "camctl: map render needs --out FILE.png\n");
            return 2;
        }
        return render(argv, png, alarms, err);
    }
    std::fprintf(err,
                 "usage: camctl map info FILE.map\n"
                 "       camctl map render FILE.map --out FILE.png [--alarm HOST...]\n");
    return 2;
}

}  // namespace camvoro::camctl
