// Names of record files: "<host>-<YYYYMMDDhhmmssmmm>.record", the local start time of the
// segment, zero-padded (17 digits). The date digits are what a day's search matches.
#pragma once

#include <string>
#include <string_view>

#include "recording/local_time.h"

namespace camvoro::recording {

inline constexpr char kRecordExtension[] = ".record";

std::string record_file_name(std::string_view host, const LocalTime &start);

// Folder and name joined with "/" (no second slash when the folder already ends in one).
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace camvoro::recording
