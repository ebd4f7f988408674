// Doubles for the recorder's services: a clock the test sets, disks that are temporary folders
// with a capacity of their own, and a reporter that keeps what it was told.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recording/disks.h"
#include "recording/local_time.h"
#include "recording/reporter.h"

namespace camvoro::recording::testing {

// A local time that moves only when the test moves it; the tick moves with it.
class ManualClock final : public Clock {
  public:
    ManualClock(int year, int month, int day, int hour, int minute, int second,
                int millisecond = 0);
    LocalTime now() const override;
    void set(int year, int month, int day, int hour, int minute, int second, int millisecond = 0);
    void advance(std::chrono::milliseconds by);

  private:
    mutable std::mutex lock_;
    std::int64_t epoch_ms_ = 0;  // guarded by lock_
    std::uint32_t tick_ = 1000;  // guarded by lock_
};

// Disks that are folders: each has a capacity, and its free space is the capacity less the bytes
// of the files under it, unless the test fixes it.
class FolderDisks final : public DiskSource {
  public:
    void add(const std::string &root, std::uint64_t capacity_bytes);
    void remove(const std::string &root);
    // A fixed free space, or nothing: the space cannot be read.
    void set_free(const std::string &root, std::optional<std::uint64_t> free_bytes);
    void clear_free(const std::string &root);  // back to capacity less usage

    std::vector<FixedDisk> fixed_disks() const override;
    std::optional<DiskSpace> space(const std::string &root) const override;
    int space_reads() const;

  private:
    struct Disk {
        std::uint64_t capacity = 0;
        bool fixed = false;
        bool fixed_free = false;  // free is set by the test
        std::optional<std::uint64_t> free;
    };
    mutable std::mutex lock_;
    std::vector<std::string> order_;     // guarded by lock_
    std::map<std::string, Disk> disks_;  // guarded by lock_
    mutable int reads_ = 0;              // guarded by lock_
};

class ReportLines final : public Reporter {
  public:
    void write_log(std::string_view user, std::string_view address, std::string_view text,
                   int type) override;
    void show_warning(std::string_view text) override;
    std::vector<std::string> lines() const;  // "<type> <address>:<text>"
    std::vector<std::string> warnings() const;
    int count_lines_containing(std::string_view part) const;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;     // guarded by lock_
    std::vector<std::string> warnings_;  // guarded by lock_
};

}  // namespace camvoro::recording::testing
