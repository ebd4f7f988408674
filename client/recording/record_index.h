// The time index beside a record file ("<file>.idx"): where each second of the recording starts,
// so that a seek does not walk every frame header. The record file itself is unchanged; an index
// that is missing, damaged or made for a different length of its file is rebuilt by one walk.
//
//   0: "CVIX" | 4: uint32 version 1 | 8: int64 bytes of the record file covered |
//  16: uint32 entry count | 20: entries of 12 bytes: int32 second of the day, int64 offset of
//      the first frame of a run of frames with that second (in file order)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvoro::recording {

inline constexpr char kIndexExtension[] = ".idx";

struct RecordIndexEntry {
    std::int32_t second_of_day = 0;
    std::int64_t offset = 0;
    bool operator==(const RecordIndexEntry &) const = default;
};

struct RecordIndex {
    std::int64_t covered_bytes = 0;
    std::vector<RecordIndexEntry> entries;

    // Adds a frame: a new entry when its second differs from the previous frame's.
    void add(std::int32_t second_of_day, std::int64_t offset);
    // The offset of the first frame, in file order, whose second of the day is at or after
    // `second_of_day`: the same frame a walk over every header finds. Nothing when there is none.
    std::optional<std::int64_t> first_at_or_after(std::int32_t second_of_day) const;
};

std::string record_index_path(std::string_view record_path);

// Writes the index under a temporary name and renames it into place. False when it could not.
bool write_record_index(const std::string &record_path, const RecordIndex &index);
// The stored index when it is well formed and covers exactly the file's present length.
std::optional<RecordIndex> read_record_index(const std::string &record_path);
// The stored index, or one built by walking the file (and stored, where the folder allows).
// Nothing when the record file cannot be read.
std::optional<RecordIndex> load_record_index(const std::string &record_path);

}  // namespace camvoro::recording
