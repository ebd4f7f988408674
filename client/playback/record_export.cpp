/*
 * Writes record files into one Matroska file through libavformat. run first finds the size of the
 * first in-range picture, then opens the output under a .part name with an MJPEG stream and a
 * 16-bit PCM stream; write_file copies each picture and decodes each 160-byte sound frame, file by
 * file. A single millisecond time line, built from tick differences across all files, stamps both
 * streams, and each stream is kept moving forward. On success the trailer is written and the .part
 * file is renamed onto the target; on any failure it is removed and the counts are zeroed.
 */
#include "playback/record_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "live/adpcm.h"
#include "live/jpeg_size.h"
#include "playback/pacing.h"
#include "recording/record_file.h"

namespace camvoro::playback {

namespace {

constexpr std::uint32_t kSoundBytes = 160;
constexpr std::int64_t kSoundMs = 40;  // 320 samples at 8 kHz
constexpr std::int64_t kDefaultFrameMs = 40;

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// A missing bound is open, e.g. from = 3600 with no to takes every frame from 01:00:00 on.
bool in_range(const recording::FrameTime &t, const ExportOptions &o) {
    const int s = t.seconds_of_day();
    return (!o.from || s >= *o.from) && (!o.to || s <= *o.to);
}

// The size of the first picture in range that has one; the stream's size.
std::optional<live::JpegSize> first_picture_size(const std::vector<std::string> &inputs,
                                                 const ExportOptions &o, std::string &error) {
    for (const std::string &path : inputs) {
        recording::RecordFileReader reader;
        if (!reader.open(path)) {
            // One unreadable input ends the whole export.
            error = "cannot read " + path + ": missing or shorter than a record file header";
            return std::nullopt;
        }
        recording::RecordFrame f;
        while (reader.read_frame(f)) {
            if (f.kind != recording::kKindVideo || !in_range(f.time, o)) continue;
            if (auto size = live::jpeg_size(f.record.subspan(recording::kVideoHeaderSize)))
                return size;
        }
    }
    error = "no picture to export";
    if (o.from || o.to) error += " in the chosen time";
    return std::nullopt;
}

struct FormatCloser {
    // The output I/O context is closed first because avformat_free_context does not close pb.
    void operator()(AVFormatContext *c) const {
        if (!c) return;
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

// Holds one export's state; it keeps references to the caller's inputs and options, which live
// only for the export_recordings call.
class Exporter {
  public:
    Exporter(const std::vector<std::string> &inputs, const ExportOptions &o)
        : inputs_(inputs), options_(o) {}

    ExportResult run(const std::string &out);

  private:
    bool open_output(const std::string &path, const live::JpegSize &size);
    bool write_file(const std::string &path);
    bool write_packet(AVStream *stream, const std::uint8_t *data, std::size_t size,
                      std::int64_t pts, std::int64_t duration);
    bool fail(std::string text) {
        result_.error = std::move(text);
        return false;
    }

    const std::vector<std::string> &inputs_;
    const ExportOptions &options_;
    ExportResult result_;
    std::unique_ptr<AVFormatContext, FormatCloser> format_;
    AVStream *video_ = nullptr;
    AVStream *audio_ = nullptr;
    AVPacket *packet_ = nullptr;
    std::string output_path_;

    // The time line: milliseconds from the first exported frame, advanced by the tick
    // differences; a negative or over-5-s difference (a wrapped tick, a new run) advances nothing.
    std::optional<std::uint32_t> previous_tick_;
    // Runs on across file boundaries, so the files form one continuous time line.
    std::int64_t now_ms_ = 0;
    // now_ms_ at the first in-range frame; time stamps are measured from it.
    std::optional<std::int64_t> origin_;
    std::int64_t next_video_ = 0;  // the earliest time stamp the next picture may take
    std::int64_t next_sound_ = 0;
    std::optional<std::int64_t> first_video_;
    std::int64_t last_video_ = 0;
    std::vector<std::int16_t> samples_ = std::vector<std::int16_t>(2 * kSoundBytes);
};

bool Exporter::open_output(const std::string &path, const live::JpegSize &size) {
    AVFormatContext *raw = nullptr;
    // The format is named explicitly because the .part suffix would defeat guessing it from the
    // path.
    int rc = avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str());
    if (rc < 0 || !raw) return fail("cannot prepare the Matroska output: " + av_text(rc));
    format_.reset(raw);

    video_ = avformat_new_stream(raw, nullptr);
    audio_ = avformat_new_stream(raw, nullptr);
    // format_ already owns raw here, so run's reset frees it on this failure as well.
    if (!video_ || !audio_) return fail("out of memory");
    // Millisecond time bases; write_packet still rescales in case the muxer changes them while
    // writing the header.
    video_->time_base = {1, 1000};
    video_->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video_->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    video_->codecpar->width = size.width;
    video_->codecpar->height = size.height;
    audio_->time_base = {1, 1000};
    audio_->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    audio_->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    audio_->codecpar->sample_rate = 8000;
    audio_->codecpar->format = AV_SAMPLE_FMT_S16;
    audio_->codecpar->bits_per_coded_sample = 16;
    // Mono 16-bit sound: one sample of 2 bytes per block.
    audio_->codecpar->block_align = 2;
    av_channel_layout_default(&audio_->codecpar->ch_layout, 1);

    // The file is created only after the streams are described, just before the header that needs
    // them.
    rc = avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return fail("cannot create " + path + ": " + av_text(rc));
    rc = avformat_write_header(raw, nullptr);
    if (rc < 0) return fail("cannot write the file header: " + av_text(rc));
    return true;
}

bool Exporter::write_packet(AVStream *stream, const std::uint8_t *data, std::size_t size,
                            std::int64_t pts, std::int64_t duration) {
    // Releases the previous packet's payload before a new one is allocated.
    av_packet_unref(packet_);
    if (av_new_packet(packet_, static_cast<int>(size)) < 0) return fail("out of memory");
    std::memcpy(packet_->data, data, size);
    packet_->stream_index = stream->index;
    // pts and dts are equal because neither stream reorders frames.
    packet_->pts = packet_->dts = av_rescale_q(pts, {1, 1000}, stream->time_base);
    packet_->duration = av_rescale_q(duration, {1, 1000}, stream->time_base);
    // Each MJPEG picture decodes on its own, so every video packet is marked as a key frame.
    if (stream == video_) packet_->flags |= AV_PKT_FLAG_KEY;
    int rc = av_interleaved_write_frame(format_.get(), packet_);
    // A write that buffers can report success while the I/O context has already failed, e.g. on a
    // full disk; its error field catches that.
    if (rc >= 0 && format_->pb->error < 0) rc = format_->pb->error;
    if (rc < 0) return fail("cannot write to " + output_path_ + ": " + av_text(rc));
    return true;
}

bool Exporter::write_file(const std::string &path) {
    recording::RecordFileReader reader;
    if (!reader.open(path))
        return fail("cannot read " + path + ": missing or shorter than a record file header");
    // Sound decoding restarts with each file.
    live::AdpcmState adpcm;
    recording::RecordFrame f;
    while (reader.read_frame(f)) {
        if (previous_tick_) {
            const std::int64_t gap = static_cast<std::int64_t>(f.time.tick) - *previous_tick_;
            // E.g. ticks 1000 then 1040 move the time line by 40 ms.
            if (gap >= 0 && gap <= kMaxRecordedGapMs) now_ms_ += gap;
        }
        // Updated for out-of-range frames too, so the time line stays continuous up to the first
        // exported frame.
        previous_tick_ = f.time.tick;
        if (!in_range(f.time, options_)) continue;
        if (!origin_) origin_ = now_ms_;  // the first exported frame is at 0
        if (f.kind == recording::kKindVideo) {
            const auto jpeg = f.record.subspan(recording::kVideoHeaderSize);
            if (!live::jpeg_size(jpeg)) continue;  // not a picture a player could show
            // Pictures sharing a time get consecutive stamps, e.g. two at 500 ms get 500 and 501.
            const std::int64_t pts = std::max(now_ms_ - *origin_, next_video_);
            if (!write_packet(video_, jpeg.data(), jpeg.size(), pts, kDefaultFrameMs)) return false;
            if (!first_video_) first_video_ = pts;
            last_video_ = pts;
            next_video_ = pts + 1;
            ++result_.pictures;
        } else if (f.data_length == kSoundBytes) {
            const std::size_t n =
                live::decode_adpcm(adpcm, f.record.subspan(recording::kAudioHeaderSize), samples_);
            // Sound never overlaps itself: a frame that arrived early follows the one before.
            const std::int64_t pts = std::max(now_ms_ - *origin_, next_sound_);
            if (!write_packet(audio_, reinterpret_cast<const std::uint8_t *>(samples_.data()),
                              n * sizeof(std::int16_t), pts, kSoundMs))
                return false;
            // E.g. a sound frame at 0 and the next arriving at 30 give stamps 0 and 40.
            next_sound_ = pts + kSoundMs;
            ++result_.sound_frames;
        }
    }
    return true;
}

ExportResult Exporter::run(const std::string &out) {
    // All writing goes to out + ".part"; the target name appears only through the final rename.
    output_path_ = out + ".part";
    std::string error;
    const std::optional<live::JpegSize> size = first_picture_size(inputs_, options_, error);
    if (!size) {
        result_.error = error;
        return result_;
    }
    packet_ = av_packet_alloc();
    bool ok = packet_ && open_output(output_path_, *size);
    for (std::size_t i = 0; ok && i < inputs_.size(); ++i) {
        ok = write_file(inputs_[i]);
        // Progress is reported after each whole file, i + 1 of the total; returning false stops
        // before the next one.
        if (ok && options_.progress && !options_.progress(i + 1, inputs_.size()))
            ok = fail("cancelled");
    }
    if (ok) {
        const int rc = av_write_trailer(format_.get());
        // A trailer failure caused by an I/O error already recorded in pb is reported by the write
        // check below instead.
        if (rc < 0 && format_->pb->error >= 0)
            ok = fail("cannot finish " + output_path_ + ": " + av_text(rc));
    }
    if (format_ && format_->pb) {
        // Flushed before the error is checked, so the last buffered bytes are tested too.
        avio_flush(format_->pb);
        if (ok && format_->pb->error < 0)
            ok = fail("cannot write to " + output_path_ + ": " + av_text(format_->pb->error));
        if (avio_closep(&format_->pb) < 0 && ok) ok = fail("cannot close " + output_path_);
    }
    // pb is already closed, so the closer only frees the context.
    format_.reset();
    av_packet_free(&packet_);
    // rename replaces any existing file at out.
    if (ok && std::rename(output_path_.c_str(), out.c_str()) != 0)
        ok = fail("cannot rename " + output_path_ + " to " + out + ": " + std::strerror(errno));
    if (!ok) {
        // Whatever part was written is removed; the error text stays in result_.
        std::remove(output_path_.c_str());
        result_.pictures = result_.sound_frames = 0;
        return result_;
    }
    result_.ok = true;
    // E.g. first picture at 0 and last at 960 give 960 + 40 = 1000 ms.
    result_.duration_ms = first_video_ ? last_video_ - *first_video_ + kDefaultFrameMs : 0;
    return result_;
}

}  // namespace

ExportResult export_recordings(const std::vector<std::string> &inputs, const std::string &out,
                               const ExportOptions &options) {
    // An empty input list fails without touching the disk.
    if (inputs.empty()) return {false, "nothing to export", 0, 0, 0};
    Exporter e(inputs, options);
    return e.run(out);
}

std::optional<int> parse_time_of_day(const std::string &text) {
    int h = 0, m = 0, s = 0;
    char extra = 0;
    // Exactly three fields must be read; %c makes the count 4 when anything follows the seconds.
    if (text.size() != 8 || std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &extra) != 3)
        return std::nullopt;
    // Colon positions reject forms like "1:2:3456", which has length 8 but '2' at index 2.
    if (text[2] != ':' || text[5] != ':') return std::nullopt;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
    // E.g. "07:05:09" gives 7 × 3600 + 5 × 60 + 9 = 25509.
    return h * 3600 + m * 60 + s;
}

}  // namespace camvoro::playback
