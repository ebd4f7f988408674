/*
 * Supplies recording tests with a clock set by hand, disks backed by ordinary folders, and a
 * report collector. ManualClock holds local time as epoch milliseconds plus a separate tick
 * counter that only moves forward. FolderDisks keeps an ordered list of roots, each with a
 * capacity and either a pinned free value or free space computed from the files actually under the
 * root, and counts how often space is asked. ReportLines turns log writes and warnings into plain
 * strings for matching.
 */
#include "support/recording_doubles.h"

#include <ctime>
#include <filesystem>

namespace camvoro::recording::testing {

namespace {

std::int64_t local_epoch_ms(int year, int month, int day, int hour, int minute, int second,
                            int millisecond) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // tm_isdst -1 lets mktime work out daylight saving itself, and mktime also normalizes
    // out-of-range fields, so the result is the local wall-clock time in epoch milliseconds.
    t.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&t)) * 1000 + millisecond;
}

std::uint64_t bytes_under(const std::string &root) {
    std::uint64_t sum = 0;
    std::error_code ec;
    // A missing or unreadable root ends the walk with whatever was summed so far, which is 0 for a
    // missing root.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) sum += it->file_size(e2);
    }
    return sum;
}

}  // namespace

ManualClock::ManualClock(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
    set(year, month, day, hour, minute, second, millisecond);
}

void ManualClock::set(int year, int month, int day, int hour, int minute, int second,
                      int millisecond) {
    const std::int64_t ms = local_epoch_ms(year, month, day, hour, minute, second, millisecond);
    std::lock_guard g(lock_);
    // The tick only grows. A forward jump adds its length, while the first set (epoch_ms_ still 0)
    // and backward jumps leave it alone. Setting 12:00:00.000 then 12:00:01.500 adds 1500; setting
    // 11:00:00.000 afterwards adds nothing.
    if (epoch_ms_ != 0 && ms > epoch_ms_) tick_ += static_cast<std::uint32_t>(ms - epoch_ms_);
    epoch_ms_ = ms;
}

void ManualClock::advance(std::chrono::milliseconds by) {
    std::lock_guard g(lock_);
    epoch_ms_ += by.count();
    tick_ += static_cast<std::uint32_t>(by.count());
}

LocalTime ManualClock::now() const {
    std::lock_guard g(lock_);
    LocalTime t = local_time_of(static_cast<std::time_t>(epoch_ms_ / 1000),
                                static_cast<int>(epoch_ms_ % 1000));
    t.tick = tick_;
    return t;
}

void FolderDisks::add(const std::string &root, std::uint64_t capacity_bytes) {
    std::lock_guard g(lock_);
    // A root keeps its first position in order_ when added again. Re-adding resets its capacity,
    // makes it fixed, and has its free space computed from its files again.
    if (!disks_.count(root)) order_.push_back(root);
    disks_[root] = Disk{capacity_bytes, true, false, std::nullopt};
}

void FolderDisks::remove(const std::string &root) {
    std::lock_guard g(lock_);
    // Keeps the entry and its position, so a later add brings the root back where it was.
    if (disks_.count(root)) disks_[root].fixed = false;
}

void FolderDisks::set_free(const std::string &root, std::optional<std::uint64_t> free_bytes) {
    std::lock_guard g(lock_);
    disks_[root].fixed_free = true;
    // Pinning nullopt makes space report no value for this root while it is fixed.
    disks_[root].free = free_bytes;
}

void FolderDisks::clear_free(const std::string &root) {
    std::lock_guard g(lock_);
    disks_[root].fixed_free = false;
    disks_[root].free.reset();
}

std::vector<FixedDisk> FolderDisks::fixed_disks() const {
    std::lock_guard g(lock_);
    std::vector<FixedDisk> out;
    for (const std::string &root : order_) {
        if (disks_.at(root).fixed) out.push_back({root, root + "/" + kRecordFolderName});
    }
    return out;
}

std::optional<DiskSpace> FolderDisks::space(const std::string &root) const {
    std::lock_guard g(lock_);
    // Every call is counted, including those that return nothing.
    ++reads_;
    const auto it = disks_.find(root);
    if (it == disks_.end() || !it->second.fixed) return std::nullopt;
    const Disk &d = it->second;
    if (d.fixed_free) {
        if (!d.free) return std::nullopt;
        return DiskSpace{d.capacity, *d.free};
    }
    const std::uint64_t used = bytes_under(root);
    // Free space is capacity minus bytes on disk, floored at 0: capacity 1000 with 300 bytes of
    // files gives 700, and with 1200 bytes gives 0.
    return DiskSpace{d.capacity, used < d.capacity ? d.capacity - used : 0};
}

int FolderDisks::space_reads() const {
    std::lock_guard g(lock_);
    return reads_;
}

void ReportLines::write_log(std::string_view, std::string_view address, std::string_view text,
                            int type) {
    std::lock_guard g(lock_);
    // The user is dropped: type 2, address "cam1" and text "lost" are stored as "2 cam1:lost".
    lines_.push_back(std::to_string(type) + " " + std::string(address) + ":" + std::string(text));
}

void ReportLines::show_warning(std::string_view text) {
    std::lock_guard g(lock_);
    warnings_.emplace_back(text);
}

std::vector<std::string> ReportLines::lines() const {
    std::lock_guard g(lock_);
    return lines_;
}

std::vector<std::string> ReportLines::warnings() const {
    std::lock_guard g(lock_);
    return warnings_;
}

// Matches substrings, so a line can be found by its address or by any part of its text.
int ReportLines::count_lines_containing(std::string_view part) const {
    std::lock_guard g(lock_);
    int n = 0;
    for (const std::string &l : lines_)
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

}  // namespace camvoro::recording::testing
