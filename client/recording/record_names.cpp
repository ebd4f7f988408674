/*
 * Builds record file names from a host and start time, and joins folder and file names into paths.
 */
#include "recording/record_names.h"

#include <cstdio>

namespace camvoro::recording {

std::string record_file_name(std::string_view host, const LocalTime &t) {
    char stamp[64];
    // The %.Nd precision pads with zeros: month 3 gives "03", millisecond 7 gives "007".
    std::snprintf(stamp, sizeof stamp, "-%.4d%.2d%.2d%.2d%.2d%.2d%.3d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    std::string name(host);
    name += stamp;
    name += kRecordExtension;
    return name;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // An empty folder yields "/" followed by the name.
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace camvoro::recording
