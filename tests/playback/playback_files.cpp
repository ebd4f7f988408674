/*
 * Writes record files through the recorder's RecordFileWriter, turning each FrameMade into one
 * appended record whose letter picks a well-formed picture or sound, or a damaged one.
 * pictures_from produces evenly spaced picture descriptions whose clock time and tick advance
 * together, for passing to write_record_file. A failed assertion returns from the helper only, so
 * callers go on unless they check for it.
 */
#include "playback_files.h"

#include <gtest/gtest.h>

#include "recording_fixture.h"

namespace camvoro::playback::testing {

void write_record_file(const std::string &path, const std::string &device,
                       const std::vector<FrameMade> &frames, int year, int month, int day) {
    recording::RecordFileWriter w;
    ASSERT_TRUE(w.create(path, device)) << path;
    for (const FrameMade &f : frames) {
        const recording::FrameTime t{year, month, day, f.hour, f.minute, f.second, f.tick};
        std::vector<std::uint8_t> record;
        std::int32_t kind = recording::kKindVideo;
        switch (f.what) {
            case 'v':
                record = recording::video_record(40, 0, f.fill);
                break;
            case 'x':
                record = recording::video_record(40, 0, f.fill);
                // Byte 13 is the first byte after the 13-byte record header.
                record[13] = 0;  // no JPEG start marker
                break;
            case 'o':
                // The picture data is one byte longer than kMaxFrameData.
                record = recording::video_record(recording::kMaxFrameData + 1, 0, f.fill);
                break;
            case 'a':
                record = recording::audio_record(f.fill);
                kind = recording::kKindAudio;
                break;
            case 'w':
                record = recording::audio_record(f.fill);
                // The record is cut to 17 header bytes plus 100, with byte 13 set to 100, so the
                // sound frame has a length other than a normal one.
                record.resize(17 + 100);
                record[13] = 100;
                kind = recording::kKindAudio;
                break;
            default:
                FAIL() << "unknown frame " << f.what;
        }
        ASSERT_TRUE(w.append(kind, t, record.data(), record.size()));
    }
    ASSERT_TRUE(w.close());
}

std::vector<FrameMade> pictures_from(int hour, int minute, int second, int count, int step_ms,
                                     std::uint32_t first_tick) {
    std::vector<FrameMade> out;
    // Works in seconds since midnight. With a 40 ms step, i = 30 gives 1200 ms, so 01:00:00
    // becomes 01:00:01 and the tick is first_tick + 1200; fill wraps after 255.
    const int start = hour * 3600 + minute * 60 + second;
    for (int i = 0; i < count; ++i) {
        const int ms = i * step_ms;
        const int t = start + ms / 1000;
        out.push_back({'v', t / 3600, t / 60 % 60, t % 60,
                       first_tick + static_cast<std::uint32_t>(ms), static_cast<std::uint8_t>(i)});
    }
    return out;
}

}  // namespace camvoro::playback::testing
