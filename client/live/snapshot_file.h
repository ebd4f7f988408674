#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace camvoro::live {

// Writes `bytes` to base + ext, or, when that file exists, to base + "_2" + ext, "_3", ... so
// that an existing file is never replaced. Returns the path written, or nothing when no file
// could be created or written (a partly written file is removed).
std::optional<std::string> save_new_file(const std::string &base, const std::string &ext,
                                         std::span<const std::uint8_t> bytes);

}  // namespace camvoro::live
