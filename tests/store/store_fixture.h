// Shared by the store tests: a fresh temporary folder holding a copy of the delivered database
// file, entered as the current folder; a message sink that records the boxes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/cpdata.h"

namespace camvoro::store {

class RecordingSink final : public store::MessageSink {
  public:
    void show(const std::string &text, const std::string &caption) override;
    std::vector<std::string> boxes() const;
    std::vector<std::string> captions() const;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> boxes_;     // guarded by lock_
    std::vector<std::string> captions_;  // guarded by lock_
};

// A new empty folder under the temporary folder; removed with the object.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Copies the delivered "Dazov.fs" into dir.
void CopyDeliveredDatabase(const std::filesystem::path &dir);

// Base of the tests on an empty temporary current folder (restored afterwards).
class InTempFolder : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path &folder() const { return folder_->path(); }

  private:
    std::unique_ptr<TempFolder> folder_;
    std::filesystem::path previous_;
};

// Base of the tests on a copy of the delivered database in the current folder, connected through
// CPData's default (the current folder) with a recording sink.
class StoreTest : public InTempFolder {
  protected:
    void SetUp() override;
    void TearDown() override;

    store::CPData &data() { return *data_; }
    std::vector<std::string> boxes() const { return sink_.boxes(); }
    // Runs sql through Select and renders every row as the given columns' texts joined by "|".
    std::vector<std::string> Rows(const std::string &sql, const std::vector<std::string> &columns);
    void MustExecute(const std::string &sql);

    RecordingSink sink_;

  private:
    std::unique_ptr<store::CPData> data_;
};

}  // namespace camvoro::store
