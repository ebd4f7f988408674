// What the shell's test programs share: one offscreen QApplication, a recording sink for the
// store's message boxes, a copy of the delivered database in a folder of the test's own, and the
// rows of a query as text.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "store/cpdata.h"
#include "store/row_set.h"

namespace camvoro::shell::testing {

inline void EnsureApp() {
    static int argc = 1;
    static char name[] = "shell_tests";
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

// A fresh folder holding a copy of the delivered database; removed with the object.
class DatabaseCopy {
  public:
    explicit DatabaseCopy(const char *prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
            return;
        }
        folder_ = pattern;
        std::filesystem::copy_file(CAMVORO_DELIVERED_DB, file());
    }
    ~DatabaseCopy() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    DatabaseCopy(const DatabaseCopy &) = delete;
    DatabaseCopy &operator=(const DatabaseCopy &) = delete;

    const std::filesystem::path &folder() const { return folder_; }
    std::filesystem::path file() const { return folder_ / store::kDatabaseFile; }

  private:
    std::filesystem::path folder_;
};

// Every row of the query as the columns' texts joined by "|".
inline std::vector<std::string> QueryRows(store::CPData &data, const std::string &sql,
                                          const std::vector<std::string> &columns) {
    std::vector<std::string> out;
    store::CRowSet rows;
    EXPECT_TRUE(data.Select(rows, sql)) << sql;
    for (; !rows.is_eof(); rows.move_next()) {
        std::string row;
        for (std::size_t i = 0; i < columns.size(); ++i)
            row += (i ? "|" : "") + rows.get_text(columns[i]);
        out.push_back(row);
    }
    return out;
}

}  // namespace camvoro::shell::testing
