// Shared by the recording tests: a temporary folder with a copy of the delivered database, and
// media frame records as the camera link delivers them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/cpdata.h"
#include "store/message_sink.h"

namespace camvoro::recording {

class BoxLog final : public store::MessageSink {
  public:
    void show(const std::string &text, const std::string &) override {
        std::lock_guard g(lock_);
        boxes_.push_back(text);
    }
    std::vector<std::string> boxes() const {
        std::lock_guard g(lock_);
        return boxes_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<std::string> boxes_;  // guarded by lock_
};

class RecordingTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path &dir() const { return dir_; }
    store::CPData &data() { return *data_; }
    // Every row of the query as the columns' texts joined by "|".
    std::vector<std::string> rows(const std::string &sql, const std::vector<std::string> &columns);
    void execute(const std::string &sql);

    BoxLog boxes_;

  private:
    std::filesystem::path dir_;
    std::unique_ptr<store::CPData> data_;
};

// A video frame record: 13-byte header (camera time at 4, length at 9) and `jpeg` bytes that
// begin with the JPEG start marker.
std::vector<std::uint8_t> video_record(std::size_t jpeg, std::uint32_t camera_time = 0,
                                       std::uint8_t fill = 0x5a);
// An audio frame record: 17-byte header (length 160 at 13) and 160 bytes.
std::vector<std::uint8_t> audio_record(std::uint8_t fill = 0x33);

std::vector<std::uint8_t> file_bytes(const std::filesystem::path &path);

}  // namespace camvoro::recording
