#include "live/snapshot_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace camvoro::live {

namespace {

// Suffixes tried before a snapshot is given up.
constexpr int kMaxSuffix = 1000;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::optional<std::string> save_new_file(const std::string &base, const std::string &ext,
                                         std::span<const std::uint8_t> bytes) {
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const std::string path = n == 1 ? base + ext : base + "_" + std::to_string(n) + ext;
        // "x": fails when the file exists, also against a writer in another thread.
        FilePtr file(std::fopen(path.c_str(), "wbx"));
        if (!file) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
        const bool closed = std::fclose(file.release()) == 0;
        if (written && closed) return path;
        std::remove(path.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace camvoro::live
