// Arbitrary bytes as a record file: walked by skipping, read frame by frame, and seeked back to
// every frame found; a mount table from the same bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "recording/disks.h"
#include "recording/record_file.h"

using namespace camvoro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int fd = ::memfd_create("record", 0);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const recording::RecordFileSummary summary = recording::walk_record_file(path);
    recording::RecordFileReader reader;
    std::vector<std::int64_t> offsets;
    if (reader.open(path)) {
        recording::RecordFrame frame;
        while (reader.read_frame(frame)) offsets.push_back(frame.offset);
        for (std::int64_t at : offsets) {
            if (reader.seek(at)) reader.skip_frame(frame);
        }
    }
    if (summary.opened && summary.frames != offsets.size()) __builtin_trap();
    ::close(fd);
    volatile size_t mounts =
        recording::parse_mountinfo(std::string_view(reinterpret_cast<const char *>(data), size))
            .size();
    (void)mounts;
    return 0;
}
