#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace camvoro::camctl {

struct RecordOptions {
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    int seconds = 10;
    std::string type = "manual";  // manual (stream 0), alarm (motion alarm, stream 1), plan (3)
    std::string folder;           // empty: storage management chooses
};

// Records the camera through the client's recorder into the database "Dazov.fs" of the current
// folder: repairs rows left open by a crash, opens the recording channel, prints "file <path>"
// for every segment opened, and after S seconds of recording closes the files and rows. Returns
// 0, or 1 with the status text on `err` when the camera cannot be reached, refuses the login or
// refuses video.
int record(const RecordOptions &options, FILE *out, FILE *err);

int record_command(int argc, char **argv, FILE *out, FILE *err);

}  // namespace camvoro::camctl
