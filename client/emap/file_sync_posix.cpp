/*
 * Flushes the stream's buffer, then fsyncs its descriptor; fsync runs only after a successful
 * flush.
 */
#include <unistd.h>

#include "emap/file_sync.h"

namespace camvoro::emap {

bool sync_file(std::FILE *file) {
    return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
}

}  // namespace camvoro::emap
