/*
 * Finds the local fixed disks that can take recordings by reading the mount table and sysfs, and
 * reports their space through statvfs. fixed_disks parses each mount line and keeps read-write
 * mounts of disk file systems whose block device resolves in sysfs to a non-removable whole disk.
 * It drops repeated sources and repeated mount points. It then picks the disk whose mount point is
 * the longest folder above the home folder, and that disk's recording folder goes under home
 * instead of under its mount point.
 */
#include <sys/statvfs.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "recording/disks.h"

namespace camvoro::recording {

namespace {

// A file that cannot be opened reads as empty text.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns mountinfo octal escapes back into bytes: "\040" becomes 4*8+0 = 32, a space. A backslash
// without three octal digits after it is kept as it is.
std::string unescape(std::string_view field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Matches whole comma-separated items only, so "rw" is found in "rw,relatime" but not in "rwx" or
// "ro".
bool has_option(std::string_view options, std::string_view option) {
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t comma = options.find(',', start);
        const std::string_view one = options.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (one == option) return true;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return false;
}

// The whole-disk name in sysfs of a block device node ("/dev/vda1" -> "vda"), empty when the
// source is not a block device known to sysfs.
std::string disk_of(const std::string &sysfs, const std::string &source) {
    namespace fs = std::filesystem;
    // Only nodes under /dev count. canonical resolves links such as a by-uuid name to the real
    // node, and when it fails the source's own file name is used.
    if (source.rfind("/dev/", 0) != 0) return {};
    std::error_code ec;
    const fs::path node = fs::canonical(source, ec);
    const std::string name = ec ? fs::path(source).filename().string() : node.filename().string();
    const fs::path cls = fs::path(sysfs) / "class" / "block" / name;
    const fs::path device = fs::canonical(cls, ec);
    if (ec) {
        // Without the class links, a whole disk listed under block/ itself.
        return fs::exists(fs::path(sysfs) / "block" / name) ? name : std::string();
    }
    // A partition's sysfs folder lies inside its disk's folder, so "/dev/vda1" resolves to
    // .../vda/vda1 and gives "vda".
    if (fs::exists(device / "partition")) return device.parent_path().filename().string();
    return device.filename().string();
}

bool removable(const std::string &sysfs, const std::string &disk) {
    const std::string text = read_file(sysfs + "/block/" + disk + "/removable");
    // A missing or unreadable flag counts as removable, so such a disk is left out.
    return text.empty() || text[0] != '0';
}

bool is_prefix_folder(std::string_view folder, std::string_view path) {
    // The root folder is above every absolute path. Other folders match only up to a path
    // separator, so "/home" is above "/home/u" but not above "/homes".
    if (folder == "/") return !path.empty() && path[0] == '/';
    return path.substr(0, folder.size()) == folder &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountEntry> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::istringstream line{std::string(text.substr(start, end - start))};
        start = end + 1;
        std::vector<std::string> fields;
        // Splits on whitespace; spaces inside paths stay within their field because mountinfo
        // writes them as \040.
        for (std::string f; line >> f;) fields.push_back(f);
        // id parent major:minor root mount-point options [optional...] - type source super
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-") ++dash;
        // Optional fields begin at index 6, so the search for the "-" separator starts there. A
        // line without the separator, or without a type and source after it, is skipped.
        if (fields.size() < 6 || dash + 2 >= fields.size()) continue;
        out.push_back(
            {unescape(fields[4]), fields[5], fields[dash + 1], unescape(fields[dash + 2])});
    }
    return out;
}

bool is_disk_file_system(std::string_view t) {
    for (const char *ok :
         {"ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "vfat", "exfat", "ntfs", "ntfs3"}) {
        if (t == ok) return true;
    }
    return false;
}

std::string record_folder_for(std::string_view mount_point, std::string_view home,
                              bool holds_home) {
    // Trailing slashes are trimmed except on the root, so "/mnt/d/" gives "/mnt/d/Dazov" and "/"
    // gives "/Dazov".
    std::string base(holds_home ? home : mount_point);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base != "/") base += '/';
    return base + kRecordFolderName;
}

LinuxDiskSource::LinuxDiskSource(std::string mountinfo, std::string sysfs, std::string home)
    : mountinfo_(std::move(mountinfo)), sysfs_(std::move(sysfs)), home_(std::move(home)) {
    // An empty home falls back to $HOME and stays empty when that is unset; with an empty home, no
    // disk is taken as holding the home folder.
    if (home_.empty()) {
        const char *h = std::getenv("HOME");
        home_ = h ? h : "";
    }
}

std::vector<FixedDisk> LinuxDiskSource::fixed_disks() const {
    std::vector<MountEntry> candidates;
    std::set<std::string> seen_points;
    std::set<std::string> seen_sources;
    for (const MountEntry &m : parse_mountinfo(read_file(mountinfo_))) {
        if (!is_disk_file_system(m.fs_type) || !has_option(m.options, "rw")) continue;
        const std::string disk = disk_of(sysfs_, m.source);
        if (disk.empty() || removable(sysfs_, disk)) continue;
        // A file system mounted again elsewhere (bind mounts) is the same disk: its first mount
        // stands for it.
        if (!seen_sources.insert(m.source).second) continue;
        // A repeated source is skipped before its mount point is recorded, so only the mount
        // points of kept mounts block later entries.
        if (!seen_points.insert(m.mount_point).second) continue;
        candidates.push_back(m);
    }
    // The disk that holds the home folder: the longest mount point above it.
    std::size_t home_disk = candidates.size();
    // With "/" and "/home" both kept and home at "/home/u", "/home" wins by length. Equal lengths
    // keep the earlier entry, and home_disk left at size() means no disk holds home.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!home_.empty() && is_prefix_folder(candidates[i].mount_point, home_) &&
            (home_disk == candidates.size() ||
             candidates[i].mount_point.size() > candidates[home_disk].mount_point.size())) {
            home_disk = i;
        }
    }
    std::vector<FixedDisk> out;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        out.push_back({candidates[i].mount_point,
                       record_folder_for(candidates[i].mount_point, home_, i == home_disk)});
    }
    return out;
}

std::optional<DiskSpace> LinuxDiskSource::space(const std::string &root) const {
    struct statvfs st {};
    if (::statvfs(root.c_str(), &st) != 0) return std::nullopt;
    DiskSpace s;
    // Both counts are widened to 64 bits before they are multiplied by the fragment size.
    s.total_bytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    s.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return s;
}

}  // namespace camvoro::recording
