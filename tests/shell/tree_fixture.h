// Shared by the device tree tests: a copy of the delivered database in a folder of the test's
// own, connected by path; the live services the channels need (nothing is shown or played);
// one offscreen QApplication.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "live/channel_audio.h"
#include "live/live_renderer.h"
#include "live/log_writer.h"
#include "support/live_doubles.h"
#include "shell_fixture.h"

namespace camvoro::shell::testing {

// Made first, so that the application exists before the renderer.
struct WithTreeApp {
    WithTreeApp() { EnsureApp(); }
};

class TreeDbTest : public WithTreeApp, public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = std::make_unique<store::CPData>(copy_.file().string());
        data_->set_message_sink(&boxes_);
        ASSERT_TRUE(data_->Connect());
    }
    void TearDown() override {
        EXPECT_TRUE(boxes_.boxes().empty()) << ::testing::PrintToString(boxes_.boxes());
        data_.reset();
    }

    store::CPData &data() { return *data_; }
    live::LiveServices services() { return {renderer_, log_, recorder_, audio_}; }

    void Exec(const std::string &sql) { ASSERT_TRUE(data_->Execute(sql)) << sql; }
    std::vector<std::string> Rows(const std::string &sql, const std::vector<std::string> &columns) {
        return QueryRows(*data_, sql, columns);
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

    RecordingBoxes boxes_;
    live::LiveRenderer renderer_{320, 240};
    live::testing::LogLines log_;
    live::testing::RecordingCallLog recorder_{log_};
    live::testing::AudioCallLog audio_;

  private:
    DatabaseCopy copy_{"camvoro-tree"};
    std::unique_ptr<store::CPData> data_;
};

}  // namespace camvoro::shell::testing
