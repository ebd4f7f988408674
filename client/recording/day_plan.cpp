/*
 * Converts a camera's weekly record plan between the recordplan table, per-day mask texts and
 * lists of recording intervals. Each day's text holds three decimal masks, which parse_day_text
 * turns into a DayPlan and format_day_text writes back. build_intervals turns a DayPlan into runs
 * of seconds of day, and find_interval searches those runs. The table functions read, create or
 * update a camera's row through CPData, and each quotes the mac before it goes into the SQL text.
 */
#include "recording/day_plan.h"

#include <cstdio>
#include <cstdlib>

#include "store/cpdata.h"
#include "store/row_set.h"
#include "store/sql_text.h"
#include "store/statements.h"

namespace camvoro::recording {

namespace {

// Parses a leading decimal number, so a part that starts with no digit, including an empty one,
// gives 0. The copy hands strtoul a NUL-terminated string.
std::uint32_t number(std::string_view part) {
    const std::string text(part);
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

void DayPlan::set_quarter(int q, bool on) {
    // Out-of-range quarters are ignored. Quarter 40 lands in mask 1 (40 / 32) at bit 8 (40 % 32).
    if (q < 0 || q >= kQuarterHours) return;
    const std::uint32_t bit = 1u << (q % 32);
    if (on)
        masks[static_cast<std::size_t>(q / 32)] |= bit;
    else
        masks[static_cast<std::size_t>(q / 32)] &= ~bit;
}

DayPlan parse_day_text(std::string_view text) {
    DayPlan plan;
    // Text without a comma fills only mask 0, and text with one comma fills only masks 0 and 1;
    // the rest stay 0. For "7,0,3", first is 1 and second is 3, which gives masks 7, 0 and 3.
    const std::size_t first = text.find(',');
    if (first == std::string_view::npos) {
        plan.masks[0] = number(text);
        return plan;
    }
    plan.masks[0] = number(text.substr(0, first));
    const std::size_t second = text.find(',', first + 1);
    if (second == std::string_view::npos) {
        plan.masks[1] = number(text.substr(first + 1));
        return plan;
    }
    plan.masks[1] = number(text.substr(first + 1, second - first - 1));
    plan.masks[2] = number(text.substr(second + 1));
    return plan;
}

std::string format_day_text(const DayPlan &plan) {
    // Three numbers of at most 10 digits and two commas take at most 32 characters plus the
    // terminator, so 40 bytes never truncate.
    char text[40];
    std::snprintf(text, sizeof text, "%u,%u,%u", plan.masks[0], plan.masks[1], plan.masks[2]);
    return text;
}

// Scans the 96 quarters once. run_start is the minute after the last clear quarter and run_end the
// minute after the last set one. With quarters 4 and 5 set, run_start becomes 60 after quarter 3
// and run_end becomes 90 at quarter 5; quarter 6 then closes the run as {3600, 5400}.
std::vector<PlanInterval> build_intervals(const DayPlan &plan) {
    std::vector<PlanInterval> out;
    int run_start = 0;
    int run_end = 0;
    bool in_run = false;
    for (int q = 0; q < kQuarterHours; ++q) {
        const int m = (q + 1) * 15;
        if (plan.quarter(q)) {
            in_run = true;
            run_end = m;
        } else {
            if (in_run) {
                out.push_back({run_start * 60, run_end * 60});
                in_run = false;
            }
            run_start = m;
        }
    }
    // A run still open after quarter 95 ends at minute 1440, which is second 86400.
    if (in_run) out.push_back({run_start * 60, run_end * 60});
    return out;
}

std::optional<std::size_t> find_interval(const std::vector<PlanInterval> &intervals, int t) {
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        // Both ends count, so a t equal to an interval's end still falls inside it.
        if (intervals[i].start <= t && t <= intervals[i].end) return i;
    }
    return std::nullopt;
}

std::optional<WeekPlan> read_week_plan(store::CPData &data, std::string_view mac) {
    store::CRowSet rows;
    if (!data.Select(rows, store::sql_format(store::sql::kRecordPlanSelect,
                                             store::sql_quote(mac).c_str())) ||
        rows.is_eof()) {
        return std::nullopt;
    }
    WeekPlan week;
    for (int d = 0; d < 7; ++d) {
        week[static_cast<std::size_t>(d)] =
            parse_day_text(rows.get_text("day" + std::to_string(d)));
    }
    return week;
}

WeekPlan load_plan_page(store::CPData &data, std::string_view mac) {
    if (auto week = read_week_plan(data, mac)) return *week;
    // With no row yet, a row for the camera is inserted with seven empty strings before the quoted
    // mac; parse_day_text reads an empty string as an empty day.
    data.Execute(store::sql_format(store::sql::kRecordPlanInsert, "", "", "", "", "", "", "",
                                   store::sql_quote(mac).c_str()));
    return WeekPlan{};
}

bool save_plan(store::CPData &data, std::string_view mac, const WeekPlan &w) {
    // Passes the 21 masks day by day, masks 0 to 2 within each day, followed by the quoted mac.
    return data.Execute(store::sql_format(
        store::sql::kRecordPlanUpdate, w[0].masks[0], w[0].masks[1], w[0].masks[2], w[1].masks[0],
        w[1].masks[1], w[1].masks[2], w[2].masks[0], w[2].masks[1], w[2].masks[2], w[3].masks[0],
        w[3].masks[1], w[3].masks[2], w[4].masks[0], w[4].masks[1], w[4].masks[2], w[5].masks[0],
        w[5].masks[1], w[5].masks[2], w[6].masks[0], w[6].masks[1], w[6].masks[2],
        store::sql_quote(mac).c_str()));
}

std::optional<std::string> read_day_text(store::CPData &data, std::string_view mac, int day) {
    store::CRowSet rows;
    // The day is checked before any query runs.
    if (day < 0 || day > 6) return std::nullopt;
    if (!data.Select(rows, store::sql_format(store::sql::kRecordPlanSelectBracketed,
                                             store::sql_quote(mac).c_str())) ||
        rows.is_eof()) {
        return std::nullopt;
    }
    return rows.get_text("day" + std::to_string(day));
}

}  // namespace camvoro::recording
