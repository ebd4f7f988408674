/*
 * Writes and reads recording files. A file is a header carrying the device name, followed by
 * frames. Each frame is a prefix of eight little-endian 32-bit values (kind, date, time, tick) and
 * a kind-dependent record header whose last four bytes give the length of the data that follows.
 * RecordFileWriter buffers small frames, writes large ones with writev behind the buffered bytes,
 * and can keep an index of frame offsets that close saves. RecordFileReader reads frames into a
 * reused buffer, can skip data by seeking, and steps over frames larger than its buffer;
 * walk_record_file uses it to count frames.
 */
#include "recording/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace camvoro::recording {

namespace {

// Little-endian whatever the host: 0x01020304 is stored as 04 03 02 01.
void put_i32(std::uint8_t *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_i32(const std::uint8_t *p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Eight 4-byte values fill 32 bytes of the prefix. decode_prefix reads them back in the same
// order, with the tick at byte 28.
void encode_prefix(std::uint8_t out[kFramePrefixSize], std::int32_t kind, const FrameTime &t) {
    const std::uint32_t values[8] = {
        static_cast<std::uint32_t>(kind),     static_cast<std::uint32_t>(t.year),
        static_cast<std::uint32_t>(t.month),  static_cast<std::uint32_t>(t.day),
        static_cast<std::uint32_t>(t.hour),   static_cast<std::uint32_t>(t.minute),
        static_cast<std::uint32_t>(t.second), t.tick};
    for (int i = 0; i < 8; ++i) put_i32(out + 4 * i, values[i]);
}

void decode_prefix(const std::uint8_t in[kFramePrefixSize], RecordFrame &f) {
    f.kind = static_cast<std::int32_t>(get_i32(in));
    std::int32_t *fields[] = {&f.time.year, &f.time.month,  &f.time.day,
                              &f.time.hour, &f.time.minute, &f.time.second};
    for (int i = 0; i < 6; ++i) *fields[i] = static_cast<std::int32_t>(get_i32(in + 4 + 4 * i));
    f.time.tick = get_i32(in + 28);
}

}  // namespace

std::optional<std::size_t> stored_record_length(std::int32_t kind, const std::uint8_t *record,
                                                std::size_t length) {
    const std::size_t header = record_header_size(kind);
    if (record == nullptr || length < header) return std::nullopt;
    // For a header of h bytes ending in n, the stored record takes h + n bytes, and n must fit in
    // the bytes after the header. Checking length < header first keeps length - header from
    // wrapping.
    const std::uint32_t n = get_i32(record + header - 4);
    if (n > length - header) return std::nullopt;
    return header + n;
}

// ---- writer -------------------------------------------------------------------------------

RecordFileWriter::~RecordFileWriter() {
    if (is_open()) close();
}

bool RecordFileWriter::create(const std::string &path, std::string_view device_name) {
    if (is_open()) close();
    // O_EXCL makes create fail when the file already exists rather than overwrite it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    fd_ = fd;
    path_ = path;
    index_.reset();
    buffer_.resize(kBufferSize);
    used_ = 0;
    written_ = 0;
    failed_ = false;
    // The header is zeros with the device name copied in from byte 4, cut at kDeviceNameField
    // bytes. A name of full width has no terminator, which the reader handles with strnlen.
    std::uint8_t header[kRecordHeaderSize] = {};
    std::memcpy(header + 4, device_name.data(), std::min(device_name.size(), kDeviceNameField));
    if (!put(header, sizeof header)) {
        // errno is kept across close so the caller sees the failure of the write.
        const int saved = errno;
        ::close(fd_);
        fd_ = -1;
        errno = saved;
        return false;
    }
    return true;
}

bool RecordFileWriter::write_all(const std::uint8_t *bytes, std::size_t length) {
    while (length > 0) {
        // write may take fewer bytes than asked, so the loop carries on from where it stopped and
        // retries after a signal. Any other error sets failed_, which makes later appends and
        // flushes fail.
        const ssize_t n = ::write(fd_, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            return false;
        }
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool RecordFileWriter::put(const std::uint8_t *bytes, std::size_t length) {
    // written_ counts every byte accepted, whether buffered or written, so after each success it
    // equals the file offset of the next byte.
    if (used_ + length > buffer_.size()) {
        if (!flush()) return false;
        // A block as large as the whole buffer goes straight to the file, after the bytes already
        // buffered.
        if (length >= buffer_.size()) {
            if (!write_all(bytes, length)) return false;
            written_ += length;
            return true;
        }
    }
    std::memcpy(buffer_.data() + used_, bytes, length);
    used_ += length;
    written_ += length;
    return true;
}

void RecordFileWriter::keep_index() {
    if (is_open() && !index_) index_.emplace();
}

bool RecordFileWriter::append(std::int32_t kind, const FrameTime &time, const std::uint8_t *record,
                              std::size_t length) {
    if (!is_open() || failed_) return false;
    // The offset is taken before the prefix is added, so the index points at the frame's prefix,
    // where RecordFileReader::seek can resume.
    if (index_) index_->add(time.seconds_of_day(), static_cast<std::int64_t>(written_));
    std::uint8_t prefix[kFramePrefixSize];
    encode_prefix(prefix, kind, time);
    // Below kDirectWrite, both parts are copied into the buffer.
    if (length < kDirectWrite) return put(prefix, sizeof prefix) && put(record, length);
    // A picture goes to the file straight from the caller's bytes, behind what is buffered, in
    // one call: no copy through the buffer.
    if (used_ + sizeof prefix > buffer_.size() && !flush()) return false;
    std::memcpy(buffer_.data() + used_, prefix, sizeof prefix);
    used_ += sizeof prefix;
    // The prefix sits at the end of the buffered bytes and the record follows it as the second
    // part, so the file keeps frame order.
    iovec parts[2] = {{buffer_.data(), used_}, {const_cast<std::uint8_t *>(record), length}};
    std::size_t left = used_ + length;
    int first = 0;
    while (left > 0) {
        const ssize_t n = ::writev(fd_, parts + first, 2 - first);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            // The buffered bytes are dropped, and failed_ blocks any further writes.
            used_ = 0;
            return false;
        }
        left -= static_cast<std::size_t>(n);
        std::size_t done = static_cast<std::size_t>(n);
        // Drops the parts writev has finished and moves into the part where it stopped. With 100
        // buffered bytes and a 5000-byte record, a write of 2000 finishes part 0 and leaves part 1
        // at offset 1900 with 3100 bytes to go.
        while (first < 2 && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<std::uint8_t *>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    written_ += sizeof prefix + length;
    used_ = 0;
    return true;
}

bool RecordFileWriter::flush() {
    if (!is_open() || failed_) return false;
    if (used_ == 0) return true;
    const bool ok = write_all(buffer_.data(), used_);
    // The buffer counts as emptied even when the write failed; failed_ then blocks later writes.
    used_ = 0;
    return ok;
}

bool RecordFileWriter::close() {
    if (!is_open()) return false;
    bool ok = !failed_ && flush();
    // The index is written only when the flush, the sync and the close all succeeded.
    if (::fdatasync(fd_) != 0) ok = false;
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    buffer_.clear();
    buffer_.shrink_to_fit();
    if (index_ && ok) {
        // covered_bytes tells a reader how much of the file the offsets describe.
        index_->covered_bytes = static_cast<std::int64_t>(written_);
        write_record_index(path_, *index_);  // without it a reader walks the file once
    }
    index_.reset();
    return ok;
}

// ---- reader -------------------------------------------------------------------------------

RecordFileReader::~RecordFileReader() {
    close();
}

void RecordFileReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    device_name_.clear();
    position_ = 0;
    known_size_ = 0;
    ended_ = false;
    damaged_skipped_ = 0;
}

bool RecordFileReader::open(const std::string &path) {
    close();
    // The e mode flag is the glibc extension for close-on-exec.
    file_ = std::fopen(path.c_str(), "rbe");
    if (!file_) return false;
    std::uint8_t header[kRecordHeaderSize];
    if (std::fread(header, 1, sizeof header, file_) != sizeof header) {
        close();
        return false;
    }
    const char *name = reinterpret_cast<const char *>(header + 4);
    // The name ends at its first NUL or at the field width, whichever comes first.
    device_name_.assign(name, strnlen(name, kDeviceNameField));
    position_ = kRecordHeaderSize;
    // Every frame reuses this buffer, so a frame's record span stays valid only until the next
    // read.
    buffer_.resize(kAudioHeaderSize + kMaxFrameData);
    return true;
}

bool RecordFileReader::read_exact(std::uint8_t *into, std::size_t length) {
    // A short read marks the file as ended, so later reads stop until seek clears the mark.
    if (std::fread(into, 1, length, file_) != length) {
        ended_ = true;
        return false;
    }
    position_ += static_cast<std::int64_t>(length);
    return true;
}

bool RecordFileReader::holds(std::uint64_t length) {
    const auto want = static_cast<std::uint64_t>(position_) + length;
    // The file size is cached, and fstat runs again only when a request goes past it, so a file
    // that is still growing is seen at its current size. With known_size_ 1000 and position 900, a
    // length of 50 makes no call, while a length of 200 makes one.
    if (want <= static_cast<std::uint64_t>(known_size_)) return true;
    struct stat st {};
    if (::fstat(fileno(file_), &st) != 0) return false;
    known_size_ = st.st_size;
    return want <= static_cast<std::uint64_t>(known_size_);
}

bool RecordFileReader::read_any_head(RecordFrame &frame) {
    if (!file_ || ended_) return false;
    const std::int64_t start = position_;
    std::uint8_t prefix[kFramePrefixSize];
    if (!read_exact(prefix, sizeof prefix)) return false;
    decode_prefix(prefix, frame);
    // The record header is read into the start of buffer_, so read_frame can place the data right
    // after it.
    const std::size_t header = record_header_size(frame.kind);
    if (!read_exact(buffer_.data(), header)) return false;
    frame.data_length = get_i32(buffer_.data() + header - 4);
    // offset is the start of the prefix, the same place the writer's index records.
    frame.offset = start;
    return true;
}

bool RecordFileReader::read_head(RecordFrame &frame) {
    // A frame announcing more data than the buffer holds is damaged: when the file holds its
    // bytes it is passed over by seeking, else the recording ends there.
    while (read_any_head(frame)) {
        if (frame.data_length <= kMaxFrameData) return true;
        // Oversized data is skipped only when the file holds all of it; otherwise the cut-off
        // frame ends the reading. damaged_skipped_ counts each frame passed over.
        if (!holds(frame.data_length) ||
            std::fseek(file_, static_cast<long>(frame.data_length), SEEK_CUR) != 0) {
            ended_ = true;
            return false;
        }
        position_ += frame.data_length;
        ++damaged_skipped_;
    }
    return false;
}

bool RecordFileReader::read_frame(RecordFrame &frame) {
    if (!read_head(frame)) return false;
    const std::size_t header = record_header_size(frame.kind);
    if (!read_exact(buffer_.data() + header, frame.data_length)) return false;
    // The record span covers the header and the data together, as stored_record_length measures
    // them.
    frame.record = std::span<const std::uint8_t>(buffer_.data(), header + frame.data_length);
    return true;
}

bool RecordFileReader::skip_frame(RecordFrame &frame) {
    if (!read_head(frame)) return false;
    // When a file is cut short inside a frame's data, the reader ends instead of seeking past the
    // end of the file, which fseek would allow.
    if (!holds(frame.data_length) ||
        std::fseek(file_, static_cast<long>(frame.data_length), SEEK_CUR) != 0) {
        ended_ = true;
        return false;
    }
    position_ += frame.data_length;
    // Only the header is in the buffer, so the record span holds just the header.
    frame.record = std::span<const std::uint8_t>(buffer_.data(), record_header_size(frame.kind));
    return true;
}

bool RecordFileReader::seek(std::int64_t offset) {
    // An offset inside the file header is refused. Clearing ended_ lets reading go on after an
    // earlier end.
    if (!file_ || offset < static_cast<std::int64_t>(kRecordHeaderSize)) return false;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) return false;
    position_ = offset;
    ended_ = false;
    return true;
}

RecordFileSummary walk_record_file(const std::string &path) {
    RecordFileSummary s;
    RecordFileReader reader;
    if (!reader.open(path)) return s;
    s.opened = true;
    s.device_name = reader.device_name();
    // complete_bytes moves only after a whole frame, so it ends at the last frame the file fully
    // holds; with no frames it stays at the header size.
    s.complete_bytes = reader.position();
    RecordFrame frame;
    while (reader.skip_frame(frame)) {
        ++s.frames;
        // first keeps the time of the first frame, and last the time of the most recent one.
        if (!s.first) s.first = frame.time;
        s.last = frame.time;
        s.complete_bytes = reader.position();
    }
    return s;
}

}  // namespace camvoro::recording
