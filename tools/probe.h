#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace camvoro::camctl {

struct ProbeOptions {
    std::string host;
    uint16_t port = 0;
    std::string user;
    std::string password;
    bool video = false;
    bool audio = false;
    long frames = 0;  // 0: no frame limit
    int seconds = 10;
};

// Opens one channel, prints every event and frame, one line each, in arrival order.
// Returns 0 after the frame count or the time once logged in, 1 when the camera cannot be
// reached or refuses the login or the user.
int probe(const ProbeOptions &options, FILE *out);

// The line printed for an event, without the newline.
std::string event_line(int32_t event, const void *data);

}  // namespace camvoro::camctl
