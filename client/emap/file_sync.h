// Pushing a written file to the disk before it replaces another.
#pragma once

#include <cstdio>

namespace camvoro::emap {

// Flushes the stream and asks the system to write the file's data to the disk. False on failure.
bool sync_file(std::FILE *file);

}  // namespace camvoro::emap
