/*
 * Reads, writes and builds the time index kept beside a record file. RecordIndex::add keeps one
 * entry per run of frames sharing a second, and first_at_or_after scans those entries in file
 * order. write_record_index lays the index out little-endian in memory, writes it under a ".part"
 * name and renames it into place. read_record_index accepts a stored index only when its header,
 * entry count and offsets check out and it covers exactly the record file's present size.
 * load_record_index uses that stored index, or else walks the record file with skip_frame, builds
 * a new index and tries to store it.
 */
#include "recording/record_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "recording/record_file.h"

namespace camvoro::recording {

namespace {

constexpr char kMagic[4] = {'C', 'V', 'I', 'X'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kEntrySize = 12;

// Appends the low `bytes` bytes of v, least significant first: put(out, 0x0102, 4) appends 02 01
// 00 00.
void put(std::vector<std::uint8_t> &out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Inverse of put: assembles `bytes` little-endian bytes into one value.
std::uint64_t get(const std::uint8_t *p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// Size of the file at path from stat, or nothing when stat fails, as for a missing file.
std::optional<std::int64_t> file_size(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_size;
}

}  // namespace

void RecordIndex::add(std::int32_t second_of_day, std::int64_t offset) {
    // Only a change of second starts an entry: frames at seconds 5, 5, 6, 5 give three entries (5,
    // 6, 5), so a second that comes back after another is indexed again.
    if (!entries.empty() && entries.back().second_of_day == second_of_day) return;
    entries.push_back({second_of_day, offset});
}

std::optional<std::int64_t> RecordIndex::first_at_or_after(std::int32_t second_of_day) const {
    // A frame at or after the time whose predecessor is before it starts a run, so the first
    // such frame is always an entry, even when the clock went back during the recording.
    for (const RecordIndexEntry &e : entries)
        if (e.second_of_day >= second_of_day) return e.offset;
    // Every entry is earlier than the asked second.
    return std::nullopt;
}

std::string record_index_path(std::string_view record_path) {
    return std::string(record_path) + kIndexExtension;
}

bool write_record_index(const std::string &record_path, const RecordIndex &index) {
    // 4 magic + 4 version + 8 covered bytes + 4 count make the 20-byte header, then 12 bytes per
    // entry; a negative second keeps its bit pattern through the uint32 cast and returns through
    // the int32 cast on reading.
    std::vector<std::uint8_t> bytes(kMagic, kMagic + 4);
    put(bytes, kVersion, 4);
    put(bytes, static_cast<std::uint64_t>(index.covered_bytes), 8);
    put(bytes, index.entries.size(), 4);
    for (const RecordIndexEntry &e : index.entries) {
        put(bytes, static_cast<std::uint32_t>(e.second_of_day), 4);
        put(bytes, static_cast<std::uint64_t>(e.offset), 8);
    }
    const std::string path = record_index_path(record_path);
    const std::string part = path + ".part";
    std::FILE *f = std::fopen(part.c_str(), "wbe");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and a failure of either one makes the whole write
    // fail.
    ok = std::fclose(f) == 0 && ok;
    // The rename swaps the finished file in as one step, so a reader finds the old index or the
    // new one, never a half-written one; on any failure the ".part" file is removed.
    if (ok && std::rename(part.c_str(), path.c_str()) == 0) return true;
    std::remove(part.c_str());
    return false;
}

std::optional<RecordIndex> read_record_index(const std::string &record_path) {
    // This is the size of the record file itself, which the index must match.
    const std::optional<std::int64_t> size = file_size(record_path);
    if (!size) return std::nullopt;
    std::FILE *f = std::fopen(record_index_path(record_path).c_str(), "rbe");
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    // Too short, wrong magic or another version: nothing is returned, and load_record_index then
    // rebuilds.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, 4) != 0 ||
        get(bytes.data() + 4, 4) != kVersion)
        return std::nullopt;
    RecordIndex index;
    index.covered_bytes = static_cast<std::int64_t>(get(bytes.data() + 8, 8));
    const std::uint64_t count = get(bytes.data() + 16, 4);
    // A record file that grew or shrank since the index was written makes it stale, and the body
    // must hold exactly `count` entries: 44 bytes need a count of 2 (20 + 2 × 12).
    if (index.covered_bytes != *size || (bytes.size() - kHeaderSize) / kEntrySize != count ||
        (bytes.size() - kHeaderSize) % kEntrySize != 0)
        return std::nullopt;
    index.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *p = bytes.data() + kHeaderSize + i * kEntrySize;
        const RecordIndexEntry e{static_cast<std::int32_t>(get(p, 4)),
                                 static_cast<std::int64_t>(get(p + 4, 8))};
        // Each offset must fall in the frame area, from just after the 24-byte header up to before
        // the file's end.
        if (e.offset < static_cast<std::int64_t>(kRecordHeaderSize) || e.offset >= *size)
            return std::nullopt;
        index.entries.push_back(e);
    }
    return index;
}

std::optional<RecordIndex> load_record_index(const std::string &record_path) {
    // A stored index that passes every check is used without reading the record file.
    if (std::optional<RecordIndex> stored = read_record_index(record_path)) return stored;
    RecordFileReader reader;
    if (!reader.open(record_path)) return std::nullopt;
    RecordIndex index;
    RecordFrame frame;
    while (reader.skip_frame(frame)) index.add(frame.time.seconds_of_day(), frame.offset);
    // The index covers the whole file even when its end is a half-written frame: a walk stops
    // there as well, and the index stays valid until the file changes.
    const std::optional<std::int64_t> size = file_size(record_path);
    // Covers the file's size as stat reports it, falling back to where the walk stopped when stat
    // fails.
    index.covered_bytes = size.value_or(reader.position());
    // The write's result is ignored: when the folder refuses the index, the built one is still
    // returned and is rebuilt next time.
    write_record_index(record_path, index);
    return index;
}

}  // namespace camvoro::recording
