#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analyses/app_names.h"
#include "analyses/battery_sessions.h"
#include "analyses/causality.h"
#include "analyses/change_points.h"
#include "analyses/forecast_math.h"

namespace vorn {
namespace {

std::vector<TimePoint> series(std::initializer_list<double> values) {
    std::vector<TimePoint> out;
    std::uint64_t t = 0;
    for (double v : values) out.push_back({t++, v});
    return out;
}

TEST(ForecastMath, ThinPointsMergesOnlyTheLastChunkOf401) {
    std::vector<TimePoint> pts;
    for (std::uint64_t i = 0; i <= 400; ++i) pts.push_back({i * 10, static_cast<double>(i)});
    const auto thin = thin_points(pts, 400);
    ASSERT_EQ(thin.size(), 400u);
    EXPECT_EQ(thin[398].value, 398.0);
    EXPECT_EQ(thin[399].first_time, 3990u);
    EXPECT_EQ(thin[399].mid_time, 4000u);  // the later of the two middle points
    EXPECT_EQ(thin[399].value, 399.5);
    pts.pop_back();
    EXPECT_EQ(thin_points(pts, 400).size(), 400u);
    EXPECT_EQ(thin_points(pts, 400)[399].value, 399.0);
}

TEST(ForecastMath, SenIntervalIndices) {
    EXPECT_EQ(sen_interval_indices(3, 3), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
    EXPECT_EQ(sen_interval_indices(10, 45), (std::pair<std::uint64_t, std::uint64_t>{10, 34}));
    EXPECT_EQ(sen_interval_indices(48, 1128), (std::pair<std::uint64_t, std::uint64_t>{452, 675}));
}

TEST(ForecastMath, TheilSenWithInterval) {
    const auto fit = theil_sen_with_interval({{0, 0}, {1, 1}, {2, 4}});  // slopes 1, 2, 3
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->slope, 2.0);
    EXPECT_EQ(fit->slope_low, 1.0);
    EXPECT_EQ(fit->slope_high, 3.0);
    EXPECT_EQ(fit->intercept, 0.0);  // median of 0, -1, 0
    EXPECT_EQ(fit->points, 3u);
    EXPECT_FALSE(theil_sen_with_interval({{1, 0}, {1, 1}, {1, 4}}));
    EXPECT_FALSE(theil_sen_with_interval({{0, 0}, {1, 1}}));
}

TEST(ForecastMath, FreeSpaceJumps) {
    // Seven points never give a jump; eight can.
    EXPECT_TRUE(detect_free_space_jumps(thin_points(series({0, 0, 0, 0, 0, 0, 100}), 400), 100).empty());
    auto jumps = detect_free_space_jumps(thin_points(series({0, 0, 0, 0, 0, 0, 0, 100}), 400), 100);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].index, 7u);
    EXPECT_EQ(jumps[0].delta_bytes, 100.0);
    // A step equal to the threshold (1 % of 1000 = 10) is not a jump.
    EXPECT_TRUE(detect_free_space_jumps(thin_points(series({0, 0, 0, 0, 0, 0, 0, 10}), 400), 1000).empty());
    // A total of 0 leaves the robust part alone: with no spread any change is a jump.
    EXPECT_EQ(detect_free_space_jumps(thin_points(series({5, 5, 5, 5, 4, 4, 4, 4}), 400), 0).size(), 1u);
}

std::vector<double> plateaus(std::initializer_list<std::pair<int, double>> parts) {
    std::vector<double> v;
    for (auto [n, level] : parts) v.insert(v.end(), n, level);
    return v;
}

TEST(ChangePoints, Table) {
    EXPECT_TRUE(find_change_points(plateaus({{15, 0}, {14, 100}}), 1.0, 10.0).empty());  // 29 points
    EXPECT_TRUE(find_change_points(plateaus({{200, 20}}), 1.0, 10.0).empty());

    auto one = find_change_points(plateaus({{100, 20}, {100, 60}}), 1.0, 10.0);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].index, 100u);
    EXPECT_EQ(one[0].before, 20.0);
    EXPECT_EQ(one[0].after, 60.0);

    EXPECT_TRUE(find_change_points(plateaus({{100, 20}, {100, 28}}), 1.0, 10.0).empty());
    EXPECT_EQ(find_change_points(plateaus({{100, 20}, {100, 28}}), 0.5, 5.0).size(), 1u);

    auto three = find_change_points(plateaus({{100, 20}, {100, 40}, {100, 60}, {100, 80}}), 1.0, 10.0);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].index, 100u);
    EXPECT_EQ(three[0].before, 20.0);
    EXPECT_EQ(three[0].after, 40.0);
    EXPECT_EQ(three[1].index, 200u);
    EXPECT_EQ(three[1].before, 30.0);
    EXPECT_EQ(three[1].after, 70.0);
    EXPECT_DOUBLE_EQ(three[1].t_stat, 400.0);
    EXPECT_EQ(three[2].index, 300u);
    EXPECT_NEAR(three[0].t_stat, 141.42, 0.01);

    // Eight changes: at most seven found over three levels, the strongest four kept.
    std::vector<double> many;
    for (int k = 0; k < 9; ++k) many.insert(many.end(), 100, 20.0 + 15.0 * k);
    EXPECT_EQ(find_change_points(many, 1.0, 10.0).size(), 4u);
}

// A series long enough that the sides of its splits, and the processor's and memory's series, are worked on
// side by side: the same splits as the short one, in the same order.
TEST(ChangePoints, LongSeriesAreSplitSideBySide) {
    const auto levels = plateaus({{60'000, 20}, {60'000, 40}, {60'000, 60}, {60'000, 80}});
    const auto found = find_change_points(levels, 1.0, 10.0);
    ASSERT_EQ(found.size(), 3u);
    const struct { std::size_t index; double before, after; } want[] = {
        {60'000, 20, 40}, {120'000, 30, 70}, {180'000, 60, 80}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i].index, want[i].index);
        EXPECT_EQ(found[i].before, want[i].before);
        EXPECT_EQ(found[i].after, want[i].after);
    }

    std::vector<SeriesPoint> cpu, memory;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        cpu.push_back({static_cast<std::int64_t>(i), levels[i]});
        memory.push_back({static_cast<std::int64_t>(i), 100.0 - levels[i]});
    }
    SeriesChangePoints beside(cpu, memory);
    std::vector<double> falling;
    for (const SeriesPoint& p : memory) falling.push_back(p.value);
    const auto alone = find_change_points(falling, 0.5, 5.0);
    ASSERT_EQ(beside.memory().size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(beside.memory()[i].index, alone[i].index);
        EXPECT_EQ(beside.memory()[i].t_stat, alone[i].t_stat);
    }
    ASSERT_EQ(beside.cpu().size(), 3u);
    EXPECT_EQ(beside.cpu()[1].index, 120'000u);
}

// A long segment's scan is cut into pieces searched side by side: a cut on a piece's first position is found,
// and of two equally strong cuts in different pieces the earlier wins, as in one pass.
TEST(ChangePoints, LongScansFindTheCutThatOnePassFinds) {
    // 240,000 values: cuts are looked for in [360, 239,640]; the second piece starts at 60,180.
    const auto at_piece_start = find_change_points(plateaus({{60'180, 20}, {179'820, 60}}), 1.0, 10.0);
    ASSERT_EQ(at_piece_start.size(), 1u);
    EXPECT_EQ(at_piece_start[0].index, 60'180u);

    // Symmetric: the cuts at 80,000 and 160,000 are exactly as strong. The earlier is the first split (its right
    // side half tens, half zeros), the later is found inside it.
    const auto tie = find_change_points(plateaus({{80'000, 0}, {80'000, 10}, {80'000, 0}}), 1.0, 1.0);
    ASSERT_EQ(tie.size(), 2u);
    EXPECT_EQ(tie[0].index, 80'000u);
    EXPECT_EQ(tie[0].before, 0.0);
    EXPECT_EQ(tie[0].after, 5.0);
    EXPECT_EQ(tie[1].index, 160'000u);
    EXPECT_EQ(tie[1].before, 10.0);
    EXPECT_EQ(tie[1].after, 0.0);
}

TEST(ChangePoints, NoiseFromAlternatingValues) {
    std::vector<double> v;
    for (int i = 0; i < 60; ++i) v.push_back(i % 2 ? 51.0 : 50.0);
    EXPECT_EQ(absolute_steps(v).size(), 59u);
    EXPECT_TRUE(find_change_points(v, 1.0, 10.0).empty());
}

TEST(AppNames, Normalize) {
    const struct { const char* in; const char* key; } cases[] = {
        {"Chrome.exe", "chrome"}, {"  chrome ", "chrome"}, {"Google Chrome Helper (Renderer)", "google chrome"},
        {"name (a) (b)", "name"}, {"app.exe (32-bit)", "app.exe"}, {"app helper.exe", "app"},
        {"Helper", "helper"}, {".exe", ".exe"}, {"(GPU)", "(gpu)"}, {"odd)", "odd)"},
        {"\xc3\x84PP.EXE", "\xc3\xa4pp"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_app_name(c.in), c.key) << c.in;
}

TEST(AppNames, GroupMergesAndWeights) {
    std::vector<AppMember> rows = {
        {"Google Chrome Helper (GPU)", 5, 10.0, 40.0, 100, 300},
        {"Google Chrome", 10, 20.0, 30.0, 200, 250},
        {"Google Chrome Helper (Renderer)", 0, 0.0, NAN, 0, 0},
        {"zed", 4, 25.0, 25.0, 10, 10},
        {"abc", 4, 25.0, 25.0, 10, 10},
        {"Chrome.exe", 3, 1.0, 1.0, 1, 1},
        {"chrome", 2, 1.0, 1.0, 1, 1},
    };
    auto apps = group_app_members(rows);
    ASSERT_EQ(apps.size(), 4u);
    EXPECT_EQ(apps[0].name, "Google Chrome");
    EXPECT_EQ(apps[0].merged_from.size(), 3u);
    EXPECT_EQ(apps[0].samples_seen, 10u);
    EXPECT_EQ(apps[0].avg_cpu, 25.0);  // (10 × 20 + 5 × 10) / 10
    EXPECT_EQ(apps[0].peak_cpu, 40.0);
    EXPECT_EQ(apps[0].avg_memory, 250.0);
    EXPECT_EQ(apps[0].peak_memory, 300u);
    EXPECT_EQ(apps[1].name, "abc");  // equal averages by name
    EXPECT_EQ(apps[2].name, "zed");
    EXPECT_EQ(apps[3].name, "chrome");
    EXPECT_EQ(apps[3].merged_from, (std::vector<std::string>{"chrome", "Chrome.exe"}));
}

std::vector<BatteryChargeReading> falling(std::uint64_t start_ms, int n, std::uint64_t step_ms, double pct, double per_step,
                                    int state = 1) {
    std::vector<BatteryChargeReading> out;
    for (int i = 0; i < n; ++i) out.push_back({start_ms + i * step_ms, pct - per_step * i, state});
    return out;
}

template <class... V>
std::vector<BatteryChargeReading> join(V... parts) {
    std::vector<BatteryChargeReading> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

TEST(BatterySessions, GapLimit) {
    EXPECT_EQ(session_gap_limit({}), 600'000u);
    std::vector<BatteryChargeReading> r = {{0, 50, 1}, {60'000, 50, 1}, {120'000, 50, 1}, {240'000, 50, 1}, {360'000, 50, 1}};
    EXPECT_EQ(session_gap_limit(r), 600'000u);  // median 120 s, the upper middle value; 5 × 120 s < 10 min
    EXPECT_EQ(session_gap_limit(falling(0, 20, 300'000, 90, 0.1)), 1'500'000u);
    // A 25-minute hole does not cut at 5-minute readings, a 26-minute one does.
    auto hole = [](std::uint64_t gap) {
        return join(falling(0, 10, 300'000, 90, 0.5), falling(2'700'000 + gap, 10, 300'000, 85, 0.5));
    };
    EXPECT_EQ(split_discharge_sessions(hole(1'500'000)).gap_cuts, 0u);
    EXPECT_EQ(split_discharge_sessions(hole(1'560'000)).gap_cuts, 1u);
}

TEST(BatterySessions, SplitAndUsable) {
    // One discharging reading between charging ones: no session, no count.
    auto lone = join(falling(0, 3, 60'000, 50, 0, 2), falling(180'000, 1, 60'000, 50, 0), falling(240'000, 3, 60'000, 50, 0, 2));
    EXPECT_TRUE(split_discharge_sessions(lone).sessions.empty());
    // Four readings over two hours and ten over 19 minutes are too short; five over exactly 20 minutes is usable.
    EXPECT_FALSE(split_discharge_sessions(falling(0, 4, 2'400'000, 90, 5)).sessions.at(0).usable);
    EXPECT_FALSE(split_discharge_sessions(falling(0, 10, 19 * 60'000 / 9, 90, 1)).sessions.at(0).usable);
    auto twenty = split_discharge_sessions(falling(0, 5, 300'000, 90, 1)).sessions.at(0);
    ASSERT_TRUE(twenty.usable);
    EXPECT_DOUBLE_EQ(*twenty.pct_per_hour, 12.0);
    EXPECT_NEAR(twenty.standard_error, 0.41 * 3, 1e-12);  // the whole-percent floor
    EXPECT_NEAR(twenty.ci95_high - *twenty.pct_per_hour, 1.23 * 1.959964, 1e-9);
    // A rise of exactly 2 points does not cut, 2.5 does.
    auto rise = [](double to) {
        return std::vector<BatteryChargeReading>{{0, 50, 1}, {60'000, to, 1}, {120'000, to - 1, 1}};
    };
    EXPECT_EQ(split_discharge_sessions(rise(52)).rise_cuts, 0u);
    auto cut = split_discharge_sessions(rise(52.5));
    EXPECT_EQ(cut.rise_cuts, 1u);
    EXPECT_EQ(cut.sessions.back().start_pct, 52.5);
    // A rising charge gives rate 0 with the interval from 0.
    auto up = split_discharge_sessions(falling(0, 10, 300'000, 40, -0.5)).sessions.at(0);
    EXPECT_EQ(*up.pct_per_hour, 0.0);
    EXPECT_EQ(up.ci95_low, 0.0);
}

TEST(BatterySessions, StudentTable) {
    EXPECT_EQ(student_t_95(1), 12.706);
    EXPECT_EQ(student_t_95(30), 2.042);
    EXPECT_EQ(student_t_95(31), 2.0);
    EXPECT_EQ(student_t_95(60), 2.0);
    EXPECT_EQ(student_t_95(61), 1.959964);
}

TEST(BatterySessions, PoolingAndLimitations) {
    auto stats = discharge_stats({});
    EXPECT_FALSE(stats.pooled);
    EXPECT_EQ(session_limitations(stats).size(), 4u);
    EXPECT_NE(session_limitations(stats)[3].find("recorded on this PC"), std::string::npos);

    auto one = discharge_stats(falling(0, 13, 300'000, 90, 1));
    ASSERT_TRUE(one.pooled);
    EXPECT_EQ(one.pooled->mean, *one.sessions[0].pct_per_hour);
    EXPECT_EQ(one.pooled->ci95_low, one.sessions[0].ci95_low);
    EXPECT_EQ(session_limitations(one).back().rfind("Only one usable session", 0), 0u);

    // Two sessions of 1 h at 12 %/h and 2 h at 6 %/h: weights 1/3 and 2/3, t = 12.706.
    auto two = discharge_stats(join(falling(0, 13, 300'000, 90, 1), falling(3'700'000, 1, 1, 80, 0, 2),
                                    falling(4'000'000, 25, 300'000, 80, 0.5)));
    ASSERT_TRUE(two.pooled);
    EXPECT_EQ(two.pooled->sessions, 2u);
    EXPECT_NEAR(two.pooled->mean, 8.0, 1e-9);
    EXPECT_NEAR(two.pooled->hours, 3.0, 1e-12);
    const auto& a = two.sessions[0];
    const auto& b = two.sessions[1];
    const double v = a.standard_error * a.standard_error / 9 + b.standard_error * b.standard_error * 4 / 9 +
                     2.0 * (16.0 / 9 + 4.0 * 4 / 9);
    EXPECT_NEAR(two.pooled->ci95_high, 8.0 + 12.706 * std::sqrt(v), 1e-9);
    EXPECT_EQ(two.pooled->ci95_low, 0.0);

    auto mixed = discharge_stats(join(falling(0, 3, 60'000, 90, 1), falling(200'000, 1, 1, 80, 0, 2),
                                      falling(300'000, 4, 60'000, 50, 0), falling(540'000, 4, 60'000, 90, 1)));
    auto lim = session_limitations(mixed);
    EXPECT_NE(std::find(lim.begin(), lim.end(), "3 discharging runs were too short to give a rate and were not used."),
              lim.end());
    EXPECT_NE(std::find(lim.begin(), lim.end(),
                        "1 session was cut because the charge rose while reported as discharging."),
              lim.end());
}

}  // namespace
}  // namespace vorn
