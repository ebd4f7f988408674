/*
 * Tests the event log pieces. cut_to_field and make_event_line cut texts to field sizes on UTF-8
 * boundaries. WriteLog inserts every event into the [log] table and keeps a bounded live list of
 * system and alarm events for a bound TextList, and it is checked with failing inserts, a blocking
 * message box and eight writer threads. Clog is the log window; its filters, inclusive time search
 * and text export run over a fixed table. archive_old_log appends old rows to a dated file and
 * deletes them only once written, and the COtherMa settings page triggers that archive once and
 * stores chosen folders. WriteLog reads its clock through a lambda, so stored times are fixed.
 */
#include "shell/event_log.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "shell/event_log_files.h"
#include "shell/log_window.h"
#include "shell/other_settings.h"
#include "shell/strip_notifier.h"
#include "shell/write_log.h"
#include "store/sql_text.h"
#include "store/statements.h"
#include "support/strip_messages.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/text_list.h"
#include "users_log_fixture.h"

namespace camvoro::shell {
namespace {

using testing::ShellDbTest;

// Turns local date and time fields into a time_t through the code's own to_time_t.
std::time_t At(int y, int mo, int d, int h, int mi, int s) {
    return to_time_t(LogTime{y, mo, d, h, mi, s});
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An invalid UTF-8 sequence does not survive the round trip through QString unchanged, so equality
// means the bytes are valid.
bool ValidUtf8(const std::string &s) {
    return QString::fromUtf8(s).toUtf8().toStdString() == s;
}

TEST(EventLine, TextsAreCutToTheirFieldsAtCharacterBoundaries) {
    struct Case {
        std::string text;
        std::size_t field;
        std::string expected;
    };
    // The result keeps at most field - 1 bytes and never splits a character. For "ab€" (5 bytes)
    // with field 5 there is room for 4 bytes, the 3-byte euro sign does not fit, and "ab" remains.
    const Case cases[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"ab\xE2\x82\xAC", 5, "ab"},              // the euro sign would be cut: dropped whole
        {"ab\xE2\x82\xAC", 6, "ab\xE2\x82\xAC"},  // fits exactly
        {"\xC3\xA9\xC3\xA9", 4, "\xC3\xA9"},
        {"\xF0\x9F\x93\xB7x", 4, ""},  // a four-byte sequence longer than the room
        {"", 1, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(cut_to_field(c.text, c.field), c.expected) << c.text;

    std::string long_address;
    for (int i = 0; i < 100; ++i) long_address += "\xC3\xA9";
    // 100 two-byte characters (200 bytes) are cut to 78 bytes, i.e. 39 whole characters. The
    // 60-byte event is cut to 39, so the event field is 40.
    const EventLine line = make_event_line(long_address, "t", std::string(60, 'e'), "r", "u");
    EXPECT_EQ(line.address.size(), 78u);
    EXPECT_TRUE(ValidUtf8(line.address));
    EXPECT_EQ(line.event, std::string(39, 'e'));
}

class WriteLogTest : public ShellDbTest {
  protected:
    void SetUp() override {
        ShellDbTest::SetUp();
        // The clock lambda returns the member now, so every row gets 2024-03-05 09:03:07.
        log = std::make_unique<WriteLog>(data(), [this] { return now; });
    }
    void TearDown() override {
        log.reset();
        ShellDbTest::TearDown();
    }
    std::time_t now = At(2024, 3, 5, 9, 3, 7);
    std::unique_ptr<WriteLog> log;
};

// write takes address, event, remark, user, type, while write_log takes user, address, event,
// type. Types store as 11 (system), 12 (alarm) and 13 (operation). Only the operation event stays
// out of the live list, so it holds 3.
TEST_F(WriteLogTest, StoresEveryTypeAndListsOnlySystemAndAlarmEvents) {
    EXPECT_TRUE(log->write("192.168.0.9", "link up", "r1", "admin", kLogSystem));
    EXPECT_TRUE(log->write("Bob's door", "it's 100% %s %n", "", "O'Brien", kLogAlarm));
    EXPECT_TRUE(log->write("192.168.0.9", "pan left", "", "admin", kLogOperation));
    log->write_log("admin", "cam3", "stream lost", kLogSystem);

    EXPECT_EQ(Rows("select * from [log]", {"ip", "event", "year", "month", "day", "hour", "minute",
                                           "second", "type", "remark", "user"}),
              (std::vector<std::string>{"192.168.0.9|link up|2024|3|5|9|3|7|11|r1|admin",
                                        "Bob's door|it's 100% %s %n|2024|3|5|9|3|7|12||O'Brien",
                                        "192.168.0.9|pan left|2024|3|5|9|3|7|13||admin",
                                        "cam3|stream lost|2024|3|5|9|3|7|11||admin"}));
    ASSERT_EQ(log->live_count(), 3u);
    EXPECT_EQ(log->live_record(0),
              (EventLine{"192.168.0.9", "2024-03-05 09:03:07", "link up", "r1", "admin"}));
    EXPECT_EQ(log->live_record(2).event, "stream lost");

    // The bound list shows the texts as they stand.
    ui::TextList list;
    log->bind_live_list(&list);
    // The rows reach the list after write returns, so the test spins the event loop until all
    // three appear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.row_count() == 3; }, 5000));
    const QAbstractItemModel *m = list.model();
    EXPECT_EQ(m->headerData(4, Qt::Horizontal).toString(), "Time");
    // Column 1 holds the row index, 2 the address, 3 the user, 4 the time and 5 the event. Column
    // 0 is empty, and the quote and percent signs appear unchanged.
    EXPECT_EQ(m->data(m->index(1, 1)).toString(), "1");
    EXPECT_EQ(m->data(m->index(1, 2)).toString(), "Bob's door");
    EXPECT_EQ(m->data(m->index(1, 3)).toString(), "O'Brien");
    EXPECT_EQ(m->data(m->index(1, 4)).toString(), "2024-03-05 09:03:07");
    EXPECT_EQ(m->data(m->index(1, 5)).toString(), "it's 100% %s %n");
    EXPECT_EQ(m->data(m->index(1, 0)).toString(), "");
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(WriteLogTest, LiveListKeepsTheNewestLinesAndTheTableKeepsEverything) {
    ui::TextList list;
    log->bind_live_list(&list);
    const std::size_t written = kLiveListLines + 5;
    for (std::size_t i = 0; i < written; ++i)
        ASSERT_TRUE(log->write("cam", "line " + std::to_string(i), "", "admin", kLogSystem));
    EXPECT_EQ(Rows("select count(*) as n from [log]", {"n"}),
              std::vector<std::string>{std::to_string(written)});
    ASSERT_EQ(log->live_count(), kLiveListLines);
    EXPECT_EQ(log->live_record(0).event, "line 5");
    EXPECT_EQ(log->live_record(kLiveListLines - 1).event, "line " + std::to_string(written - 1));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list.row_count() == static_cast<int>(kLiveListLines); }, 10000));
    const QAbstractItemModel *m = list.model();
    EXPECT_EQ(m->data(m->index(0, 5)).toString(), "line 5");
    EXPECT_EQ(m->data(m->index(static_cast<int>(kLiveListLines) - 1, 5)).toString(),
              QString::fromStdString("line " + std::to_string(written - 1)));
}

TEST_F(WriteLogTest, AFailingInsertIsNeitherStoredNorListed) {
    // With the table gone the insert fails. Nothing is listed, and the fixture's sink receives a
    // box starting with "Execute err!".
    MustExecute("drop table [log]");
    EXPECT_FALSE(log->write("cam", "link up", "", "admin", kLogSystem));
    EXPECT_EQ(log->live_count(), 0u);
    ASSERT_FALSE(boxes_.boxes().empty());
    EXPECT_EQ(boxes_.boxes()[0].rfind("Execute err!", 0), 0u);
}

// A box that stays up until released, as a real box waits for the UI thread.
class HeldBox final : public store::MessageSink {
  public:
    void show(const std::string &, const std::string &) override {
        std::unique_lock l(lock_);
        if (entered_) return;  // only the first box is held
        entered_ = true;
        changed_.notify_all();
        if (!changed_.wait_for(l, std::chrono::seconds(20), [&] { return released_; })) {
            gave_up_ = true;
        }
    }
    bool WaitEntered() {
        std::unique_lock l(lock_);
        return changed_.wait_for(l, std::chrono::seconds(20), [&] { return entered_; });
    }
    // The first box is still up.
    bool held() const {
        std::lock_guard g(lock_);
        return entered_ && !released_ && !gave_up_;
    }
    void Release() {
        std::lock_guard g(lock_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false;   // guarded by lock_
    bool released_ = false;  // guarded by lock_
    bool gave_up_ = false;   // guarded by lock_
};

TEST_F(WriteLogTest, AnotherWriterIsNotHeldUpWhileAFailedInsertShowsItsBox) {
    MustExecute("drop table [log]");
    HeldBox box;
    data().set_message_sink(&box);
    // This thread's failing write shows the first box and stays inside it until Release.
    std::thread camera([&] { log->write("cam", "link up", "", "admin", kLogSystem); });
    ASSERT_TRUE(box.WaitEntered());
    // The second failing write must return while the first box is still up. held() then confirms
    // the first box was neither released nor timed out.
    EXPECT_FALSE(log->write("ui", "pan left", "", "admin", kLogOperation));
    EXPECT_TRUE(box.held()) << "the second writer waited for the first one's box";
    box.Release();
    camera.join();
    // Puts the fixture's sink back before box goes out of scope.
    data().set_message_sink(&boxes_);
}

// Each thread writes 40 events, and i % 3 == 2 makes 13 of them operation events. That gives 320
// stored rows and 8 × 27 = 216 listed events.
TEST_F(WriteLogTest, EightThreadsAtOnceLoseNothing) {
    ui::TextList list;
    log->bind_live_list(&list);
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string text = std::to_string(t) + "/" + std::to_string(i);
                log->write_log("admin", "cam", text, i % 3 == 2 ? kLogOperation : kLogSystem);
            }
        });
    }
    for (std::thread &t : threads) t.join();

    std::set<std::string> stored;
    for (const std::string &e : Rows("select * from [log]", {"event"})) stored.insert(e);
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(kThreads * kEach));
    std::set<std::string> listed;
    for (const EventLine &l : log->live_records()) listed.insert(l.event);
    std::set<std::string> expected_live;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            if (i % 3 != 2) expected_live.insert(std::to_string(t) + "/" + std::to_string(i));
        }
    }
    EXPECT_EQ(listed, expected_live);
    EXPECT_EQ(log->live_count(), expected_live.size());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list.row_count() == static_cast<int>(expected_live.size()); }, 10000));
}

// Log window search over a fixed table: type, camera, user and inclusive time bounds.
class LogWindowTest : public ShellDbTest {
  protected:
    void SetUp() override {
        ShellDbTest::SetUp();
        struct Row {
            const char *ip, *event;
            int hour, minute, second, type;
            const char *user;
        };
        // The search window runs from 10:00:00 to 12:00:00 inclusive. "before start" at 09:59:59
        // and "after end" at 12:00:01 fall outside it, so at most four rows can match.
        const Row rows[] = {
            {"10.0.0.1", "start", 10, 0, 0, 11, "admin"},
            {"10.0.0.1", "end", 12, 0, 0, 12, "bob"},
            {"110.0.0.1", "other cam", 11, 0, 0, 13, "admin"},
            {"10.0.0.2", "other user", 11, 30, 0, 11, "jimbob"},
            {"10.0.0.1", "after end", 12, 0, 1, 12, "admin"},
            {"10.0.0.1", "before start", 9, 59, 59, 11, "admin"},
        };
        for (const Row &r : rows) {
            MustExecute(store::sql_format(store::sql::kLogInsert, r.ip, r.event, 2024, 3, 5, r.hour,
                                          r.minute, r.second, r.type, "rem", r.user));
        }
        window = std::make_unique<Clog>(data(), dialogs, strip);
        ASSERT_TRUE(window->create());
        window->show();
        ui::set_text(window->find("time_s_day"), "2024-03-05");
        ui::set_text(window->find("time_s_second"), "10:00:00");
        ui::set_text(window->find("time_e_day"), "2024-03-05");
        ui::set_text(window->find("time_e_second"), "12:00:00");
    }
    void Choose(const char *combo, const QString &text) {
        auto *c = window->find<QComboBox>(combo);
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << combo << " " << text.toStdString();
        c->setCurrentIndex(i);
    }
    std::vector<std::string> SearchEvents() {
        // search() only starts the query. The helper waits until searching() is false, then checks
        // that the search button is enabled again.
        EXPECT_TRUE(window->search());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->searching(); }, 10000));
        EXPECT_TRUE(window->find("log_seach")->isEnabled());
        std::vector<std::string> events;
        for (const EventLine &l : window->results()) events.push_back(l.event);
        return events;
    }

    ui::ScriptedDialogService dialogs;
    testing::StripMessages strip;
    std::unique_ptr<Clog> window;
};

TEST_F(LogWindowTest, FiltersByTypeCameraUserAndInclusiveTime) {
    struct Case {
        const char *type, *camera, *user;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"All events", "All cameras", "All users", {"start", "end", "other cam", "other user"}},
        {"System events", "All cameras", "All users", {"start", "other user"}},
        {"Operation events", "All cameras", "All users", {"other cam"}},
        {"Alarm events", "All cameras", "All users", {"end"}},
        // Exactly the chosen camera and user, not every one whose text ends the same way.
        {"All events", "10.0.0.1", "All users", {"start", "end"}},
        {"All events", "All cameras", "bob", {"end"}},
        {"All events", "10.0.0.1", "admin", {"start"}},
    };
    // The combos keep their choice between cases, so each case sets all three. The last case
    // leaves just "start" in the list.
    for (const Case &c : cases) {
        Choose("logtypecombo", c.type);
        Choose("logdeviceip", c.camera);
        Choose("loguername", c.user);
        EXPECT_EQ(SearchEvents(), c.events) << c.type << " " << c.camera << " " << c.user;
    }
    auto *list = window->find<ui::TextList>("log_list");
    EXPECT_EQ(list->row_count(), 1);
    const QAbstractItemModel *m = list->model();
    QStringList cells;
    for (int col = 0; col < 6; ++col) cells << m->data(m->index(0, col)).toString();
    // The window's columns are a 0-based number, address, time, user, event and remark, an order
    // that differs from the live list's.
    EXPECT_EQ(cells,
              (QStringList{"0", "10.0.0.1", "2024-03-05 10:00:00", "admin", "start", "rem"}));
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "NO.");
}

TEST_F(LogWindowTest, FilterListsComeFromTheTable) {
    auto items = [&](const char *name) {
        QStringList out;
        auto *c = window->find<QComboBox>(name);
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    };
    EXPECT_EQ(items("logdeviceip").value(0), "All cameras");
    // "All cameras" plus the three distinct addresses in the table make 4 entries. The type combo
    // holds "All events" and the three types.
    EXPECT_EQ(items("logdeviceip").size(), 4);
    EXPECT_TRUE(items("loguername").contains("jimbob"));
    EXPECT_EQ(window->find<QComboBox>("logtypecombo")->count(), 4);

    MustExecute(
        store::sql_format(store::sql::kLogInsert, "cam9", "x", 2024, 3, 5, 1, 1, 1, 11, "", "zed"));
    Choose("loguername", "bob");
    // Refilling picks up cam9, added after create, and keeps the user already chosen.
    window->refill_filters();
    EXPECT_TRUE(items("logdeviceip").contains("cam9"));
    EXPECT_EQ(window->find<QComboBox>("loguername")->currentText(), "bob");
}

TEST_F(LogWindowTest, RefusesTimesThatAreNotFourteenDigits) {
    // The unpadded month and day give fewer than fourteen digits, so the search is refused with
    // kLogTimeFormatError and the button stays enabled.
    ui::set_text(window->find("time_e_day"), "2024-3-5");
    EXPECT_FALSE(window->search());
    EXPECT_EQ(strip.last(), kLogTimeFormatError);
    EXPECT_TRUE(window->find("log_seach")->isEnabled());
}

TEST(ExportName, TxtAppendedUnlessPresentInAnyCase) {
    // ".txt" is appended unless the name already ends in it in any case. "atxt" has no dot, and
    // ".txt.bak" does not end in it, so both get the suffix.
    const std::pair<QString, QString> cases[] = {
        {"/tmp/a", "/tmp/a.txt"},       {"/tmp/a.txt", "/tmp/a.txt"},
        {"/tmp/a.TXT", "/tmp/a.TXT"},   {"/tmp/a.tXt", "/tmp/a.tXt"},
        {"/tmp/atxt", "/tmp/atxt.txt"}, {"/tmp/a.txt.bak", "/tmp/a.txt.bak.txt"},
    };
    for (const auto &[chosen, expected] : cases) EXPECT_EQ(export_file_name(chosen), expected);
}

TEST_F(LogWindowTest, ExportWritesEveryResultLineByteForByte) {
    Choose("logdeviceip", "10.0.0.1");
    ASSERT_EQ(SearchEvents(), (std::vector<std::string>{"start", "end"}));
    dialogs.queue_path(QString::fromStdString((folder() / "out").string()));
    window->find<QPushButton>("log_export")->click();
    // Each line is address--user--event--time--remark ended by CRLF, in result order.
    EXPECT_EQ(ReadFile(folder() / "out.txt"),
              "10.0.0.1--admin--start--2024-03-05 10:00:00--rem\r\n"
              "10.0.0.1--bob--end--2024-03-05 12:00:00--rem\r\n");
    const auto shown = dialogs.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, ui::ScriptedDialogService::Kind::SaveFile);
    EXPECT_EQ(shown[0].text, "open file (.txt)");

    // Created anew: a second export replaces the file.
    dialogs.queue_path(QString::fromStdString((folder() / "out.TXT").string()));
    Choose("logdeviceip", "All cameras");
    Choose("loguername", "bob");
    SearchEvents();
    window->export_results();
    EXPECT_EQ(ReadFile(folder() / "out.TXT"), "10.0.0.1--bob--end--2024-03-05 12:00:00--rem\r\n");
    EXPECT_TRUE(strip.messages().empty());

    // The parent folder does not exist, so the file cannot be created and the strip shows "Open
    // file failed".
    dialogs.queue_path(QString::fromStdString((folder() / "missing" / "x").string()));
    window->export_results();
    EXPECT_EQ(strip.last(), "Open file failed");
}

class ArchiveTest : public ShellDbTest {
  protected:
    // Stores a type-11 row with an empty remark at the local time fields of t.
    void Insert(std::time_t t, const char *ip, const char *event, const char *user) {
        const LogTime l = local_log_time(t);
        MustExecute(store::sql_format(store::sql::kLogInsert, ip, event, l.year, l.month, l.day,
                                      l.hour, l.minute, l.second, 11, "", user));
    }
    std::time_t now = At(2024, 4, 10, 12, 0, 0);
};

// The cutoff is now minus thirty days. The row exactly at it and the older row are archived, while
// the row one second younger and today's row stay.
TEST_F(ArchiveTest, RowsAtLeastTheHistoryOldAreAppendedThenDeleted) {
    const std::time_t thirty_days = kHistorySeconds[0];
    Insert(now - thirty_days, "10.0.0.1", "exactly", "admin");
    Insert(now - thirty_days + 1, "10.0.0.1", "younger", "admin");
    Insert(now - thirty_days - 86400 * 5 - 3600, "10.0.0.2", "older", "bob");
    Insert(now, "10.0.0.3", "today", "admin");

    const std::filesystem::path logs = folder() / "logs";
    const std::filesystem::path file = logs / "2024-04-10.txt";
    std::filesystem::create_directories(logs);
    { std::ofstream(file, std::ios::binary) << "earlier\r\n"; }

    const ArchiveResult r = archive_old_log(data(), logs.string(), thirty_days, now);
    EXPECT_EQ(r.file, FileResult::Ok);
    EXPECT_EQ(r.archived, 2);
    const LogTime exactly = local_log_time(now - thirty_days);
    const LogTime older = local_log_time(now - thirty_days - 86400 * 5 - 3600);
    // Rows are appended after the existing text, numbered from 1 as "n :
    // address--user--event--time" with two trailing spaces and CRLF. The file is named after now's
    // date.
    EXPECT_EQ(ReadFile(file), "earlier\r\n1 : 10.0.0.1--admin--exactly--" +
                                  archive_time_text(exactly) + "  \r\n2 : 10.0.0.2--bob--older--" +
                                  archive_time_text(older) + "  \r\n");
    // The archive time text has no zero padding.
    EXPECT_EQ(archive_time_text(LogTime{2024, 3, 11, 9, 5, 0}), "2024-3-11 9:5:0");
    EXPECT_EQ(Rows("select * from [log]", {"event"}),
              (std::vector<std::string>{"younger", "today"}));
}

TEST_F(ArchiveTest, NothingIsDeletedWhenTheFileCannotBeOpened) {
    Insert(now - kHistorySeconds[2], "10.0.0.1", "old", "admin");
    // A regular file stands where the folder should be, so the log file cannot be opened and no
    // row may be deleted.
    const std::filesystem::path blocker = folder() / "blocker";
    { std::ofstream(blocker) << "a file, not a folder"; }
    const ArchiveResult r = archive_old_log(data(), blocker.string(), kHistorySeconds[0], now);
    EXPECT_EQ(r.file, FileResult::OpenFailed);
    EXPECT_EQ(Rows("select * from [log]", {"event"}), (std::vector<std::string>{"old"}));
}

TEST(ArchiveName, SeparatorAddedOnlyWhenMissing) {
    const LogTime day{2024, 1, 2, 0, 0, 0};
    // A slash or backslash is added only when the folder path lacks one, and the date is
    // zero-padded.
    EXPECT_EQ(archive_file_name("/var/log", day), "/var/log/2024-01-02.txt");
    EXPECT_EQ(archive_file_name("/var/log/", day), "/var/log/2024-01-02.txt");
    EXPECT_EQ(archive_file_name("C:\\logs\\", day), "C:\\logs\\2024-01-02.txt");
}

TEST_F(ArchiveTest, OtherSettingsPageArchivesOnceAndStoresChosenFolders) {
    const std::string logs = (folder() / "my log's").string();
    // The stored folder holds an apostrophe, so sql_quote is used when writing it into the path
    // table.
    MustExecute(store::sql_format(store::sql::kPathSetAutoLogPath, store::sql_quote(logs).c_str()));
    // The page works from the wall clock, so the row is placed 60 seconds past the 30-day limit
    // using the current time.
    Insert(std::time(nullptr) - kHistorySeconds[0] - 60, "10.0.0.1", "old", "admin");

    ui::ScriptedDialogService dialogs;
    testing::StripMessages strip;
    QString picture_path;
    COtherMa page(data(), dialogs, strip, [&](const QString &p) { picture_path = p; });
    ASSERT_TRUE(page.create());
    page.show();
    EXPECT_EQ(ui::text(page.find("log_savepath")), QString::fromStdString(logs));
    EXPECT_EQ(ui::text(page.find("pic_savepath")), "./picture");
    EXPECT_EQ(page.find<QComboBox>("log_savetime")->currentText(), "30 days");
    // Showing the page has already archived and deleted the old row, leaving one file in the
    // folder.
    EXPECT_TRUE(Rows("select * from [log]", {"event"}).empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_FALSE(page.archive_once()) << "once per run";

    dialogs.queue_path("/data/it's pictures");
    page.find<QPushButton>("pic_path")->click();
    dialogs.queue_path("/data/logs");
    page.find<QPushButton>("other_path")->click();
    // The second click finds no queued path, so it acts as a cancelled browse and keeps
    // /data/logs.
    page.find<QPushButton>("other_path")->click();  // cancelled: nothing changes
    EXPECT_EQ(picture_path, "/data/it's pictures");
    EXPECT_EQ(ui::text(page.find("pic_savepath")), "/data/it's pictures");
    EXPECT_EQ(ui::text(page.find("log_savepath")), "/data/logs");
    EXPECT_EQ(Rows("select * from [path]", {"autologpath", "picturepath"}),
              (std::vector<std::string>{"/data/logs|/data/it's pictures"}));
    for (const auto &s : dialogs.shown()) {
        EXPECT_EQ(s.kind, ui::ScriptedDialogService::Kind::BrowseFolder);
        EXPECT_EQ(s.title, "Please choose the path");
    }
    // One dialog per click: two pictures-or-logs choices and the cancelled one.
    EXPECT_EQ(dialogs.shown().size(), 3u);
    EXPECT_TRUE(strip.messages().empty());
}

}  // namespace
}  // namespace camvoro::shell
