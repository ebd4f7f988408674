#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace camvoro::camctl {

struct GrabOptions {
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    std::string out;  // PNG file
    int grid = 1;     // windows per side of the composition
    int window = 0;   // the camera's window index
    int seconds = 10;
};

// Connects through a live channel, switches video on, draws into an N x N composition of
// 1280x720 with the camera in window K and writes the composition as PNG once pictures were
// drawn. Status lines go to `out`. Returns 0 when written, 1 when the camera cannot be reached,
// refuses the login or sends no picture in time (the reason on `err`). Needs a QGuiApplication.
int grab(const GrabOptions &options, FILE *out, FILE *err);

}  // namespace camvoro::camctl
