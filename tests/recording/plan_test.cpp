/*
 * Checks the recording plan from its text form through to the recording callbacks. A day is three
 * comma-separated 32-bit masks with one bit per quarter-hour; build_intervals turns them into
 * ranges of seconds of the day, and find_interval searches those ranges with both ends inclusive.
 * Week plans are stored per mac in the recordplan table. PlanScheduler reads them through data(),
 * follows the fixture's ManualClock and reports starts as 0 and stops as 1 to a callback that
 * Calls records.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "recording/day_plan.h"
#include "recording/plan_scheduler.h"
#include "recording_fixture.h"
#include "store/sql_text.h"
#include "support/recording_doubles.h"

namespace camvoro::recording {
namespace {

using testing::ManualClock;

TEST(DayText, PartsAreSplitAtTheCommasAndMissingPartsAreZero) {
    struct Case {
        const char *text;
        std::array<std::uint32_t, 3> masks;
    };
    // Missing or non-numeric parts read as 0, a fourth part is ignored, and the 32-bit maximum is
    // kept whole.
    const Case cases[] = {
        {"", {0, 0, 0}},
        {"0,0,0", {0, 0, 0}},
        {"1,2,3", {1, 2, 3}},
        {"4294967295,4294967295,4294967295", {0xffffffffu, 0xffffffffu, 0xffffffffu}},
        {"5", {5, 0, 0}},
        {"5,6", {5, 6, 0}},
        {",,7", {0, 0, 7}},
        {"x,y,z", {0, 0, 0}},
        {"8,9,10,11", {8, 9, 10}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse_day_text(c.text).masks, c.masks) << '"' << c.text << '"';
    }
    EXPECT_EQ(format_day_text(parse_day_text("1,2,3")), "1,2,3");
}

TEST(DayPlanIntervals, RunsOfQuarterHoursBecomeIntervals) {
    DayPlan morning;
    // Quarter q starts at second q*900 of the day, so quarters 32 to 37 give 28800 up to 38*900 =
    // 34200.
    for (int q = 32; q < 38; ++q) morning.set_quarter(q, true);  // 08:00-09:30
    DayPlan two_runs;
    two_runs.set_quarter(0, true);
    two_runs.set_quarter(1, true);
    // Quarter 31 is the top bit of mask 0 and quarter 32 the lowest bit of mask 1, yet the run
    // forms one interval, 27900 to 29700.
    two_runs.set_quarter(31, true);  // 07:45-08:00 and 08:00-08:15: one run across masks
    two_runs.set_quarter(32, true);
    struct Case {
        const char *name;
        DayPlan plan;
        std::vector<PlanInterval> intervals;
    };
    // 2147483648 is bit 31 of the third mask, which is quarter 95, so the interval runs from
    // 95*900 = 85500 to 86400.
    const Case cases[] = {
        {"every quarter-hour", parse_day_text("4294967295,4294967295,4294967295"), {{0, 86400}}},
        {"only the last quarter-hour", parse_day_text("0,0,2147483648"), {{85500, 86400}}},
        {"08:00 to 09:30", morning, {{28800, 34200}}},
        {"0,0,0", parse_day_text("0,0,0"), {}},
        {"empty text", parse_day_text(""), {}},
        {"two runs", two_runs, {{0, 1800}, {27900, 29700}}},
    };
    for (const Case &c : cases) EXPECT_EQ(build_intervals(c.plan), c.intervals) << c.name;

    const std::vector<PlanInterval> list{{100, 200}, {300, 400}};
    // Both ends of an interval match: 100 and 200 find interval 0, 400 finds interval 1, and 250,
    // between them, finds none.
    EXPECT_EQ(find_interval(list, 100), 0u);
    EXPECT_EQ(find_interval(list, 200), 0u);
    EXPECT_EQ(find_interval(list, 250), std::nullopt);
    EXPECT_EQ(find_interval(list, 400), 1u);
}

class PlanTable : public RecordingTest {};

TEST_F(PlanTable, ThePagesWeekIsCreatedSavedAndReadBack) {
    EXPECT_EQ(read_week_plan(data(), "00:11:22:33:44:55"), std::nullopt);
    EXPECT_EQ(load_plan_page(data(), "00:11:22:33:44:55"), WeekPlan{});
    // Loading the page for an unknown mac creates its row with empty day texts, which rows shows
    // as two empty days before the mac.
    EXPECT_EQ(rows("select * from recordplan", {"day0", "day6", "mac"}),
              std::vector<std::string>{"||00:11:22:33:44:55"});
    WeekPlan week;
    for (int d = 0; d < 7; ++d)
        week[static_cast<std::size_t>(d)].masks = {static_cast<std::uint32_t>(d), 0xffffffffu, 1};
    ASSERT_TRUE(save_plan(data(), "00:11:22:33:44:55", week));
    EXPECT_EQ(load_plan_page(data(), "00:11:22:33:44:55"), week);
    EXPECT_EQ(read_day_text(data(), "00:11:22:33:44:55", 3), "3,4294967295,1");
}

// Keeps the scheduler's calls.
struct Calls {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> calls;  // guarded by lock
    static void record(int start_or_stop, void *user) {
        auto *c = static_cast<Calls *>(user);
        std::lock_guard g(c->lock);
        c->calls.push_back(start_or_stop);
        c->changed.notify_all();
    }
    // Returns true as soon as any call has been recorded and false after the timeout.
    bool wait_for_call(std::chrono::milliseconds timeout) {
        std::unique_lock g(lock);
        return changed.wait_for(g, timeout, [&] { return !calls.empty(); });
    }
    std::vector<int> take() {
        std::lock_guard g(lock);
        // Hands back the recorded calls and leaves the list empty, so each check sees only the
        // calls made since the last take.
        return std::exchange(calls, {});
    }
};

class Scheduler : public RecordingTest {
  protected:
    // 8 December 2026 is a Tuesday (day 2).
    void plan(const std::string &mac, const std::array<std::string, 7> &days) {
        // Writes one recordplan row directly, with day0 to day6 as given; the fixture's clock
        // starts at 08:10:00 on day 2.
        execute(store::sql_format(
            "insert into [recordplan]([day0],[day1],[day2],[day3],[day4],[day5],[day6],[mac]) "
            "values('%s','%s','%s','%s','%s','%s','%s','%s')",
            days[0].c_str(), days[1].c_str(), days[2].c_str(), days[3].c_str(), days[4].c_str(),
            days[5].c_str(), days[6].c_str(), mac.c_str()));
    }
    ManualClock clock_{2026, 12, 8, 8, 10, 0};
    Calls calls_;
};

TEST_F(Scheduler, StartingInsideAnIntervalRecordsAtOnceAndLeavingItStops) {
    // Tuesday 08:00-09:30 and 10:00-10:15.
    plan("cam", {"", "", "0,319,0", "", "", "", ""});
    // 319 sets bits 0 to 5 and bit 8 of the second mask, which are quarters 32 to 37 and quarter
    // 40.
    ASSERT_EQ(build_intervals(parse_day_text("0,319,0")),
              (std::vector<PlanInterval>{{28800, 34200}, {36000, 36900}}));
    // These tests pass false and call step() themselves; ItsThreadStartsTheRecording leaves the
    // argument out and is never stepped.
    PlanScheduler s(data(), clock_, &Calls::record, &calls_, false);
    s.start("cam");
    ASSERT_TRUE(s.running());
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{0});
    clock_.set(2026, 12, 8, 9, 30, 0);  // the interval's end is still inside
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{});
    // One second past 34200 lies outside the interval, so the recording stops.
    clock_.set(2026, 12, 8, 9, 30, 1);
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{1});
    clock_.set(2026, 12, 8, 9, 45, 0);
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{});
    clock_.set(2026, 12, 8, 10, 0, 0);
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{0});
    s.stop();
    EXPECT_EQ(calls_.take(), std::vector<int>{1});
    EXPECT_FALSE(s.running());
}

TEST_F(Scheduler, EmptyDaysAndMissingRowsRecordNothing) {
    plan("zeros", {"0,0,0", "0,0,0", "0,0,0", "0,0,0", "0,0,0", "0,0,0", "0,0,0"});
    plan("blank", {"", "", "", "", "", "", ""});
    for (const char *mac : {"zeros", "blank", "no-row"}) {
        calls_.take();  // the stop of the scheduler before
        PlanScheduler s(data(), clock_, &Calls::record, &calls_, false);
        s.start(mac);
        // A row of zeros, a row of empty texts and no row at all each leave no interval.
        EXPECT_TRUE(s.intervals().empty()) << mac;
        s.step();
        EXPECT_EQ(calls_.take(), std::vector<int>{}) << mac;
    }
}

TEST_F(Scheduler, TheNextDaysPlanTakesOverAtMidnight) {
    // Tuesday: the whole day; Wednesday: only 01:00-01:15.
    plan("cam", {"", "", "4294967295,4294967295,4294967295", "16,0,0", "", "", ""});
    clock_.set(2026, 12, 8, 23, 59, 58);
    PlanScheduler s(data(), clock_, &Calls::record, &calls_, false);
    s.start("cam");
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{0});
    // After midnight the next day's plan applies: the whole-day interval is gone, so the recording
    // stops, and 16 (bit 4, which is quarter 4) gives 3600 to 4500.
    clock_.set(2026, 12, 9, 0, 0, 1);
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{1});
    EXPECT_EQ(s.intervals(), (std::vector<PlanInterval>{{3600, 4500}}));
    clock_.set(2026, 12, 9, 1, 0, 0);
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{0});
}

TEST_F(Scheduler, ASavedPlanTakesEffectOnReload) {
    plan("cam", {"", "", "", "", "", "", ""});
    PlanScheduler s(data(), clock_, &Calls::record, &calls_, false);
    s.start("cam");
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{});
    WeekPlan week;
    week[2].set_quarter(32, true);  // Tuesday 08:00-08:15
    ASSERT_TRUE(save_plan(data(), "cam", week));
    // The saved plan takes effect only after reload; 08:10 then lies inside 28800 to 29700.
    s.reload();
    s.step();
    EXPECT_EQ(calls_.take(), std::vector<int>{0});
}

// The scheduler's own thread starts a recording inside an interval without being stepped.
TEST_F(Scheduler, ItsThreadStartsTheRecording) {
    plan("cam", {"", "", "4294967295,4294967295,4294967295", "", "", "", ""});
    PlanScheduler s(data(), clock_, &Calls::record, &calls_);
    s.start("cam");
    // The fixture's clock lies inside the whole-day plan, so the thread must report a start within
    // 5 s.
    ASSERT_TRUE(calls_.wait_for_call(std::chrono::seconds(5)));
    EXPECT_EQ(calls_.take(), std::vector<int>{0});
    s.stop();
    EXPECT_EQ(calls_.take(), std::vector<int>{1});
}

}  // namespace
}  // namespace camvoro::recording
