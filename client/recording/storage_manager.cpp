/*
 * Chooses the disk folder that new segments go into. Entries come from the config table in table
 * order, and the first enabled entry whose folder exists and whose free space exceeds the minimum
 * wins. Free space is cached per entry for kFreeSpaceMaxAgeMs. The cache is dropped when a segment
 * closes, a size setting changes or auto-delete runs. When no disk fits, the user is warned at
 * most once per period, and auto-delete may remove the oldest closed segments. lock_ guards
 * settings, entries, counts and warning times, and reporter calls are made after it is released.
 */
#include "recording/storage_manager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "recording/reporter.h"
#include "recording/segment_rows.h"
#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::recording {

namespace {

constexpr double kGib = 1024.0 * 1024.0 * 1024.0;
// Segments looked at per round of auto-delete.
constexpr std::size_t kDeleteBatch = 16;

// Creates the folder with every missing parent; empty on success, else the reason.
std::string make_folder(const std::string &folder) {
    // The error_code overload reports failures through ec instead of throwing.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // create_directories returns false for a folder that already exists, so success is judged by
    // is_directory instead. A plain file with that name yields "not a folder".
    if (!ec && std::filesystem::is_directory(folder, ec)) return {};
    return ec ? ec.message() : std::string("not a folder");
}

}  // namespace

std::string FixedFolder::current_recording_folder() {
    std::lock_guard g(lock_);
    // ready_ only ever latches to true, so a failure is retried on each call, and an empty string
    // is returned until the folder can be made.
    if (!ready_) ready_ = make_folder(folder_).empty();
    return ready_ ? folder_ : std::string();
}

StorageManager::StorageManager(store::CPData &data, const DiskSource &disks, Reporter &reporter,
                               const Clock &clock)
    : data_(data), disks_(disks), reporter_(reporter), clock_(clock) {}

void StorageManager::load_storage() {
    StorageSettings s;
    {
        store::CRowSet rows;
        // With several rows, the last row's values win. A failed select leaves the StorageSettings
        // defaults.
        if (data_.Select(rows, store::sql::kPathSelectAllPlain)) {
            for (; !rows.is_eof(); rows.move_next()) {
                s.auto_delete = rows.get_long("autodelete") != 0;
                s.record_time = std::clamp<int>(rows.get_long("recordtime"), 0, 5);
                s.record_size = std::clamp<int>(rows.get_long("recordsize"), 0, 9);
                s.select_path = rows.get_text("selectpath");
                s.picture_path = rows.get_text("picturepath");
            }
        }
    }
    std::vector<Entry> entries;
    {
        const std::vector<FixedDisk> fixed = disks_.fixed_disks();
        store::CRowSet rows;
        if (data_.Select(rows, store::sql::kConfigPathSelectAll)) {
            for (; !rows.is_eof(); rows.move_next()) {
                Entry e;
                // Any nonzero status becomes 1, so enabled_count_ can be a plain sum.
                e.status = rows.get_long("status") != 0 ? 1 : 0;
                e.root = rows.get_text("path");
                // A root that is not among the fixed disks keeps an empty folder. refresh_locked
                // then gives it 0 free GiB, so it is never chosen.
                for (const FixedDisk &d : fixed)
                    if (d.root == e.root) e.folder = d.record_folder;
                entries.push_back(std::move(e));
            }
        }
    }
    std::lock_guard g(lock_);
    settings_ = s;
    // Example: record_time 2 gives a reserve of 0.9 GiB. With record_size 4, the minimum is 5 +
    // 0.9 = 5.9 GiB.
    reserve_gib_ = (s.record_time + 1) * 0.3;
    minimum_gib_ = (s.record_size + 1) + reserve_gib_;
    entries_ = std::move(entries);
    enabled_count_ = 0;
    for (const Entry &e : entries_) enabled_count_ += e.status;
}

void StorageManager::refresh_locked(Entry &e, std::uint32_t tick, std::vector<std::string> &logs) {
    // Unsigned subtraction keeps the age right across a wrap of the tick. read_at is set before
    // the read, so a failed read is also cached, as 0 free, for the whole period.
    if (e.read_at && tick - *e.read_at < kFreeSpaceMaxAgeMs) return;
    e.read_at = tick;
    e.free_gib = 0;
    if (e.folder.empty()) return;
    const std::optional<DiskSpace> space = disks_.space(e.root);
    if (!space) return;
    const std::string reason = make_folder(e.folder);
    e.folder_ready = reason.empty();
    if (!e.folder_ready) {
        // The disk counts as full while its folder cannot be made; said once.
        if (!e.folder_error_logged) {
            logs.push_back(" Can not create record folder ! " + e.folder + " (" + reason + ")");
            e.folder_error_logged = true;
        }
        return;
    }
    // The flag is cleared once the folder can be made, so a later failure is logged again.
    e.folder_error_logged = false;
    e.free_gib = static_cast<double>(space->free_bytes) / kGib;
}

StorageManager::Entry *StorageManager::choose_locked(std::uint32_t tick,
                                                     std::vector<std::string> &logs) {
    for (Entry &e : entries_) {
        if (e.status != 1) continue;
        refresh_locked(e, tick, logs);
        // The comparison is strict: a disk with exactly the minimum free is treated as full.
        if (e.folder_ready && e.free_gib > minimum_gib_) return &e;
    }
    return nullptr;
}

std::string StorageManager::current_recording_folder() {
    const std::uint32_t tick = clock_.now().tick;
    std::vector<std::string> logs;
    std::string folder;
    const char *warning = nullptr;
    bool try_delete = false;
    {
        std::lock_guard g(lock_);
        Warning *w = nullptr;
        // With no enabled disk, only the no-disk warning applies, and auto-delete is not tried.
        if (enabled_count_ == 0) {
            w = &none_warning_;
        } else if (Entry *e = choose_locked(tick, logs)) {
            folder = e->folder;
            // Both warnings are cleared so that the next failure is shown at once, without waiting
            // out kWarningPeriodMs.
            full_warning_.shown_at.reset();
            none_warning_.shown_at.reset();
        } else {
            w = &full_warning_;
            // This is only a first check of the period; auto_delete checks it again under the
            // lock, because several threads can get here together.
            try_delete = settings_.auto_delete &&
                         (!deleted_at_ || tick - *deleted_at_ >= kFreeSpaceMaxAgeMs);
        }
        // Each of the two warnings has its own timer, so each is shown at most once per
        // kWarningPeriodMs.
        if (w && (!w->shown_at || tick - *w->shown_at >= kWarningPeriodMs)) {
            w->shown_at = tick;
            warning = w == &none_warning_ ? kTextNoDisk : kTextDiskFull;
        }
    }
    for (const std::string &line : logs) reporter_.write_log("", "", line, kLogSystem);
    if (try_delete) {
        // auto_delete runs without lock_ because it takes the lock itself and does disk and
        // database work. Afterwards the choice is made again, and the deleted disk's cache has
        // been dropped, so its space is read fresh.
        auto_delete(tick);
        std::lock_guard g(lock_);
        if (Entry *e = choose_locked(tick, logs)) {
            folder = e->folder;
            full_warning_.shown_at.reset();
            // A folder found after deleting cancels the disk-full warning for this call.
            warning = nullptr;
        }
    }
    if (warning) reporter_.show_warning(warning);
    return folder;
}

void StorageManager::segment_closed() {
    std::lock_guard g(lock_);
    for (Entry &e : entries_) e.read_at.reset();
}

void StorageManager::auto_delete(std::uint32_t tick) {
    // A second caller returns at once instead of waiting for the running deletion.
    std::unique_lock d(delete_lock_, std::try_to_lock);
    if (!d.owns_lock()) return;
    std::string root;
    std::string folder;
    double minimum = 0;
    {
        std::lock_guard g(lock_);
        if (deleted_at_ && tick - *deleted_at_ < kFreeSpaceMaxAgeMs) return;
        deleted_at_ = tick;
        // Only the first enabled entry that has a folder is cleaned, whichever entry was found
        // full.
        for (const Entry &e : entries_) {
            if (e.status == 1 && !e.folder.empty()) {
                root = e.root;
                folder = e.folder;
                break;
            }
        }
        minimum = minimum_gib_;
    }
    if (folder.empty()) return;
    const auto has_room = [&] {
        const std::optional<DiskSpace> s = disks_.space(root);
        return s && static_cast<double>(s->free_bytes) / kGib > minimum;
    };
    // Only closed segments are candidates: a segment being written has an end year of 0.
    bool room = has_room();
    // Segments are taken oldest first in batches of kDeleteBatch, and free space is read again
    // after each deletion. The loop ends when there is room or no closed segment is left. A failed
    // row delete returns at once and leaves the cached reads in place.
    while (!room) {
        const std::vector<SegmentRow> oldest = closed_segments_in(data_, folder, kDeleteBatch);
        if (oldest.empty()) break;
        for (const SegmentRow &row : oldest) {
            if (!delete_segment(data_, row)) return;
            if ((room = has_room())) break;
        }
    }
    std::lock_guard g(lock_);
    for (Entry &e : entries_)
        if (e.root == root) e.read_at.reset();
}

std::vector<DiskTabRow> StorageManager::load_disk_tab() {
    std::vector<DiskTabRow> rows;
    for (const FixedDisk &d : disks_.fixed_disks()) {
        DiskTabRow r;
        r.root = d.root;
        r.record_folder = d.record_folder;
        if (const std::optional<DiskSpace> s = disks_.space(d.root)) {
            // The shift truncates to whole GiB: 5.5 GiB of free space shows as 5.
            r.total_gib = s->total_bytes >> 30;
            r.free_gib = s->free_bytes >> 30;
        }
        make_folder(d.record_folder);
        const std::string quoted = store::sql_quote(d.root);
        {
            store::CRowSet status;
            // A disk with no config row gets one inserted, and its status is then read back from
            // that row.
            if (data_.Select(status, store::sql_format(store::sql::kConfigPathSelectStatus,
                                                       quoted.c_str())) &&
                status.is_eof()) {
                status.close();
                data_.Execute(store::sql_format(store::sql::kConfigPathInsert, quoted.c_str()));
            }
        }
        store::CRowSet status;
        if (data_.Select(status,
                         store::sql_format(store::sql::kConfigPathSelectStatus, quoted.c_str())) &&
            !status.is_eof()) {
            r.status = status.get_long("status") != 0 ? 1 : 0;
        }
        rows.push_back(r);
        // A disk seen for the first time is used from now on, not only after a restart.
        std::lock_guard g(lock_);
        // Known entries keep their in-memory status. A new one joins the end of the list, which
        // makes it the last in priority, and is counted if enabled.
        const bool known = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const Entry &e) { return e.root == d.root; });
        if (!known) {
            Entry e;
            e.status = r.status;
            e.root = d.root;
            e.folder = d.record_folder;
            entries_.push_back(std::move(e));
            enabled_count_ += r.status;
        }
    }
    return rows;
}

void StorageManager::set_status(const std::string &root, int status) {
    status = status != 0 ? 1 : 0;
    {
        std::lock_guard g(lock_);
        // The count is rebuilt over all entries. An unknown root changes nothing in memory, but
        // its status is still written to the database.
        enabled_count_ = 0;
        for (Entry &e : entries_) {
            if (e.root == root) e.status = status;
            enabled_count_ += e.status;
        }
    }
    data_.Execute(store::sql_format(store::sql::kConfigPathSetStatus, status,
                                    store::sql_quote(root).c_str()));
}

void StorageManager::set_record_time(int index) {
    index = std::clamp(index, 0, 5);
    {
        std::lock_guard g(lock_);
        // reserve_gib_ and the minimum stay as they were; only load_storage recomputes them from
        // record_time.
        settings_.record_time = index;
    }
    data_.Execute(store::sql_format(store::sql::kPathSetRecordTime, index));
}

void StorageManager::set_record_size(int index) {
    index = std::clamp(index, 0, 9);
    {
        std::lock_guard g(lock_);
        settings_.record_size = index;
        // The minimum uses the reserve stored at load time. Cached reads are dropped so that the
        // next choice reads free space again.
        minimum_gib_ = (index + 1) + reserve_gib_;
        for (Entry &e : entries_) e.read_at.reset();
    }
    data_.Execute(store::sql_format(store::sql::kPathSetRecordSize, index));
}

void StorageManager::set_auto_delete(bool on) {
    {
        std::lock_guard g(lock_);
        settings_.auto_delete = on;
    }
    data_.Execute(on ? store::sql::kPathAutoDeleteOn : store::sql::kPathAutoDeleteOff);
}

StorageSettings StorageManager::settings() const {
    std::lock_guard g(lock_);
    return settings_;
}

int StorageManager::segment_length() const {
    std::lock_guard g(lock_);
    // Example: index 0 gives 600 seconds and index 5 gives 3600 seconds.
    return (settings_.record_time + 1) * 600;
}

double StorageManager::minimum_free_gib() const {
    std::lock_guard g(lock_);
    return minimum_gib_;
}

double StorageManager::free_space_gib(const std::string &root) const {
    for (const FixedDisk &d : disks_.fixed_disks()) {
        if (d.root != root) continue;
        const std::optional<DiskSpace> s = disks_.space(root);
        // Free space is read directly, not from the cache. A root that is not a fixed disk, or
        // whose space cannot be read, gives 0.
        return s ? static_cast<double>(s->free_bytes) / kGib : 0;
    }
    return 0;
}

}  // namespace camvoro::recording
