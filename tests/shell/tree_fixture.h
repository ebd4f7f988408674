// Shared by the device tree tests: a copy of the delivered database in a folder of the test's
// own, connected by path; the live services the channels need (nothing is shown or played);
// one offscreen QApplication.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "live/channel_audio.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "live/recorder.h"
#include "store/cpdata.h"
#include "store/row_set.h"

namespace camvoro::shell::testing {

inline void EnsureTreeApp() {
    static int argc = 1;
    static char name[] = "device_tree_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
    }
}

class TreeBoxes final : public store::MessageSink {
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

// Made first, so that the application exists before the renderer.
struct WithTreeApp {
    WithTreeApp() { EnsureTreeApp(); }
};

class TreeDbTest : public WithTreeApp, public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "camvoro-tree-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::filesystem::copy_file(CAMVORO_DELIVERED_DB, folder_ / store::kDatabaseFile);
        data_ = std::make_unique<store::CPData>((folder_ / store::kDatabaseFile).string());
        data_->SetMessageSink(&boxes_);
        ASSERT_TRUE(data_->Connect());
    }
    void TearDown() override {
        EXPECT_TRUE(boxes_.boxes().empty()) << ::testing::PrintToString(boxes_.boxes());
        data_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    store::CPData &data() { return *data_; }
    live::LiveServices services() { return {renderer_, log_, recorder_, audio_}; }

    void Exec(const std::string &sql) { ASSERT_TRUE(data_->Execute(sql)) << sql; }
    // Every row of the query as the columns' texts joined by "|".
    std::vector<std::string> Rows(const std::string &sql, const std::vector<std::string> &columns) {
        std::vector<std::string> out;
        store::CRowSet rows;
        EXPECT_TRUE(data_->Select(rows, sql)) << sql;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            std::string row;
            for (std::size_t i = 0; i < columns.size(); ++i)
                row += (i ? "|" : "") + rows.GetText(columns[i]);
            out.push_back(row);
        }
        return out;
    }
    // A camera row as the add-camera statement would leave it.
    void Camera(const std::string &name, const std::string &area, int channels,
                const std::string &group = "", const std::string &address = "10.0.0.1",
                int port = 80) {
        Exec(
            "insert into [device]([devicename],[devicemac],[deviceip],[deviceport],[user],[pwd],"
            "[qy],[channelnum],[mac],[group]) values('" +
            name + "','m-" + name + "','" + address + "'," + std::to_string(port) +
            ",'admin','','" + area + "','" + std::to_string(channels) + "','m-" + name + "','" +
            group + "')");
    }

    TreeBoxes boxes_;
    live::LiveRenderer renderer_{320, 240};
    live::RecordingLogWriter log_;
    live::RecordingRecorder recorder_{log_};
    live::RecordingAudioFactory audio_;

  private:
    std::filesystem::path folder_;
    std::unique_ptr<store::CPData> data_;
};

}  // namespace camvoro::shell::testing
