// Shared by the login, users and event-log tests: a temporary current folder with a copy of the
// delivered database, connected; the store's boxes recorded; one offscreen QApplication.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/cpdata.h"
#include "store/row_set.h"

namespace camvoro::shell::testing {

inline void EnsureApp() {
    static int argc = 1;
    static char name[] = "users_log_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        new QApplication(argc, argv);
    }
}

class RecordingBoxes final : public store::MessageSink {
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

class ShellDbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureApp();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "camvoro-users-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        std::filesystem::copy_file(CAMVORO_DELIVERED_DB, folder_ / store::kDatabaseFile);
        data_ = std::make_unique<store::CPData>();
        data_->SetMessageSink(&boxes_);
        ASSERT_TRUE(data_->Connect());
    }
    void TearDown() override {
        data_.reset();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    store::CPData &data() { return *data_; }
    const std::filesystem::path &folder() const { return folder_; }

    // Every row of the query as the columns' texts joined by "|".
    std::vector<std::string> Rows(const std::string &sql, const std::vector<std::string> &columns) {
        std::vector<std::string> out;
        store::CRowSet rows;
        EXPECT_TRUE(data_->Select(rows, sql)) << sql;
        for (; !rows.IsEOF(); rows.MoveNext()) {
            std::string row;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                row += (i ? "|" : "") + rows.GetText(columns[i]);
            }
            out.push_back(row);
        }
        return out;
    }
    void MustExecute(const std::string &sql) { ASSERT_TRUE(data_->Execute(sql)) << sql; }

    RecordingBoxes boxes_;

  private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
    std::unique_ptr<store::CPData> data_;
};

}  // namespace camvoro::shell::testing
