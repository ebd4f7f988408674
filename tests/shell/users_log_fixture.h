// Shared by the login, users and event-log tests: a temporary current folder with a copy of the
// delivered database, connected; the store's boxes recorded; one offscreen QApplication.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace camvoro::shell::testing {

class ShellDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApp();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(copy_.folder());
        data_ = std::make_unique<store::CPData>();
        data_->set_message_sink(&boxes_);
        ASSERT_TRUE(data_->Connect());
    }
    void TearDown() override {
        data_.reset();
        std::filesystem::current_path(previous_);
    }

    store::CPData &data() { return *data_; }
    const std::filesystem::path &folder() const { return copy_.folder(); }

    std::vector<std::string> Rows(const std::string &sql, const std::vector<std::string> &columns) {
        return QueryRows(*data_, sql, columns);
    }
    void MustExecute(const std::string &sql) { ASSERT_TRUE(data_->Execute(sql)) << sql; }

    RecordingBoxes boxes_;

  private:
    DatabaseCopy copy_{"camvoro-users"};
    std::filesystem::path previous_;
    std::unique_ptr<store::CPData> data_;
};

}  // namespace camvoro::shell::testing
