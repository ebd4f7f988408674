// Arbitrary bytes on the media connection, and the check each record passes before delivery.
#include <unistd.h>

#include <vector>

#include "feed.h"
#include "protocol/reader.h"
#include "protocol/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int fd = fuzz::feed(data, size);
    if (fd < 0) return 0;
    moip::detail::MediaReader reader;
    moip::PacketHeader header{};
    std::vector<uint8_t> record;
    for (;;) {
        auto s = moip::detail::read_media_message(fd, reader, header, record,
                                                  moip::kDeliveryBufferSize, 0);
        using moip::detail::ReadStatus;
        if (s == ReadStatus::closed || s == ReadStatus::failed || s == ReadStatus::nothing) break;
        if (s == ReadStatus::message) {
            volatile bool ok = moip::detail::record_passes_check(
                header.command == 1 ? moip::MOIP_FRAME_VIDEO : moip::MOIP_FRAME_AUDIO,
                record.data(), record.size());
            (void)ok;
        }
    }
    ::close(fd);
    return 0;
}
