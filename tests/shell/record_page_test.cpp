/*
 * Drives the recording page through its widgets and checks both what it shows and the rows it
 * writes. The fixture builds, in order, a storage manager over two temporary folders registered as
 * disks, a recorder on that storage, a channel recorder on the recorder and a device tree. It
 * tears them down in reverse. The page itself is made on first use by page(), so a test can add
 * areas and cameras before the tree loads. One test covers the disk tab and its option controls;
 * the other edits a camera's week plan by sending mouse events to the plan row and then saving.
 */
#include "shell/record_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "live/channel_recorder.h"
#include "recording/recorder.h"
#include "shell/device_tree.h"
#include "shell/div_box_slider.h"
#include "support/recording_doubles.h"
#include "tree_fixture.h"

namespace camvoro::shell {
namespace {

namespace fs = std::filesystem;

class RecordPage : public testing::TreeDbTest {
  protected:
    void SetUp() override {
        TreeDbTest::SetUp();
        // mkdtemp replaces the trailing XXXXXX inside the buffer itself, which is why the pattern
        // is a mutable string and is copied into disks_dir_ only after the call succeeds.
        std::string pattern = (fs::temp_directory_path() / "camvoro-recpage-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        disks_dir_ = pattern;
        for (const char *name : {"one", "two"}) {
            fs::create_directories(disks_dir_ / name);
            // Each folder is given 40 GiB plus 7 bytes; the disk table later shows 40, so the odd
            // bytes are dropped from the whole-GB column.
            disks_.add((disks_dir_ / name).string(), (40ull << 30) + 7);
        }
        storage_ = std::make_unique<recording::StorageManager>(data(), disks_, report_,
                                                               recording::system_clock());
        storage_->load_storage();
        recorder_core_ = std::make_unique<recording::Recorder>(
            recording::RecorderServices{data(), *storage_, report_, recording::system_clock()});
        channels_ = std::make_unique<live::ChannelRecorder>(*recorder_core_, data(),
                                                            recording::system_clock());
        tree_ = std::make_unique<DeviceTree>(data(), services());
    }
    void TearDown() override {
        // This is the reverse of SetUp: each object goes before the ones it was constructed from,
        // and the folders are removed only after the storage manager over them is gone.
        page_.reset();
        tree_.reset();
        channels_.reset();
        recorder_core_.reset();
        storage_.reset();
        fs::remove_all(disks_dir_);
        TreeDbTest::TearDown();
    }
    CRecordMaUI &page() {
        // The page is made lazily so that rows a test inserts first, such as areas and cameras,
        // are already in the database when the tree loads and the page is created.
        if (!page_) {
            tree_->load();
            page_ = std::make_unique<CRecordMaUI>(
                data(), *tree_, RecordingServices{*storage_, *recorder_core_, *channels_});
            EXPECT_TRUE(page_->create());
            page_->show();  // "windowinit" fills the tabs
        }
        return *page_;
    }
    static void mouse(QWidget *w, QEvent::Type type, QPoint at) {
        // Press and move report the left button as held; a release reports no held buttons, as Qt
        // expects once the button is up.
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static QPoint centre_of_cell(CDivBoxSliderUI *row, int cell) {
        // x is the centre of cell c on a row split into kQuarterHours equal cells; for cell 32 on
        // a 960-wide row that is 65*960/(2*kQuarterHours). y stays at 5, inside the 40-pixel row.
        return QPoint((2 * cell + 1) * row->width() / (2 * recording::kQuarterHours), 5);
    }

    fs::path disks_dir_;
    recording::testing::FolderDisks disks_;
    recording::testing::ReportLines report_;
    std::unique_ptr<recording::StorageManager> storage_;
    std::unique_ptr<recording::Recorder> recorder_core_;
    std::unique_ptr<live::ChannelRecorder> channels_;
    std::unique_ptr<DeviceTree> tree_;
    std::unique_ptr<CRecordMaUI> page_;
};

TEST_F(RecordPage, TheDiskTabListsTheDisksAndStoresEveryChoice) {
    const std::string one = (disks_dir_ / "one").string();
    const std::string two = (disks_dir_ / "two").string();
    // Rows follow the disks in the order they were added, "one" then "two".
    auto *table = page().find<QTableWidget>(QStringLiteral("DevReordlist_disk"));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(3)->text(), QStringLiteral("Total Space(GB)"));
    EXPECT_EQ(table->item(0, 1)->text().toStdString(), one);
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("disk"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("40"));
    EXPECT_EQ(table->item(1, 5)->text().toStdString(), two + "/Dazov");
    // Every disk starts checked, and configpath already holds one row per disk with status 1.
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(Rows("select * from configpath order by [path]", {"path", "status"}),
              (std::vector<std::string>{one + "|1", two + "|1"}));

    // A click on a row flips its disk.
    const QRect cell = table->visualItemRect(table->item(1, 1));
    // Clicking a path cell of the second row, not its check-box column, flips that disk and writes
    // status 0 at once, with no save.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(Rows("select * from configpath order by [path]", {"path", "status"}),
              (std::vector<std::string>{one + "|1", two + "|0"}));

    // Each option control writes the path table as soon as it changes; the stored row holds the
    // combo indices 0 and 3 and a 1 for the checked box.
    page().find<QComboBox>(QStringLiteral("nor_recordtm"))->setCurrentIndex(0);
    page().find<QComboBox>(QStringLiteral("free_space"))->setCurrentIndex(3);
    page().find<QCheckBox>(QStringLiteral("opt_deletefile"))->setChecked(true);
    EXPECT_EQ(Rows("select * from path", {"recordtime", "recordsize", "autodelete"}),
              std::vector<std::string>{"0|3|1"});
    // Recording-time index 0 reaches the recorder core as a segment length of 600.
    EXPECT_EQ(recorder_core_->segment_length(), 600);
    EXPECT_NEAR(storage_->minimum_free_gib(), 4 + 1.8, 1e-9);  // the reserve of start-up
}

TEST_F(RecordPage, ThePlanRowEditsTheCamerasWeekAndSaveStoresIt) {
    // The camera needs its area row first; Camera() gives it mac "m-Door", which keys the plan row
    // checked below.
    Exec("insert into qy(qy, parentqy) values('Yard', '')");
    Camera("Door", "Yard", 1);
    auto *cameras = page().find<QListWidget>(QStringLiteral("rec_cameras"));
    ASSERT_NE(cameras, nullptr);
    ASSERT_EQ(cameras->count(), 1);
    EXPECT_EQ(cameras->item(0)->text(), QStringLiteral("Door"));
    // A camera without a plan gets an empty one.
    EXPECT_EQ(Rows("select * from recordplan", {"day0", "mac"}),
              std::vector<std::string>{"|m-Door"});
    // "RecPlan" switches the stacked widget to its plan page, at index 1.
    page().find<QPushButton>(QStringLiteral("RecPlan"))->click();
    EXPECT_EQ(page().find<QStackedWidget>(QStringLiteral("Recswitch"))->currentIndex(), 1);

    auto *row = page().find<CDivBoxSliderUI>(QStringLiteral("plan"));
    ASSERT_NE(row, nullptr);
    // A fixed 960-pixel width makes centre_of_cell hit the intended cells whatever the default
    // layout size is.
    row->resize(960, 40);
    // Press on 08:00 and drag to 09:15: six quarter-hours on.
    mouse(row, QEvent::MouseButtonPress, centre_of_cell(row, 32));
    mouse(row, QEvent::MouseMove, centre_of_cell(row, 37));
    mouse(row, QEvent::MouseButtonRelease, centre_of_cell(row, 37));
    // Cells 31 and 38 bound the drag and must stay off, so the drag sets exactly the pressed cell,
    // the released cell and those between them.
    for (int cell = 31; cell <= 38; ++cell)
        EXPECT_EQ(row->cell_on(cell), cell >= 32 && cell <= 37) << cell;
    // A press on a cell that is on switches it off.
    mouse(row, QEvent::MouseButtonPress, centre_of_cell(row, 37));
    mouse(row, QEvent::MouseButtonRelease, centre_of_cell(row, 37));
    EXPECT_FALSE(row->cell_on(37));
    // cell_label gives a cell's start time; cell 37 starts at 09:15.
    EXPECT_EQ(CDivBoxSliderUI::cell_label(37), QStringLiteral("09:15"));

    // Another day keeps Sunday's row and shows its own.
    page().find<QComboBox>(QStringLiteral("weekday"))->setCurrentIndex(2);
    // Index 2 shows that day's own plan, which is empty, so Sunday's cells no longer appear on the
    // row.
    EXPECT_FALSE(row->cell_on(32));
    mouse(row, QEvent::MouseButtonPress, centre_of_cell(row, 95));
    mouse(row, QEvent::MouseButtonRelease, centre_of_cell(row, 95));
    page().find<QPushButton>(QStringLiteral("btn_save"))->click();
    // Each day is stored as three comma-separated words. Sunday's cells 32 to 36 give 31, bits 0
    // to 4 of the second word. Day 2's cell 95 gives 2147483648, bit 31 of the third word. Day 1
    // was never touched and stays zero.
    EXPECT_EQ(Rows("select * from recordplan", {"day0", "day1", "day2", "mac"}),
              std::vector<std::string>{"0,31,0|0,0,0|0,0,2147483648|m-Door"});
    page().find<QComboBox>(QStringLiteral("weekday"))->setCurrentIndex(0);
    // Returning to Sunday reloads its saved row, so cell 36 is on and day 2's cell 95 is not.
    EXPECT_TRUE(row->cell_on(36));
    EXPECT_FALSE(row->cell_on(95));
}

}  // namespace
}  // namespace camvoro::shell
