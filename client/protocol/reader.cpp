#include "protocol/reader.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/socket.h"
#include "protocol/session.h"

namespace camvoro::protocol::detail {

namespace {

constexpr size_t kScratch = 4096;

ReadStatus status_of(long n) {
    return n == 0 ? ReadStatus::closed : ReadStatus::failed;
}

ReadStatus skip_bytes(int fd, uint64_t n, int timeout_ms) {
    uint8_t scratch[kScratch];
    while (n > 0) {
        size_t part = n < sizeof scratch ? static_cast<size_t>(n) : sizeof scratch;
        long r = net::recv_exact(fd, scratch, part, timeout_ms);
        if (r <= 0) return status_of(r);
        n -= part;
    }
    return ReadStatus::skipped;
}

// Reads a header to completion, starting with whatever is waiting (or, with wait, whatever the
// socket's own wait brings).
ReadStatus read_header(int fd, uint8_t (&header)[kHeaderSize], int timeout_ms, bool wait = false) {
    long n = net::recv_some(fd, header, kHeaderSize, wait ? 0 : MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadStatus::nothing;
    if (n <= 0) return status_of(n);
    if (n < static_cast<long>(kHeaderSize)) {
        long r = net::recv_exact(fd, header + n, kHeaderSize - static_cast<size_t>(n), timeout_ms);
        if (r <= 0) return status_of(r);
    }
    return ReadStatus::message;
}

// The first position in bytes[0, n) from which the bytes match the magic as far as they go (a
// magic cut off by the end of the bytes counts); n when there is none.
size_t magic_start(const uint8_t *bytes, size_t n, const char *magic) {
    for (size_t k = 0; k < n; ++k) {
        size_t m = std::min<size_t>(4, n - k);
        if (std::memcmp(bytes + k, magic, m) == 0) return k;
    }
    return n;
}

// Searches the waiting bytes for the media magic and drops what comes before it.
ReadStatus resync_step(int fd, MediaReader &reader, int timeout_ms) {
    uint8_t peek[kScratch];
    long n = net::recv_some(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return ReadStatus::closed;
    if (n < 0) {
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? ReadStatus::nothing : ReadStatus::failed;
    }
    size_t count = static_cast<size_t>(n);
    size_t drop = count < 4 ? count : count - 3;  // the magic may straddle this read and the next
    for (size_t k = 0; count >= 4 && k + 4 <= count; ++k) {
        if (has_magic(peek + k, kMagicMedia)) {
            drop = k;
            reader.resyncing = false;
            break;
        }
    }
    if (drop > 0) {
        long r = net::recv_exact(fd, peek, drop, timeout_ms);
        if (r <= 0) return status_of(r);
    }
    return ReadStatus::resync;
}

}  // namespace

ReadStatus read_command_message(int fd, PacketHeader &header, std::vector<uint8_t> &payload,
                                int timeout_ms) {
    uint8_t bytes[kHeaderSize];
    size_t n = 0;
    bool dropped = false;
    for (;;) {
        // Bytes before the first that may start "MO_O" belong to no message: dropped, so that the
        // next header is found wherever it begins.
        size_t start = magic_start(bytes, n, kMagicCommand);
        if (start > 0) {
            std::memmove(bytes, bytes + start, n - start);
            n -= start;
            dropped = true;
        }
        if (n == 0) {
            long r = net::recv_some(fd, bytes, kHeaderSize, MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return dropped ? ReadStatus::resync : ReadStatus::nothing;
            if (r <= 0) return status_of(r);
            n = static_cast<size_t>(r);
            continue;
        }
        if (n < kHeaderSize) {
            // The start of a header: the rest follows as a split header would.
            long r = net::recv_exact(fd, bytes + n, kHeaderSize - n, timeout_ms);
            if (r <= 0) return status_of(r);
            n = kHeaderSize;
            continue;
        }
        break;  // a whole header that starts with the magic
    }
    header = decode_header(bytes);
    if (header.length > payload.size()) return skip_bytes(fd, header.length, timeout_ms);
    if (header.length > 0) {
        long r = net::recv_exact(fd, payload.data(), header.length, timeout_ms);
        if (r <= 0) return status_of(r);
    }
    return ReadStatus::message;
}

ReadStatus read_media_message(int fd, MediaReader &reader, PacketHeader &header,
                              std::vector<uint8_t> &record, uint32_t max_record, int timeout_ms,
                              bool wait_for_header) {
    if (reader.resyncing) return resync_step(fd, reader, timeout_ms);
    uint8_t bytes[kHeaderSize];
    ReadStatus s = read_header(fd, bytes, timeout_ms, wait_for_header);
    if (s != ReadStatus::message) return s;
    header = decode_header(bytes);
    if (!has_magic(bytes, kMagicMedia) || header.command > 3) {
        reader.resyncing = true;
        return ReadStatus::resync;
    }
    if (header.command == 3) return ReadStatus::rebuild;
    if (header.length > max_record) {
        // No channel could take a record this long: the header is damaged.
        reader.resyncing = true;
        return ReadStatus::resync;
    }
    if (header.command == 0) return skip_bytes(fd, header.length, timeout_ms);
    // Buffers cycle through the ring; a little room above the record's size lets the next,
    // slightly larger picture reuse a buffer instead of allocating another.
    if (record.capacity() < header.length) record.reserve(header.length + header.length / 8);
    record.resize(header.length);
    if (header.length > 0) {
        long r = net::recv_exact(fd, record.data(), header.length, timeout_ms);
        if (r <= 0) return status_of(r);
    }
    return ReadStatus::message;
}

}  // namespace camvoro::protocol::detail
