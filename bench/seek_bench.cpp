// Seeking in a long record file: a 60-minute file of 25 pictures a second (90,000 frames of a
// small JPEG-sized record), 100 seeks to random seconds, each done twice in the same run: through
// the time index beside the file (read from disk each time, as a player does on a seek) and by
// walking every frame header from the start. Both must land on the same frame.
//   seek_bench [--folder DIR] [--seeks N] [--cold]
// --cold drops the file's pages from the page cache before every seek (posix_fadvise), which
// needs no rights; without it the cache is warm.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "recording/record_file.h"
#include "recording/record_index.h"

using namespace camvoro::recording;
namespace fs = std::filesystem;

namespace {

constexpr int kSeconds = 3600;
constexpr int kFps = 25;
constexpr int kStart = 10 * 3600;  // 10:00:00

void drop_cache(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

std::int64_t walk_to(const std::string &path, int second) {
    RecordFileReader r;
    if (!r.open(path)) return -1;
    RecordFrame f;
    while (r.skip_frame(f))
        if (f.time.seconds_of_day() >= second) return f.offset;
    return -1;
}

std::int64_t index_to(const std::string &path, int second) {
    const auto index = load_record_index(path);
    if (!index) return -1;
    RecordFileReader r;
    if (!r.open(path)) return -1;
    const auto at = index->first_at_or_after(second);
    if (!at || !r.seek(*at)) return -1;
    RecordFrame f;
    return r.skip_frame(f) ? f.offset : -1;
}

struct Stats {
    std::vector<double> ms;
    void print(const char *what) {
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms) sum += v;
        std::printf("%-6s seeks %zu  mean %.3f ms  median %.3f ms  p95 %.3f ms  max %.3f ms\n",
                    what, ms.size(), sum / static_cast<double>(ms.size()), ms[ms.size() / 2],
                    ms[ms.size() * 95 / 100], ms.back());
    }
};

}  // namespace

int main(int argc, char **argv) {
    std::string folder = fs::temp_directory_path().string();
    int seeks = 100;
    bool cold = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            folder = argv[++i];
        else if (!std::strcmp(argv[i], "--seeks") && i + 1 < argc)
            seeks = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--cold"))
            cold = true;
        else {
            std::fprintf(stderr, "usage: seek_bench [--folder DIR] [--seeks N] [--cold]\n");
            return 2;
        }
    }
    const std::string path = (fs::path(folder) / "seek-bench.record").string();
    fs::remove(path);
    fs::remove(record_index_path(path));
    {
        RecordFileWriter w;
        if (!w.create(path, "bench")) {
            std::perror(path.c_str());
            return 1;
        }
        w.keep_index();
        std::vector<std::uint8_t> video(13 + 600, 0x5a);
        video[9] = 600 & 0xff;
        video[10] = 600 >> 8;
        video[11] = video[12] = 0;
        std::uint32_t tick = 12345;
        for (int s = 0; s < kSeconds; ++s)
            for (int k = 0; k < kFps; ++k) {
                const int t = kStart + s;
                const FrameTime ft{2024, 3, 5, t / 3600, t / 60 % 60, t % 60, tick += 40};
                if (!w.append(kKindVideo, ft, video.data(), video.size())) return 1;
            }
        if (!w.close()) return 1;
    }
    std::printf("file %s: %d frames, %.1f MB, cache %s\n", path.c_str(), kSeconds * kFps,
                static_cast<double>(fs::file_size(path)) / 1e6, cold ? "cold" : "warm");

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> second(kStart, kStart + kSeconds - 1);
    Stats with_index, walk;
    int mismatches = 0;
    for (int i = 0; i < seeks; ++i) {
        const int t = second(rng);
        if (cold) drop_cache(path), drop_cache(record_index_path(path));
        auto a = std::chrono::steady_clock::now();
        const std::int64_t by_index = index_to(path, t);
        auto b = std::chrono::steady_clock::now();
        if (cold) drop_cache(path);
        const std::int64_t by_walk = walk_to(path, t);
        auto c = std::chrono::steady_clock::now();
        with_index.ms.push_back(std::chrono::duration<double, std::milli>(b - a).count());
        walk.ms.push_back(std::chrono::duration<double, std::milli>(c - b).count());
        if (by_index != by_walk || by_index < 0) ++mismatches;
    }
    with_index.print("index");
    walk.print("walk");
    std::printf("frames landed on differently: %d\n", mismatches);
    fs::remove(path);
    fs::remove(record_index_path(path));
    return mismatches == 0 ? 0 : 1;
}
