/*
 * Gives each store test a private working folder and a connected database: a fresh temporary
 * folder made current, a copy of the delivered database in it, and a CPData connected with a
 * RecordingSink that keeps each shown text and caption. SetUp runs from base to derived (folder,
 * then copy, then connect), and TearDown undoes the steps in reverse. It drops the CPData before
 * restoring the previous folder and deleting the temporary one.
 */
#include "store_fixture.h"

#include <cstdlib>
#include <string>

#include "store/row_set.h"

namespace camvoro::store {

void RecordingSink::show(const std::string &text, const std::string &caption) {
    std::lock_guard lock(lock_);
    boxes_.push_back(text);
    captions_.push_back(caption);
}

std::vector<std::string> RecordingSink::boxes() const {
    std::lock_guard lock(lock_);
    return boxes_;
}

std::vector<std::string> RecordingSink::captions() const {
    std::lock_guard lock(lock_);
    return captions_;
}

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "camvoro-store-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder. On failure the test is
    // marked failed but path_ stays empty, so the destructor removes nothing.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Removal errors are ignored so a leftover file cannot throw out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void CopyDeliveredDatabase(const std::filesystem::path &dir) {
    std::filesystem::copy_file(CAMVORO_DELIVERED_DB, dir / store::kDatabaseFile,
                               std::filesystem::copy_options::overwrite_existing);
}

void InTempFolder::SetUp() {
    folder_ = std::make_unique<TempFolder>();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_->path());
}

void InTempFolder::TearDown() {
    std::filesystem::current_path(previous_);
    folder_.reset();
}

void StoreTest::SetUp() {
    InTempFolder::SetUp();
    CopyDeliveredDatabase(folder());
    data_ = std::make_unique<store::CPData>();
    data_->set_message_sink(&sink_);
    // An ASSERT in SetUp stops the test before its body runs, and the recorded boxes are printed
    // to show why Connect failed.
    ASSERT_TRUE(data_->Connect()) << ::testing::PrintToString(sink_.boxes());
}

void StoreTest::TearDown() {
    // The connection is released before the test leaves and deletes the folder holding its
    // database file.
    data_.reset();
    InTempFolder::TearDown();
}

std::vector<std::string> StoreTest::Rows(const std::string &sql,
                                         const std::vector<std::string> &columns) {
    std::vector<std::string> rows;
    store::CRowSet set;
    // A Select failure and a missing column are reported as non-fatal, so the rows read so far are
    // still returned; columns {"id","name"} give rows like "1|abc".
    EXPECT_TRUE(data_->Select(set, sql)) << sql << ::testing::PrintToString(sink_.boxes());
    for (; !set.is_eof(); set.move_next()) {
        std::string row;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) row += '|';
            EXPECT_TRUE(set.has_column(columns[i])) << columns[i] << " in " << sql;
            row += set.get_text(columns[i]);
        }
        rows.push_back(row);
    }
    return rows;
}

void StoreTest::MustExecute(const std::string &sql) {
    ASSERT_TRUE(data_->Execute(sql)) << sql << ::testing::PrintToString(sink_.boxes());
}

}  // namespace camvoro::store
