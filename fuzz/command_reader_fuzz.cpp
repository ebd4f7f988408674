// Arbitrary bytes on the command connection.
#include <unistd.h>

#include <vector>

#include "feed.h"
#include "protocol/reader.h"
#include "protocol/session.h"

using namespace camvoro;

// Reads the fed bytes as command messages until the stream ends or a read fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = fuzz::feed(data, size);
    if (fd < 0) return 0;
    std::vector<uint8_t> payload(protocol::kCommandBufferSize);
    protocol::PacketHeader header{};
    for (;;) {
        auto s = protocol::detail::read_command_message(fd, header, payload, 0);
        // Only closed, failed or nothing stop the loop; any other status reads on.
        if (s == protocol::detail::ReadStatus::closed || s == protocol::detail::ReadStatus::failed ||
            s == protocol::detail::ReadStatus::nothing)
            break;
        // The length test keeps the two-byte read to bytes that the message declared; the volatile
        // store keeps the read from being dropped.
        if (s == protocol::detail::ReadStatus::message && header.length >= 2) {
            volatile uint16_t result = protocol::get_u16(payload.data());
            (void)result;
        }
    }
    ::close(fd);
    return 0;
}
