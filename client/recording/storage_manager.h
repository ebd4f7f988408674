// Storage management: which enabled disk the next frame goes to, the minimum free space, the
// segment length setting, the warnings when no disk can take a frame, and the deletion of the
// oldest recordings when the auto-delete switch is on.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recording/disks.h"
#include "recording/local_time.h"

namespace camvoro::store {
class CPData;
}

namespace camvoro::recording {

class Reporter;

inline constexpr char kTextDiskFull[] = " hard driver is full !";
inline constexpr char kTextNoDisk[] = " No disk is enable!";
inline constexpr std::uint32_t kWarningPeriodMs = 30000;
inline constexpr std::uint32_t kFreeSpaceMaxAgeMs = 1000;

// Where the recorder's next frame goes.
class FolderChooser {
  public:
    virtual ~FolderChooser() = default;
    // The recording folder (created), or empty when no disk can take the frame. Called for
    // every frame from every delivery thread; never sleeps.
    virtual std::string current_recording_folder() = 0;
    // A segment was closed: free space is read again at the next call.
    virtual void segment_closed() {}
};

// Always the same folder (camctl --folder), created on first use.
class FixedFolder final : public FolderChooser {
  public:
    explicit FixedFolder(std::string folder) : folder_(std::move(folder)) {}
    std::string current_recording_folder() override;

  private:
    std::mutex lock_;
    std::string folder_;  // immutable
    bool ready_ = false;  // guarded by lock_
};

// The saved settings of the path row.
struct StorageSettings {
    int record_time = 5;  // index of "10 minutes" ... "60 minutes"
    int record_size = 0;  // index of "1G" ... "10G"
    bool auto_delete = false;
    std::string select_path;
    std::string picture_path;
};

// One line of the disk tab.
struct DiskTabRow {
    int status = 0;
    std::string root;
    std::uint64_t total_gib = 0;
    std::uint64_t free_gib = 0;
    std::string record_folder;
};

class StorageManager final : public FolderChooser {
  public:
    StorageManager(store::CPData &data, const DiskSource &disks, Reporter &reporter,
                   const Clock &clock);

    // Start-up: the path row's settings and the configpath disks in the table's order.
    void load_storage();

    std::string current_recording_folder() override;
    void segment_closed() override;

    // The disk tab: every fixed disk (new ones get an enabled configpath row), with its space
    // in whole GiB and its status.
    std::vector<DiskTabRow> load_disk_tab();
    // A disk's status changed on the tab (stored in configpath too).
    void set_status(const std::string &root, int status);
    // The tab's choices (stored in the path row too).
    void set_record_time(int index);
    void set_record_size(int index);
    void set_auto_delete(bool on);

    StorageSettings settings() const;
    // Seconds of a manual segment: (record_time + 1) x 600.
    int segment_length() const;
    double minimum_free_gib() const;
    // The free space of a root in GiB as the folder choice sees it; 0 when it is not a fixed
    // disk or cannot be read.
    double free_space_gib(const std::string &root) const;

  private:
    struct Entry {
        int status = 0;
        std::string root;
        std::string folder;  // empty: not a fixed disk now
        double free_gib = 0;
        std::optional<std::uint32_t> read_at;  // tick of the last reading
        bool folder_ready = false;
        bool folder_error_logged = false;
    };
    struct Warning {
        std::optional<std::uint32_t> shown_at;  // tick; cleared when a folder is found again
    };

    // Free space and folder of an entry, read again when older than a second. Under lock_.
    void refresh_locked(Entry &e, std::uint32_t tick, std::vector<std::string> &logs);
    // The first enabled entry with room, or nullptr. Under lock_.
    Entry *choose_locked(std::uint32_t tick, std::vector<std::string> &logs);
    // Deletes the oldest closed segments of the first enabled disk until it has room.
    void auto_delete(std::uint32_t tick);

    store::CPData &data_;
    const DiskSource &disks_;
    Reporter &reporter_;
    const Clock &clock_;

    mutable std::mutex lock_;
    std::vector<Entry> entries_;               // guarded by lock_
    int enabled_count_ = 0;                    // guarded by lock_
    StorageSettings settings_;                 // guarded by lock_
    double reserve_gib_ = 1.8;                 // guarded by lock_; fixed at load_storage
    double minimum_gib_ = 2.8;                 // guarded by lock_
    Warning full_warning_;                     // guarded by lock_
    Warning none_warning_;                     // guarded by lock_
    std::optional<std::uint32_t> deleted_at_;  // guarded by lock_

    std::mutex delete_lock_;  // one auto-delete at a time; others drop their frame meanwhile
};

}  // namespace camvoro::recording
