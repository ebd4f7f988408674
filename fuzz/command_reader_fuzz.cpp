// Arbitrary bytes on the command connection.
#include <unistd.h>

#include <vector>

#include "feed.h"
#include "protocol/reader.h"
#include "protocol/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = fuzz::feed(data, size);
    if (fd < 0) return 0;
    std::vector<uint8_t> payload(moip::kCommandBufferSize);
    moip::PacketHeader header{};
    for (;;) {
        auto s = moip::detail::read_command_message(fd, header, payload, 0);
        if (s == moip::detail::ReadStatus::closed || s == moip::detail::ReadStatus::failed ||
            s == moip::detail::ReadStatus::nothing)
            break;
        if (s == moip::detail::ReadStatus::message && header.length >= 2) {
            volatile uint16_t result = moip::get_u16(payload.data());
            (void)result;
        }
    }
    ::close(fd);
    return 0;
}
