/*
 * Gives each recording test a fresh mkdtemp folder holding a copy of the delivered database,
 * opened through CPData with the BoxLog as its message sink. TearDown closes the database before
 * removing the folder, and fails the test if any message box was shown. rows and execute wrap
 * queries. The record builders produce the video and audio layouts the recording code parses,
 * using put32 to write little-endian words at fixed offsets.
 */
#include "recording_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "store/row_set.h"

namespace camvoro::recording {

void RecordingTest::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "camvoro-recording-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The tests write to a copy, never to the delivered file.
    std::filesystem::copy_file(CAMVORO_DELIVERED_DB, dir_ / store::kDatabaseFile);
    data_ = std::make_unique<store::CPData>((dir_ / store::kDatabaseFile).string());
    // The sink is set before Connect, so boxes raised while connecting are caught too.
    data_->set_message_sink(&boxes_);
    ASSERT_TRUE(data_->Connect());
}

void RecordingTest::TearDown() {
    // The database is closed before its folder is removed.
    data_.reset();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing. An empty dir_ means SetUp
    // stopped before the folder existed.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    // Any box shown during the test fails it.
    EXPECT_EQ(boxes_.boxes(), std::vector<std::string>{});
}

std::vector<std::string> RecordingTest::rows(const std::string &sql,
                                             const std::vector<std::string> &columns) {
    std::vector<std::string> out;
    store::CRowSet set;
    // An empty result set yields an empty vector.
    EXPECT_TRUE(data_->Select(set, sql)) << sql;
    for (; !set.is_eof(); set.move_next()) {
        std::string row;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) row += '|';
            row += set.get_text(columns[i]);
        }
        out.push_back(row);
    }
    return out;
}

void RecordingTest::execute(const std::string &sql) {
    ASSERT_TRUE(data_->Execute(sql)) << sql;
}

namespace {
// Overwrites four bytes at offset at, least significant first; the caller makes sure they lie
// inside v.
void put32(std::vector<std::uint8_t> &v, std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x >> (8 * i));
}
}  // namespace

std::vector<std::uint8_t> video_record(std::size_t jpeg, std::uint32_t camera_time,
                                       std::uint8_t fill) {
    std::vector<std::uint8_t> r(13 + jpeg, fill);
    // Header bytes start as 1 to 13. Offsets 4 to 7 then get the camera time and 9 to 12 the
    // length, so video_record(40) is 53 bytes with 40 stored at offset 9.
    for (std::size_t i = 0; i < 13; ++i) r[i] = static_cast<std::uint8_t>(i + 1);
    put32(r, 4, camera_time);
    put32(r, 9, static_cast<std::uint32_t>(jpeg));
    // The JPEG start marker FF D8 is written only when there are at least two picture bytes.
    if (jpeg >= 2) {
        r[13] = 0xff;
        r[14] = 0xd8;
    }
    return r;
}

std::vector<std::uint8_t> audio_record(std::uint8_t fill) {
    std::vector<std::uint8_t> r(17 + 160, fill);
    for (std::size_t i = 0; i < 17; ++i) r[i] = static_cast<std::uint8_t>(0x80 + i);
    // Length 160 goes at offsets 13 to 16, making a 177-byte record.
    put32(r, 13, 160);
    return r;
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path &path) {
    // Binary mode, so the bytes come back exactly as stored.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace camvoro::recording
