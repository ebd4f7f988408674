/*
 * Checks the record file format byte for byte, and how the reader handles files that are cut short
 * or damaged. It also tests the file-name helpers and stored_record_length. Each fixture test gets
 * its own mkdtemp folder. RecordFileWriter writes a header and frames, and the expected bytes are
 * rebuilt separately with put32 and frame_bytes, so the comparison does not rely on the writer.
 * Readers are then driven over the written files with read_frame, skip_frame and seek, and
 * walk_record_file must agree with them on how many frames are whole.
 */
#include "recording/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "recording/record_names.h"
#include "recording_fixture.h"

namespace camvoro::recording {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder under the system temp directory, removed with everything in it
// after the test.
class RecordFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "camvoro-file-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place and returns null on failure; the
        // ASSERT then ends the test before dir_ is set.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Full path of a file inside this test's folder.
    std::string path(const std::string &name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Appends x least significant byte first, so 0x01020304 becomes 04 03 02 01.
void put32(std::vector<std::uint8_t> &v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// The expected on-disk frame is eight little-endian 32-bit words (kind, year, month, day, hour,
// minute, second, tick), 32 bytes in all, followed by the record unchanged.
std::vector<std::uint8_t> frame_bytes(std::int32_t kind, const FrameTime &t,
                                      const std::vector<std::uint8_t> &record) {
    std::vector<std::uint8_t> v;
    for (std::uint32_t x :
         {static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(t.year),
          static_cast<std::uint32_t>(t.month), static_cast<std::uint32_t>(t.day),
          static_cast<std::uint32_t>(t.hour), static_cast<std::uint32_t>(t.minute),
          static_cast<std::uint32_t>(t.second), t.tick}) {
        put32(v, x);
    }
    v.insert(v.end(), record.begin(), record.end());
    return v;
}

TEST_F(RecordFile, HeaderAndFramesAreWrittenByteForByte) {
    struct Case {
        std::string name;
        std::string stored;  // the 20 bytes after the reserved word
    };
    // A 5-character name is padded with 15 NULs to 20 bytes. A 20-character name fills the field
    // exactly, and a 25-character name is cut to its first 20.
    const Case cases[] = {
        {"Gate1", std::string("Gate1") + std::string(15, '\0')},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
    };
    // A tick with the top bit set checks that all 32 bits of the tick are written as given.
    const FrameTime t1{2012, 3, 4, 5, 6, 7, 0xfffffff0u};
    const FrameTime t2{2012, 3, 4, 5, 6, 8, 0x00000010u};
    // A video record with bytes beyond its announced length: only 13 + N are stored.
    std::vector<std::uint8_t> video = video_record(40, 1330837567);
    std::vector<std::uint8_t> delivered = video;
    delivered.insert(delivered.end(), {1, 2, 3});
    const std::vector<std::uint8_t> audio = audio_record();
    // A full-size picture takes the writer's other path (straight from the caller's bytes).
    const std::vector<std::uint8_t> picture = video_record(70000, 7, 0x11);
    const FrameTime t3{2012, 3, 4, 5, 6, 9, 0x20u};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name + ".record");
        RecordFileWriter w;
        ASSERT_TRUE(w.create(file, c.name));
        // The length field at offset 9 holds 40, so the result is 13 + 40 = 53 and append stores
        // the record without the three extra bytes.
        const auto length = stored_record_length(kKindVideo, delivered.data(), delivered.size());
        ASSERT_EQ(length, video.size());
        ASSERT_TRUE(w.append(kKindVideo, t1, delivered.data(), *length));
        ASSERT_TRUE(w.append(kKindAudio, t2, audio.data(), audio.size()));
        // The picture, then audio once more, checks that the writer carries on correctly after its
        // other path.
        ASSERT_TRUE(w.append(kKindVideo, t3, picture.data(), picture.size()));
        ASSERT_TRUE(w.append(kKindAudio, t2, audio.data(), audio.size()));
        ASSERT_TRUE(w.close());

        // The expected header is four zero bytes, then the 20 stored name bytes.
        std::vector<std::uint8_t> expected(4, 0);
        expected.insert(expected.end(), c.stored.begin(), c.stored.end());
        const auto f1 = frame_bytes(kKindVideo, t1, video);
        const auto f2 = frame_bytes(kKindAudio, t2, audio);
        expected.insert(expected.end(), f1.begin(), f1.end());
        expected.insert(expected.end(), f2.begin(), f2.end());
        const auto f3 = frame_bytes(kKindVideo, t3, picture);
        expected.insert(expected.end(), f3.begin(), f3.end());
        expected.insert(expected.end(), f2.begin(), f2.end());
        EXPECT_EQ(file_bytes(file), expected);
        // 85 bytes: the 32-byte prefix, the 13-byte video header and 40 picture bytes. The audio
        // frame is 32 + 177 = 209.
        EXPECT_EQ(f1.size(), 4u + 28u + 13u + 40u);
        EXPECT_EQ(f2.size(), 209u);

        RecordFileReader r;
        ASSERT_TRUE(r.open(file));
        // For the 20-byte names find returns npos, and substr(0, npos) keeps the whole string, so
        // those names read back with no NUL cut.
        EXPECT_EQ(r.device_name(), c.stored.substr(0, c.stored.find('\0')));
        RecordFrame frame;
        ASSERT_TRUE(r.read_frame(frame));
        EXPECT_EQ(frame.kind, kKindVideo);
        EXPECT_EQ(frame.time, t1);
        // The record read back is the 53 stored bytes, without the three extra delivered ones.
        EXPECT_EQ(std::vector<std::uint8_t>(frame.record.begin(), frame.record.end()), video);
        ASSERT_TRUE(r.read_frame(frame));
        EXPECT_EQ(frame.kind, kKindAudio);
        EXPECT_EQ(frame.time, t2);
        // data_length is the length announced inside the audio record (160), not the 177-byte
        // record size.
        EXPECT_EQ(frame.data_length, 160u);
        ASSERT_TRUE(r.read_frame(frame));
        EXPECT_EQ(frame.time, t3);
        EXPECT_EQ(std::vector<std::uint8_t>(frame.record.begin(), frame.record.end()), picture);
        ASSERT_TRUE(r.read_frame(frame));
        // Four frames were written, so the fifth read reports the end.
        EXPECT_FALSE(r.read_frame(frame));
    }
}

// The name is the host, a dash, the start time as year, month, day, hour, minute and second plus
// three millisecond digits (89 becomes 089), then ".record". join_path adds a slash only when the
// folder lacks one.
TEST(RecordNames, NameCarriesHostAndStartTimeToTheMillisecond) {
    LocalTime t;
    t.year = 2012;
    t.month = 3;
    t.day = 4;
    t.hour = 5;
    t.minute = 6;
    t.second = 7;
    t.millisecond = 89;
    EXPECT_EQ(record_file_name("192.168.1.10", t), "192.168.1.10-20120304050607089.record");
    EXPECT_EQ(record_file_name("cam.example", t), "cam.example-20120304050607089.record");
    EXPECT_EQ(join_path("/data/Dazov", "x.record"), "/data/Dazov/x.record");
    EXPECT_EQ(join_path("/data/Dazov/", "x.record"), "/data/Dazov/x.record");
}

// A crash can cut the file anywhere: the reader returns exactly the frames that are whole.
TEST_F(RecordFile, ReaderStopsBeforeAFrameCutAnywhere) {
    const std::string file = path("cut.record");
    const auto video = video_record(100);
    const auto audio = audio_record();
    std::vector<std::size_t> ends;  // file size after each frame
    {
        RecordFileWriter w;
        ASSERT_TRUE(w.create(file, "cam"));
        // Each frame adds kFramePrefixSize plus its record: 113 bytes (13 + 100) for video, 177
        // for audio.
        std::size_t size = kRecordHeaderSize;
        for (int i = 0; i < 3; ++i) {
            const auto &rec = i == 1 ? audio : video;
            // Frames are video, audio, video, with the second field set to the frame's index.
            ASSERT_TRUE(w.append(i == 1 ? kKindAudio : kKindVideo, {2020, 1, 1, 0, 0, i, 0u},
                                 rec.data(), rec.size()));
            size += kFramePrefixSize + rec.size();
            ends.push_back(size);
        }
        ASSERT_TRUE(w.close());
    }
    const auto whole = file_bytes(file);
    ASSERT_EQ(whole.size(), ends.back());
    const std::string cut = path("cut-short.record");
    // Every cut length from an empty file to the whole file is tried, including cuts inside the
    // header and inside each frame.
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        {
            std::ofstream out(cut, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(whole.data()),
                      static_cast<std::streamsize>(length));
        }
        // complete counts the frames that end at or before the cut. A cut one byte short of the
        // first frame's end gives 0, and a cut exactly at that end gives 1.
        std::size_t complete = 0;
        while (complete < ends.size() && ends[complete] <= length) ++complete;
        RecordFileReader r;
        // A file too short to hold the header must not open.
        if (length < kRecordHeaderSize) {
            EXPECT_FALSE(r.open(cut)) << length;
            continue;
        }
        ASSERT_TRUE(r.open(cut)) << length;
        std::size_t read = 0;
        RecordFrame f;
        while (r.read_frame(f)) ++read;
        EXPECT_EQ(read, complete) << "cut at " << length;
        // A second reader checks that skip_frame, which passes over records, stops at the same
        // frame as read_frame.
        RecordFileReader s;
        ASSERT_TRUE(s.open(cut));
        std::size_t skipped = 0;
        while (s.skip_frame(f)) ++skipped;
        EXPECT_EQ(skipped, complete) << "cut at " << length;
        // complete_bytes is the end of the last whole frame, or the header size when no frame is
        // whole.
        const RecordFileSummary summary = walk_record_file(cut);
        EXPECT_EQ(summary.frames, complete);
        EXPECT_EQ(summary.complete_bytes,
                  static_cast<std::int64_t>(complete ? ends[complete - 1] : kRecordHeaderSize));
    }
}

TEST_F(RecordFile, ADamagedLengthIsNeverReadIntoTheBuffer) {
    const std::string file = path("damaged.record");
    auto good = video_record(50);
    auto bad = video_record(10);
    // The damaged record keeps its 10 picture bytes, but bytes 9 and 12 of its little-endian
    // length field are rewritten.
    bad[9] = 0xff;  // announces 0x7f0000ff bytes, far more than a reader keeps
    bad[12] = 0x7f;
    {
        RecordFileWriter w;
        ASSERT_TRUE(w.create(file, "cam"));
        ASSERT_TRUE(w.append(kKindVideo, {}, good.data(), good.size()));
        // append is given the record's real size, so 23 bytes are stored while the record claims
        // far more.
        ASSERT_TRUE(w.append(kKindVideo, {}, bad.data(), bad.size()));
        ASSERT_TRUE(w.append(kKindVideo, {}, good.data(), good.size()));
        ASSERT_TRUE(w.close());
    }
    RecordFileReader r;
    ASSERT_TRUE(r.open(file));
    RecordFrame f;
    EXPECT_TRUE(r.read_frame(f));
    // The damaged frame is refused and every later read fails too, so the good frame after it is
    // never reached.
    EXPECT_FALSE(r.read_frame(f));
    EXPECT_FALSE(r.read_frame(f));

    // A frame announcing more than the buffer whose bytes are all there is passed over by
    // seeking; the frames after it read as usual.
    const std::string oversized = path("oversized.record");
    // Every announced byte of this frame is written, but the length exceeds kMaxFrameData by one.
    auto big = video_record(kMaxFrameData + 1);
    auto sound = audio_record();
    {
        RecordFileWriter w;
        ASSERT_TRUE(w.create(oversized, "cam"));
        ASSERT_TRUE(w.append(kKindVideo, {}, good.data(), good.size()));
        ASSERT_TRUE(w.append(kKindVideo, {}, big.data(), big.size()));
        ASSERT_TRUE(w.append(kKindAudio, {}, sound.data(), sound.size()));
        ASSERT_TRUE(w.close());
    }
    RecordFileReader o;
    ASSERT_TRUE(o.open(oversized));
    EXPECT_TRUE(o.read_frame(f));
    // This read returns the audio frame. The oversized frame is passed over and counted in
    // damaged_skipped, not returned.
    EXPECT_TRUE(o.read_frame(f));
    EXPECT_EQ(f.kind, kKindAudio);
    EXPECT_EQ(f.data_length, 160u);
    EXPECT_EQ(o.damaged_skipped(), 1u);
    EXPECT_FALSE(o.read_frame(f));
    // walk_record_file also leaves the oversized frame out, counting only the good video frame and
    // the audio frame.
    EXPECT_EQ(walk_record_file(oversized).frames, 2u);

    // A header-only file opens and holds nothing; seeking back replays a frame.
    const std::string empty = path("empty.record");
    {
        RecordFileWriter w;
        ASSERT_TRUE(w.create(empty, "cam"));
        ASSERT_TRUE(w.close());
    }
    RecordFileReader e;
    ASSERT_TRUE(e.open(empty));
    EXPECT_FALSE(e.read_frame(f));
    // r is the reader that stopped at the damaged frame. Seeking to the end of the header lets it
    // read the first frame again, and offset records where that frame starts.
    ASSERT_TRUE(r.seek(kRecordHeaderSize));
    ASSERT_TRUE(r.read_frame(f));
    EXPECT_EQ(f.offset, static_cast<std::int64_t>(kRecordHeaderSize));
    EXPECT_EQ(f.data_length, 50u);
}

TEST(StoredRecordLength, RecordsShorterThanTheirLengthAreRefused) {
    const auto v = video_record(20);
    // A 13-byte header plus 20 picture bytes. One byte fewer than announced, or 12 bytes that stop
    // inside the header, give nullopt.
    EXPECT_EQ(stored_record_length(kKindVideo, v.data(), v.size()), 33u);
    EXPECT_EQ(stored_record_length(kKindVideo, v.data(), v.size() - 1), std::nullopt);
    EXPECT_EQ(stored_record_length(kKindVideo, v.data(), 12), std::nullopt);
    const auto a = audio_record();
    // 17 + 160 bytes; 100 bytes fall short of that.
    EXPECT_EQ(stored_record_length(kKindAudio, a.data(), a.size()), 177u);
    EXPECT_EQ(stored_record_length(kKindAudio, a.data(), 100), std::nullopt);
}

}  // namespace
}  // namespace camvoro::recording
