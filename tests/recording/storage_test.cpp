/*
 * Tests how StorageManager chooses the folder recordings go to among the disks listed in
 * configpath, how often it reads free space, when it warns, and how auto delete frees room. A
 * final test reads mount and sysfs data through LinuxDiskSource. The Storage fixture makes disk
 * directories under the test directory, registers their capacity and free space with disks_, and
 * lists them in configpath. It builds the manager on first use, so each test prepares its tables
 * and disks before load_storage reads them. Time moves only through clock_.advance, and warnings
 * are collected in report_.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "recording/segment_rows.h"
#include "recording/storage_manager.h"
#include "recording_fixture.h"
#include "store/sql_text.h"
#include "support/recording_doubles.h"

namespace camvoro::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FolderDisks;
using testing::ManualClock;
using testing::ReportLines;

// One GiB, 2^30 bytes; sizes and the 1.3 GiB minimum are given in it.
constexpr std::uint64_t kGib = 1ull << 30;

class Storage : public RecordingTest {
  protected:
    // autodelete is also set to 0, so only the auto-delete test turns it on.
    void SetUp() override {
        RecordingTest::SetUp();
        // 10-minute segments and "1G": a disk is used while it has more than 1.3 GiB free.
        execute("update path set [recordtime]=0, [recordsize]=0, [autodelete]=0");
    }
    // Creates the directory and registers it with disks_ under that capacity, 100 GiB unless
    // given; returns the root path.
    std::string disk(const std::string &name, std::uint64_t capacity = 100 * kGib) {
        const fs::path root = dir() / name;
        fs::create_directories(root);
        disks_.add(root.string(), capacity);
        return root.string();
    }
    // Writes a configpath row; status 1 is used for an enabled disk and 0 for a disabled one.
    void list(const std::string &root, int status) {
        execute(store::sql_format("insert into [configpath]([path],[status]) values('%s',%d)",
                                  store::sql_quote(root).c_str(), status));
    }
    // load_storage runs only on the first call. Later calls return the same manager, so rows a
    // test adds afterwards reach it only through the manager's own methods.
    StorageManager &manager() {
        if (!manager_) {
            manager_ = std::make_unique<StorageManager>(data(), disks_, report_, clock_);
            manager_->load_storage();
        }
        return *manager_;
    }
    // 1.3 × 1073741824 = 1395864371.2, rounded to 1395864371 bytes.
    static std::uint64_t minimum_bytes() {
        return static_cast<std::uint64_t>(std::llround(1.3 * kGib));
    }

    FolderDisks disks_;
    ReportLines report_;
    // Starts at 2026-12-08 12:00:00 and moves only through advance.
    ManualClock clock_{2026, 12, 8, 12, 0, 0};
    std::unique_ptr<StorageManager> manager_;
};

TEST_F(Storage, TheFirstEnabledDiskWithMoreThanTheMinimumWins) {
    const std::string off = disk("off");
    const std::string exact = disk("exact");
    const std::string gone = disk("gone");
    const std::string room = disk("room");
    const std::string later = disk("later");
    // Exactly the minimum free, which must not be enough: a disk needs more than the minimum.
    disks_.set_free(exact, static_cast<std::uint64_t>(1.3 * kGib));
    // gone is listed in configpath but no longer known to disks_.
    disks_.remove(gone);
    for (const std::string &root : {off, exact, gone, room, later}) list(root, root == off ? 0 : 1);
    // A listed path with no disk behind it, which the choice must skip.
    list("/not/a/disk/any/more", 1);
    EXPECT_NEAR(manager().minimum_free_gib(), 1.3, 1e-9);
    EXPECT_EQ(manager().segment_length(), 600);
    // off is disabled, exact is at the limit and gone is absent, so room is the first listed disk
    // that qualifies; its folder is Dazov under the root.
    EXPECT_EQ(manager().current_recording_folder(), room + "/Dazov");
    EXPECT_TRUE(fs::is_directory(room + "/Dazov"));
    // Only the chosen disk gets a Dazov folder; the disabled one is left alone.
    EXPECT_FALSE(fs::exists(off + "/Dazov"));
    EXPECT_EQ(manager().free_space_gib(gone), 0);
    // Skipped disks raise no warning while some disk is usable.
    EXPECT_EQ(report_.warnings(), std::vector<std::string>{});

    // The chosen disk fills up: the next one takes over once the reading is a second old.
    disks_.set_free(room, kGib);
    // room now has 1 GiB free, under the minimum, but the earlier reading is still used.
    EXPECT_EQ(manager().current_recording_folder(), room + "/Dazov");
    clock_.advance(1000ms);
    // 1000 ms later the space is read again, room fails, and later, the next listed disk, is
    // chosen.
    EXPECT_EQ(manager().current_recording_folder(), later + "/Dazov");
}

TEST_F(Storage, FreeSpaceIsReadAtMostOnceASecondAndAgainAfterASegmentCloses) {
    list(disk("a"), 1);
    // Building the manager may read space itself, so the count starts after it.
    manager();
    const int before = disks_.space_reads();
    for (int i = 0; i < 200; ++i) manager().current_recording_folder();
    // 200 calls at the same instant cause a single read.
    EXPECT_EQ(disks_.space_reads() - before, 1);
    // 999 ms is still inside the one-second window, so there is no new read.
    clock_.advance(999ms);
    manager().current_recording_folder();
    EXPECT_EQ(disks_.space_reads() - before, 1);
    // At exactly 1000 ms the reading has expired and a second read follows.
    clock_.advance(1ms);
    manager().current_recording_folder();
    EXPECT_EQ(disks_.space_reads() - before, 2);
    // A closed segment forces a new reading at once, with no time passed.
    manager().segment_closed();
    manager().current_recording_folder();
    EXPECT_EQ(disks_.space_reads() - before, 3);
}

TEST_F(Storage, WarningsComeAtOnceThenAtMostEvery30Seconds) {
    const std::string a = disk("a");
    list(a, 0);
    // The only disk is disabled, so there is no folder and kTextNoDisk is reported at once.
    EXPECT_EQ(manager().current_recording_folder(), "");
    // 29999 ms later the same warning is still held back.
    clock_.advance(29999ms);
    EXPECT_EQ(manager().current_recording_folder(), "");
    // At 30000 ms it is repeated, giving two kTextNoDisk lines in all.
    clock_.advance(1ms);
    EXPECT_EQ(manager().current_recording_folder(), "");
    EXPECT_EQ(report_.warnings(), (std::vector<std::string>{kTextNoDisk, kTextNoDisk}));

    // Enabled but full: the other warning, at once.
    manager().set_status(a, 1);
    // Now enabled but with 1 GiB free, below the minimum.
    disks_.set_free(a, kGib);
    clock_.advance(1000ms);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(manager().current_recording_folder(), "");
    // A different warning, kTextDiskFull, comes at once although the last one was under 30 s ago.
    EXPECT_EQ(report_.warnings().back(), kTextDiskFull);
    // 50 calls add only that one warning, so the total is three.
    EXPECT_EQ(report_.warnings().size(), 3u);

    // Room again: recording resumes, and the next shortage is told at once.
    disks_.clear_free(a);
    // With the set free space cleared the disk qualifies again and recording resumes.
    clock_.advance(1000ms);
    EXPECT_EQ(manager().current_recording_folder(), a + "/Dazov");
    disks_.set_free(a, kGib);
    clock_.advance(1000ms);
    EXPECT_EQ(manager().current_recording_folder(), "");
    // After a spell with a usable folder, the next shortage is reported at once as a fourth line.
    EXPECT_EQ(report_.warnings().size(), 4u);
    // set_status was written through to configpath.
    EXPECT_EQ(rows("select * from configpath", {"path", "status"}),
              std::vector<std::string>{a + "|1"});
}

TEST_F(Storage, ADiskWhoseFolderCannotBeMadeCountsAsFullAndIsToldOnce) {
    const std::string blocked = disk("blocked");
    const std::string other = disk("other");
    // A regular file named Dazov keeps the folder from being created.
    std::ofstream(blocked + "/Dazov") << "a file where the folder should be";
    list(blocked, 1);
    list(other, 1);
    // The blocked disk is passed over on every read, and other is used each second.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(manager().current_recording_folder(), other + "/Dazov");
        clock_.advance(1000ms);
    }
    // The failure names the blocked folder in exactly one report line across three readings.
    EXPECT_EQ(report_.count_lines_containing(blocked + "/Dazov"), 1);
}

TEST_F(Storage, AutoDeleteRemovesTheOldestClosedSegmentsUntilThereIsRoom) {
    // Turns auto delete on before the manager loads its settings.
    execute("update path set [autodelete]=1");
    const std::string root = disk("a");
    const std::string folder = root + "/Dazov";
    fs::create_directories(folder);
    // Capacity: the minimum and 1200 bytes; five files of 500 bytes leave 1300 too few.
    disks_.add(root, minimum_bytes() + 1200);
    // Rows are inserted in the order c-3, c-1, c-9, c-2, c-4, so deletion must sort by start time,
    // not by insertion.
    list(root, 1);
    struct Segment {
        const char *name;
        int hour;
        bool closed;
    };
    // Inserted out of order; hour 9 is still being written.
    const Segment segments[] = {{"c-3.record", 7, true},
                                {"c-1.record", 5, true},
                                {"c-9.record", 9, false},
                                {"c-2.record", 6, true},
                                {"c-4.record", 8, true}};
    for (const Segment &s : segments) {
        // Every segment file holds 500 bytes on the disk.
        std::ofstream(folder + "/" + s.name) << std::string(500, 'x');
        SegmentRow row{s.name, folder, "mac", 0, {2026, 12, 8, s.hour, 0, 0, 0}, {}};
        // Only closed segments get an end ten minutes after their start; c-9 keeps an empty end.
        if (s.closed) row.end = {2026, 12, 8, s.hour, 10, 0, 0};
        ASSERT_TRUE(insert_segment_row(data(), row));
    }
    // The first choice deletes until there is room and then returns the folder.
    EXPECT_EQ(manager().current_recording_folder(), folder);
    // The three oldest closed segments, at hours 5, 6 and 7, are gone; c-4 and the open c-9 stay.
    EXPECT_EQ(rows("select * from record order by [sHour]", {"filename"}),
              (std::vector<std::string>{"c-4.record", "c-9.record"}));
    // Files are removed together with their rows.
    EXPECT_FALSE(fs::exists(folder + "/c-1.record"));
    EXPECT_FALSE(fs::exists(folder + "/c-3.record"));
    EXPECT_TRUE(fs::exists(folder + "/c-4.record"));
    EXPECT_TRUE(fs::exists(folder + "/c-9.record"));

    // Switched off, a full disk stays full.
    manager().set_auto_delete(false);
    // With auto delete off, 1 GiB free stays below the minimum.
    disks_.set_free(root, kGib);
    clock_.advance(1000ms);
    // No segment is removed, so there is no folder.
    EXPECT_EQ(manager().current_recording_folder(), "");
    // The two remaining rows are untouched.
    EXPECT_EQ(rows("select count(*) as n from record", {"n"}), std::vector<std::string>{"2"});
}

TEST_F(Storage, TheDiskTabListsEveryFixedDiskAndEnablesNewOnes) {
    // 50 GiB plus 5 bytes, to show the total is given in whole GiB.
    const std::string a = disk("a", 50 * kGib + 5);
    const std::string b = disk("b", 20 * kGib);
    list(b, 0);
    manager();
    // Lists both disks; a, not yet in configpath, is added there enabled.
    const std::vector<DiskTabRow> tab = manager().load_disk_tab();
    ASSERT_EQ(tab.size(), 2u);
    EXPECT_EQ(tab[0].root, a);
    EXPECT_EQ(tab[0].status, 1);
    // The 5 extra bytes are dropped, so the total is 50.
    EXPECT_EQ(tab[0].total_gib, 50u);
    EXPECT_EQ(tab[0].record_folder, a + "/Dazov");
    // b keeps the status 0 it already had.
    EXPECT_EQ(tab[1].status, 0);
    // Loading the tab wrote a's row with status 1 and left b's alone.
    EXPECT_EQ(rows("select * from configpath order by [path]", {"path", "status"}),
              (std::vector<std::string>{a + "|1", b + "|0"}));
    // The new disk is used at once.
    EXPECT_EQ(manager().current_recording_folder(), a + "/Dazov");
    // Record time 2 gives 1800-second segments and is stored in path as 2.
    manager().set_record_time(2);
    EXPECT_EQ(manager().segment_length(), 1800);
    EXPECT_EQ(rows("select * from path", {"recordtime"}), std::vector<std::string>{"2"});
}

// ---- the machine's disks ------------------------------------------------------------------

TEST(LinuxDisks, OnlyLocalFixedReadWriteDiskFileSystemsAreOffered) {
    // mkdtemp replaces the XXXXXX in place, so the string becomes the path of a new private
    // directory.
    std::string pattern = (fs::temp_directory_path() / "camvoro-sys-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path sys = pattern;
    // Makes a disk directory with its removable flag and a block link. For a partition, it also
    // makes the partition directory and links it under class/block; otherwise it links the whole
    // disk there.
    const auto device = [&](const std::string &disk, const std::string &part, bool removable) {
        const fs::path d = sys / "devices" / "pci0" / disk;
        fs::create_directories(d);
        std::ofstream(d / "removable") << (removable ? "1\n" : "0\n");
        fs::create_directories(sys / "block");
        // vda and others could be set up twice, so the block link is made only once.
        if (!fs::exists(sys / "block" / disk))
            fs::create_directory_symlink(d, sys / "block" / disk);
        fs::create_directories(sys / "class" / "block");
        if (!part.empty()) {
            fs::create_directories(d / part);
            std::ofstream(d / part / "partition") << "1\n";
            fs::create_directory_symlink(d / part, sys / "class" / "block" / part);
        } else {
            fs::create_directory_symlink(d, sys / "class" / "block" / disk);
        }
    };
    // vda1 is a partition of a fixed disk, sdb1 one of a removable disk; vdc and vdd are whole
    // fixed disks.
    device("vda", "vda1", false);
    device("sdb", "sdb1", true);
    device("vdc", "", false);
    device("vdd", "", false);
    // mountinfo lines: proc, the root ext4 on vda1, a second mount of vda1 from /srv, USB vfat,
    // nfs4, tmpfs, xfs on vdc at an escaped path, read-only ext4 on vdd, and iso9660.
    const std::string table =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:1 / / rw,relatime - ext4 /dev/vda1 rw\n"
        "29 28 254:1 /srv /run/bound rw,relatime - ext4 /dev/vda1 rw\n"
        "30 28 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n"
        "31 28 0:40 / /mnt/nfs rw - nfs4 server:/export rw\n"
        "32 28 0:41 / /tmp rw - tmpfs tmpfs rw\n"
        "33 28 254:32 / /srv/my\\040disk rw,noatime - xfs /dev/vdc rw\n"
        "34 28 254:48 / /archive ro,relatime - ext4 /dev/vdd ro\n"
        "35 28 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n";
    std::ofstream(sys / "mountinfo") << table;
    // The third argument is the home folder, where the recording folder for the root disk goes.
    LinuxDiskSource source((sys / "mountinfo").string(), sys.string(), "/home/user");
    const std::vector<FixedDisk> disks = source.fixed_disks();
    // Only / and the vdc mount remain: pseudo, network, removable, read-only, optical and the
    // second mount of vda1 are all left out.
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].root, "/");
    // The root disk records under the home folder, not directly under /.
    EXPECT_EQ(disks[0].record_folder, "/home/user/Dazov");
    // The \040 escape in mountinfo is read back as a space.
    EXPECT_EQ(disks[1].root, "/srv/my disk");
    EXPECT_EQ(disks[1].record_folder, "/srv/my disk/Dazov");
    // space has a value for a real mount point and none for a path that does not exist.
    EXPECT_TRUE(source.space("/").has_value());
    EXPECT_FALSE(source.space("/no/such/mount/point").has_value());
    fs::remove_all(sys);
}

}  // namespace
}  // namespace camvoro::recording
