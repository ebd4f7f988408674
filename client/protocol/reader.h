// Reading messages from the command and media connections. Every length a camera sends is
// checked against the buffer before anything is read into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/packet.h"

namespace camvoro::protocol::detail {

enum class ReadStatus {
    message,  // a whole message was read
    skipped,  // a message was read past (too long, or one that carries nothing for us)
    nothing,  // no bytes were waiting
    failed,   // the read failed or timed out
    closed,   // the camera closed the connection
    resync,   // the stream is out of step; bytes were dropped while searching for the next magic
    rebuild,  // the camera asks for the session to be rebuilt (media command 3)
};

// One command-channel message. payload must hold kCommandBufferSize bytes; a longer payload is
// read past and reported as skipped. Bytes that do not start with "MO_O" (garbage, a damaged
// message) are dropped up to the next "MO_O", and the message there is read; when the waiting
// bytes run out first, the result is resync.
ReadStatus read_command_message(int fd, PacketHeader &header, std::vector<uint8_t> &payload,
                                int timeout_ms);

struct MediaReader {
    bool resyncing = false;
};

// One media-channel step: a record of command 1 or 2 into record (message), command 0 read past
// (skipped), command 3 (rebuild), or a resync step. Records longer than max_record are taken for
// a damaged header and start a resync. With wait_for_header the first read waits for bytes as the
// socket does (a blocking socket with a receive time-out); otherwise it returns nothing at once.
ReadStatus read_media_message(int fd, MediaReader &reader, PacketHeader &header,
                              std::vector<uint8_t> &record, uint32_t max_record, int timeout_ms,
                              bool wait_for_header = false);

// The check a record passes before delivery: a video image length below 100000, an audio data
// length of exactly 160, each within the record.
bool record_passes_check(int32_t kind, const uint8_t *record, size_t size);

}  // namespace camvoro::protocol::detail
