// The disks recordings may go to: local, non-removable block devices mounted read-write with a
// disk file system. Network, optical, removable and pseudo file systems are never offered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvoro::recording {

inline constexpr char kRecordFolderName[] = "Dazov";

struct FixedDisk {
    std::string root;           // the mount point: the text stored in configpath and shown
    std::string record_folder;  // where its recordings go
};

struct DiskSpace {
    std::uint64_t total_bytes = 0;
    std::uint64_t free_bytes = 0;  // available to this user
};

// The list of fixed disks and their space. Tests and tools put their own in place.
class DiskSource {
  public:
    virtual ~DiskSource() = default;
    // Any thread.
    virtual std::vector<FixedDisk> fixed_disks() const = 0;
    // The space of a fixed disk's root; nothing when it cannot be read.
    virtual std::optional<DiskSpace> space(const std::string &root) const = 0;
};

// The machine's own disks, from the mount table and sysfs. Free space is statvfs' f_bavail times
// f_frsize. The recording folder is the mount point + "/Dazov", except on the disk that holds
// the home folder, where it is the home folder + "/Dazov", so that a user without root rights
// can record.
class LinuxDiskSource final : public DiskSource {
  public:
    // The files are replaceable for tests: the mount table, the sysfs root ("/sys"), the home
    // folder (empty: $HOME).
    explicit LinuxDiskSource(std::string mountinfo = "/proc/self/mountinfo",
                             std::string sysfs = "/sys", std::string home = {});
    std::vector<FixedDisk> fixed_disks() const override;
    std::optional<DiskSpace> space(const std::string &root) const override;

  private:
    std::string mountinfo_;
    std::string sysfs_;
    std::string home_;
};

// One line of the mount table, as far as the disk choice needs it.
struct MountEntry {
    std::string mount_point;  // octal escapes (\040) undone
    std::string options;      // per-mount options ("rw,relatime")
    std::string fs_type;
    std::string source;  // "/dev/vda1", or a name for pseudo file systems
};
std::vector<MountEntry> parse_mountinfo(std::string_view text);

// Whether the file system type can hold recordings at all (ext2/3/4, xfs, btrfs, f2fs, vfat,
// exfat, ntfs).
bool is_disk_file_system(std::string_view fs_type);

// The recording folder of a disk mounted at `mount_point` for a user whose home is `home`.
std::string record_folder_for(std::string_view mount_point, std::string_view home, bool holds_home);

}  // namespace camvoro::recording
