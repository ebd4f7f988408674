// The signatures of the two kinds of camera image files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace lenfind {

enum class ImageKind { firmware, web_ui };

// System firmware starts with "BNEG".
bool is_firmware_image(std::FILE *file, uint64_t size);
// A web UI image has "UPGRADE APP_WARE FILE" at offset 8, or a 12-byte header of three
// little-endian words (magic 0x440C9ABD, checksum, total length) where the length is the file
// size, the file is longer than 15 bytes and the checksum is the 32-bit sum of every byte after
// the header.
bool is_web_ui_image(std::FILE *file, uint64_t size);

bool is_image(ImageKind kind, std::FILE *file, uint64_t size);

}  // namespace lenfind
