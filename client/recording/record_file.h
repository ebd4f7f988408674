// The ".record" file: a 24-byte header and the camera's media frames back to back, each preceded
// by its kind and the local time it arrived. All integers are 32-bit little-endian, no padding:
//
//   header   0: int32 0 | 4: device name, 20 bytes, NUL-padded, no NUL when 20 long
//   frame    0: int32 kind (9 video, 8 audio) | 4: FrameTime, seven int32 |
//           32: the media frame record as delivered: video 13-byte header with the JPEG length
//               N at 9, then N bytes; audio (every other kind) 17-byte header with N at 13,
//               then N bytes
//
// There is no count, index or trailer: the end of the file is the end of the recording, and a
// frame cut short (a crash during a write) ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/record_index.h"

namespace camvoro::recording {

inline constexpr std::size_t kRecordHeaderSize = 24;
inline constexpr std::size_t kDeviceNameField = 20;
inline constexpr std::size_t kFrameTimeSize = 28;
inline constexpr std::size_t kFramePrefixSize = 4 + kFrameTimeSize;  // kind and FrameTime
inline constexpr std::int32_t kKindVideo = 9;
inline constexpr std::int32_t kKindAudio = 8;
inline constexpr std::size_t kVideoHeaderSize = 13;  // JPEG length at 9
inline constexpr std::size_t kAudioHeaderSize = 17;  // data length at 13
// The largest frame data a reader accepts (the player's data buffer); a file that announces more
// is damaged from there on and ends.
inline constexpr std::uint32_t kMaxFrameData = 102400;

// The local time a frame arrived: the wall clock to the second and the millisecond tick the
// player paces by (ticks compare only within one run of one computer).
struct FrameTime {
    std::int32_t year = 0;
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::uint32_t tick = 0;

    int seconds_of_day() const { return hour * 3600 + minute * 60 + second; }
    bool operator==(const FrameTime &) const = default;
};

// The size of the record header for a kind: 13 for video, 17 for every other kind.
constexpr std::size_t record_header_size(std::int32_t kind) {
    return kind == kKindVideo ? kVideoHeaderSize : kAudioHeaderSize;
}

// The number of bytes of a media frame record that a record file stores (header + N), or nothing
// when `length` bytes do not hold the header and the data it announces.
std::optional<std::size_t> stored_record_length(std::int32_t kind, const std::uint8_t *record,
                                                std::size_t length);

// Writes one record file with buffered writes. Not thread-safe: its owner's lock guards it.
class RecordFileWriter {
  public:
    RecordFileWriter() = default;
    ~RecordFileWriter();  // closes (with flush and sync) when still open
    RecordFileWriter(const RecordFileWriter &) = delete;
    RecordFileWriter &operator=(const RecordFileWriter &) = delete;

    // Creates the file and writes the header with the first 20 bytes of the device name. An
    // existing file is never overwritten (errno EEXIST). False, with errno set, when the file
    // cannot be created; nothing is then open.
    bool create(const std::string &path, std::string_view device_name);
    // Appends one frame: kind, time and the first `length` bytes of the record. False when the
    // file refused bytes: from then on the writer takes nothing more (a frame after a torn one
    // could not be found by a reader), and its owner closes it.
    bool append(std::int32_t kind, const FrameTime &time, const std::uint8_t *record,
                std::size_t length);
    // Keeps the time index of the frames appended from now on and writes it beside the file
    // when the file is closed without a fault.
    void keep_index();
    // Hands buffered bytes to the file.
    bool flush();
    // Flushes, syncs the data to the disk and closes. False when any of it failed.
    bool close();

    bool is_open() const { return fd_ >= 0; }
    bool failed() const { return failed_; }
    std::uint64_t bytes_written() const { return written_; }  // header and frames, flushed or not
    std::size_t buffered() const { return used_; }

  private:
    bool write_all(const std::uint8_t *bytes, std::size_t length);
    bool put(const std::uint8_t *bytes, std::size_t length);

    static constexpr std::size_t kBufferSize = 64 * 1024;
    // Records from this size on (pictures) are written from the caller's bytes with what is
    // buffered ahead of them; smaller ones (sound) are gathered in the buffer.
    static constexpr std::size_t kDirectWrite = 16 * 1024;
    int fd_ = -1;
    std::string path_;
    std::optional<RecordIndex> index_;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    bool failed_ = false;
};

// One frame as a reader returns it.
struct RecordFrame {
    std::int32_t kind = 0;
    FrameTime time;
    std::uint32_t data_length = 0;  // N from the record header
    // The whole media frame record (header and data), valid until the next call on the reader;
    // after skip_frame only the header.
    std::span<const std::uint8_t> record;
    std::int64_t offset = 0;  // where the frame starts in the file
};

// Reads a record file front to back. Any short read ends the recording, so the reader stops
// before a half-written frame. A frame announcing more than kMaxFrameData bytes is never read into
// the buffer: it is passed over by seeking when the file holds its bytes, and ends the recording
// when it points past the end of the file.
// Not thread-safe; one reader per playing file.
class RecordFileReader {
  public:
    RecordFileReader() = default;
    ~RecordFileReader();
    RecordFileReader(const RecordFileReader &) = delete;
    RecordFileReader &operator=(const RecordFileReader &) = delete;

    // Opens the file and reads the header. False when it cannot be opened or is shorter than
    // the header (nothing to play).
    bool open(const std::string &path);
    void close();
    bool is_open() const { return file_ != nullptr; }

    // The device name from the header: at most 20 bytes, up to the first NUL.
    const std::string &device_name() const { return device_name_; }

    // The next complete frame with its data. False at the end of the recording.
    bool read_frame(RecordFrame &frame);
    // The next complete frame's kind, time and header; its data is passed over by seeking.
    // False at the end of the recording.
    bool skip_frame(RecordFrame &frame);

    // Offset of the next frame. seek() goes back (or forward) to an offset that read_frame or
    // skip_frame returned as a frame's start, or to position() values.
    std::int64_t position() const { return position_; }
    bool seek(std::int64_t offset);

    // Oversized frames passed over since open.
    std::size_t damaged_skipped() const { return damaged_skipped_; }

  private:
    bool read_any_head(RecordFrame &frame);
    bool read_head(RecordFrame &frame);
    bool read_exact(std::uint8_t *into, std::size_t length);
    // True when the file holds `length` more bytes from the current position.
    bool holds(std::uint64_t length);

    std::FILE *file_ = nullptr;
    std::string device_name_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t position_ = 0;
    std::int64_t known_size_ = 0;
    bool ended_ = false;
    std::size_t damaged_skipped_ = 0;
};

// What walking a whole file found: the complete frames and where the last one ends.
struct RecordFileSummary {
    bool opened = false;  // false: the file is missing or shorter than its header
    std::string device_name;
    std::size_t frames = 0;
    std::optional<FrameTime> first;
    std::optional<FrameTime> last;
    std::int64_t complete_bytes = 0;  // header and complete frames
};
RecordFileSummary walk_record_file(const std::string &path);

}  // namespace camvoro::recording
