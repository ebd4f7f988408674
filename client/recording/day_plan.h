// Weekly record plans: for each day, 96 quarter-hours as three 32-bit masks ("%u,%u,%u" in the
// recordplan table, day0 = Sunday), and the intervals of seconds of day they make.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvoro::store {
class CPData;
}

namespace camvoro::recording {

inline constexpr int kQuarterHours = 96;

// Bit n of mask k: the quarter-hour starting at minute (32k + n) x 15.
struct DayPlan {
    std::array<std::uint32_t, 3> masks{};

    bool quarter(int q) const { return (masks[q / 32] >> (q % 32)) & 1u; }
    void set_quarter(int q, bool on);
    bool empty() const { return masks[0] == 0 && masks[1] == 0 && masks[2] == 0; }
    bool operator==(const DayPlan &) const = default;
};
using WeekPlan = std::array<DayPlan, 7>;

// Seconds of day, both ends included.
struct PlanInterval {
    std::int32_t start = 0;
    std::int32_t end = 0;
    bool operator==(const PlanInterval &) const = default;
};

// "a,b,c": the text before the first comma, between the first and second, and after the second,
// each a decimal number; an empty or missing part is 0.
DayPlan parse_day_text(std::string_view text);
std::string format_day_text(const DayPlan &plan);

// Runs of set quarter-hours, in order; a run reaching midnight ends at 86400.
std::vector<PlanInterval> build_intervals(const DayPlan &plan);

// The first interval holding t, or nothing.
std::optional<std::size_t> find_interval(const std::vector<PlanInterval> &intervals, int t);

// ---- the recordplan table ----------------------------------------------------------------
// The camera's seven days, or nothing when it has no row.
std::optional<WeekPlan> read_week_plan(store::CPData &data, std::string_view mac);
// A camera's week for the page: its row, or a new row with seven empty days.
WeekPlan load_plan_page(store::CPData &data, std::string_view mac);
bool save_plan(store::CPData &data, std::string_view mac, const WeekPlan &week);
// The text of one day (0 Sunday) of the camera's first row, or nothing without a row.
std::optional<std::string> read_day_text(store::CPData &data, std::string_view mac, int day);

}  // namespace camvoro::recording
