/*
 * Recognises the two kinds of camera image file by their leading bytes before an upload. is_image
 * picks the test by kind, and every header read goes through read_at, so a file too short for a
 * header simply fails the test.
 */
#include "image_check.h"

#include <cstring>

namespace lenfind {

namespace {

// Reads count bytes at offset; false when the file is shorter.
bool read_at(std::FILE *file, uint64_t offset, void *out, size_t count) {
    if (::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, count, file) == count;
}

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Files under four bytes fail before any read.
bool is_firmware_image(std::FILE *file, uint64_t size) {
    char magic[4];
    return size >= 4 && read_at(file, 0, magic, 4) && std::memcmp(magic, "BNEG", 4) == 0;
}

bool is_web_ui_image(std::FILE *file, uint64_t size) {
    static const char kText[] = "UPGRADE APP_WARE FILE";
    char text[21];
    if (size >= 8 + 21 && read_at(file, 8, text, 21) && std::memcmp(text, kText, 21) == 0)
        return true;
    uint8_t head[12];
    // Reading the 12-byte header leaves the file position at byte 12, and the summing loop below
    // continues from there without seeking.
    if (size <= 15 || !read_at(file, 0, head, 12)) return false;
    // The length word is 32 bits, so a file of 4 GiB or more never matches.
    if (le32(head) != 0x440C9ABDu || le32(head + 8) != size) return false;
    uint32_t sum = 0;
    uint8_t buf[65536];
    uint64_t left = size - 12;
    while (left > 0) {
        const size_t want = left < sizeof buf ? static_cast<size_t>(left) : sizeof buf;
        if (std::fread(buf, 1, want, file) != want) return false;
        // The sum wraps modulo 2^32, as unsigned arithmetic does.
        for (size_t i = 0; i < want; ++i) sum += buf[i];
        left -= want;
    }
    return sum == le32(head + 4);
}

bool is_image(ImageKind kind, std::FILE *file, uint64_t size) {
    return kind == ImageKind::firmware ? is_firmware_image(file, size)
                                       : is_web_ui_image(file, size);
}

}  // namespace lenfind
