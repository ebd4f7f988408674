// Arbitrary bytes on the media connection, and the check each record passes before delivery.
#include <unistd.h>

#include <vector>

#include "feed.h"
#include "protocol/reader.h"
#include "protocol/session.h"

using namespace camvoro;

// Reads the fed bytes as media records and checks each one, until the stream ends or a read fails.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = fuzz::feed(data, size);
    if (fd < 0) return 0;
    // One reader lives across calls, so a record split over several reads is joined.
    protocol::detail::MediaReader reader;
    protocol::PacketHeader header{};
    std::vector<uint8_t> record;
    for (;;) {
        // Records are limited to the delivery buffer size.
        auto s = protocol::detail::read_media_message(fd, reader, header, record,
                                                  protocol::kDeliveryBufferSize, 0);
        using protocol::detail::ReadStatus;
        if (s == ReadStatus::closed || s == ReadStatus::failed || s == ReadStatus::nothing) break;
        if (s == ReadStatus::message) {
            // Command 1 is checked as video and any other command as audio; the volatile result
            // keeps the check from being optimised away.
            volatile bool ok = protocol::detail::record_passes_check(
                header.command == 1 ? protocol::MOIP_FRAME_VIDEO : protocol::MOIP_FRAME_AUDIO,
                record.data(), record.size());
            (void)ok;
        }
    }
    ::close(fd);
    return 0;
}
