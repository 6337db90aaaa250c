/*
 * Checks the statistics helpers and the baseline shift rule that flags unusually high processor or
 * memory use. The first half feeds small hand-computed inputs to the median, spread, z-score and
 * line fit. The second half generates a flat series whose last samples can be raised, runs
 * baseline_shift_finding on it, and inspects the findings and coverage rows it appends. Expected
 * texts are compared whole, so a change of wording or number format in the rule fails here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "history/history_api.h"
#include "history/stats.h"

namespace {

using vorn::XYPoint;

TEST(Stats, MedianAndSpread) {
    EXPECT_FALSE(vorn::median(std::vector<double>{}).has_value());
    EXPECT_EQ(*vorn::median(std::vector<double>{7}), 7.0);
    EXPECT_EQ(*vorn::median(std::vector<double>{3, 1, 2}), 2.0);
    // An even count averages the two middle values: (2 + 3) / 2 = 2.5.
    EXPECT_EQ(*vorn::median(std::vector<double>{4, 1, 3, 2}), 2.5);
    std::vector<double> v25;
    for (int k = 25; k >= 1; --k) v25.push_back(k * 10.0);
    EXPECT_EQ(*vorn::median(v25), 130.0);  // the 13th smallest
    EXPECT_EQ(v25.front(), 250.0);         // input untouched

    // The distances from the centre 3 are 2, 1, 0, 1 and 97; their median is 1, so the outlier 100
    // has no weight.
    EXPECT_EQ(*vorn::median_abs_deviation(std::vector<double>{1, 2, 3, 4, 100}, 3), 1.0);
    EXPECT_FALSE(vorn::median_abs_deviation(std::vector<double>{}, 0).has_value());
    // A flat baseline has no spread, so the floor decides the divisor.
    EXPECT_DOUBLE_EQ(vorn::robust_z(30.0, 0.0, 1.0), 30.0 * 0.6745);
    EXPECT_NEAR(vorn::robust_z(30.0, 0.0, 1.0), 20.2, 0.05);
}

TEST(Stats, TheilSen) {
    // Points that share one x give no pair with a defined slope, so there is no fit.
    EXPECT_FALSE(vorn::theil_sen_fit(std::vector<XYPoint>{{1, 1}, {1, 5}, {1, 9}}, 200).has_value());
    EXPECT_FALSE(vorn::theil_sen_fit(std::vector<XYPoint>{}, 200).has_value());
    auto two = vorn::theil_sen_fit(std::vector<XYPoint>{{0, 1}, {2, 5}}, 200);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->slope, 2.0);
    EXPECT_EQ(two->intercept, 1.0);

    // A wild reading does not move the line.
    auto robust = vorn::theil_sen_fit(std::vector<XYPoint>{{0, 0}, {1, 1}, {2, 2}, {3, 300}, {4, 4}}, 200);
    EXPECT_EQ(robust->slope, 1.0);
    EXPECT_EQ(robust->intercept, 0.0);

    // 201 points thinned to 200 drop only position 199: y is 0 everywhere except there, so a kept 199
    // would tilt the line.
    std::vector<XYPoint> pts;
    for (int k = 0; k <= 200; ++k) pts.push_back({static_cast<double>(k), k == 199 ? 1e9 : 0.0});
    auto thinned = vorn::theil_sen_fit(pts, 200);
    EXPECT_EQ(thinned->slope, 0.0);
    EXPECT_EQ(thinned->intercept, 0.0);
    auto all = vorn::theil_sen_fit(std::span(pts).first(150), 200);
    EXPECT_EQ(all->slope, 0.0);
    // 150 points and a cap of 200 keep them all; a cap of 2 keeps the ends only.
    std::vector<XYPoint> line;
    for (int k = 0; k < 150; ++k) line.push_back({static_cast<double>(k), k == 75 ? 1000.0 : 2.0 * k});
    // The ends are (0, 0) and (149, 298), and 298 / 149 = 2; the spike at 75 is thinned away.
    EXPECT_EQ(vorn::theil_sen_fit(line, 2)->slope, 2.0);
}

}  // namespace

namespace {

using vorn::Coverage;
using vorn::Finding;
using vorn::SeriesPoint;

constexpr std::int64_t kDay = 86'400'000;

// `n` points spread evenly over `days`, all at `usual` except the last five at `recent`.
std::vector<SeriesPoint> series(int n, double days, double usual, std::vector<double> recent = {}) {
    std::vector<SeriesPoint> out;
    // n points have n - 1 steps between them, so the first lands on 0 and the last on the full
    // span. A single point takes step 0 instead of dividing by zero.
    const double step = n > 1 ? days * kDay / (n - 1) : 0;
    // Each time is rounded from k * step rather than summed up, so rounding errors do not
    // accumulate.
    for (int k = 0; k < n; ++k) out.push_back({std::llround(k * step), usual});
    // Overwrites the tail in place. `recent` must not be longer than n, or the unsigned index
    // wraps and writes out of bounds.
    for (std::size_t k = 0; k < recent.size(); ++k) out[out.size() - recent.size() + k].value = recent[k];
    return out;
}

struct Judged {
    std::vector<Finding> findings;
    std::vector<Coverage> coverage;
};

// The rule appends to the vectors it is given; starting from empty ones makes the sizes count this
// call alone.
Judged judge(const char* metric, const std::vector<SeriesPoint>& points, double min_change) {
    Judged j;
    vorn::baseline_shift_finding(metric, points, min_change, vorn::findings_config(), j.findings, j.coverage);
    return j;
}

TEST(BaselineShift, CoverageNeeds) {
    // An empty series gives no coverage row at all, unlike a short one, which gets a row saying
    // what is needed.
    EXPECT_TRUE(judge("cpu", {}, 20.0).coverage.empty());

    auto few = judge("cpu", series(12, 0.4, 30.0), 20.0);
    ASSERT_EQ(few.coverage.size(), 1u);
    EXPECT_FALSE(few.coverage[0].assessable);
    EXPECT_EQ(few.coverage[0].needs,
              "needs at least 50 samples over 2 days to learn this device's normal (have 12 over 0.4 days)");
    EXPECT_TRUE(few.findings.empty());

    // Ten days are enough but 49 samples are one short, so even a jump from 30 to 90 is not
    // reported. The 60 samples below fail the other way, on 1.5 days.
    auto short_count = judge("memory", series(49, 10.0, 30.0, {90, 90, 90, 90, 90}), 10.0);
    EXPECT_FALSE(short_count.coverage[0].assessable);
    EXPECT_TRUE(short_count.coverage[0].needs.ends_with("(have 49 over 10.0 days)"));
    EXPECT_TRUE(short_count.findings.empty());
    EXPECT_FALSE(judge("cpu", series(60, 1.5, 30.0), 20.0).coverage[0].assessable);

    auto fine = judge("memory", series(60, 3.0, 30.0), 10.0);
    nlohmann::json row = fine.coverage[0];
    EXPECT_EQ(row.dump(), R"({"assessable":true,"needs":"","points":60,"span_days":3.0,"subject":"memory"})");
}

TEST(BaselineShift, FindsOnlyConsistentRises) {
    // Each row replaces the last five of 60 samples at 30, with a minimum change of 20. In the
    // third row the median rises by only 19.9. In the fourth the median is 91, so the difference
    // is 61 and a sample must reach 60.5; 40 does not, and one such sample is enough to drop the
    // finding.
    struct Case {
        std::vector<double> recent;
        bool finding;
    } cases[] = {
        {{50, 50, 50, 50, 50}, true},    // exactly 20 points over a flat 30: z = 0.6745 × 20
        {{49.9, 50, 50, 50, 50}, true},  // the median decides the difference
        {{49.9, 49.9, 49.9, 49.9, 49.9}, false},
        {{90, 91, 92, 93, 40}, false},   // 40 lies less than half the difference from usual
        {{10, 10, 10, 10, 10}, false},   // a fall is never reported
    };
    for (const auto& c : cases) {
        auto j = judge("cpu", series(60, 3.0, 30.0, c.recent), 20.0);
        EXPECT_EQ(j.findings.size(), c.finding ? 1u : 0u) << c.recent[0] << " " << c.recent[4];
    }
}

TEST(BaselineShift, FindingTexts) {
    // The recent median is 80, 50 above usual, and with no spread the score is 50 × 0.6745 = 33.7.
    // The baseline counts 55 samples because the last five are left out, while its 3.0 days span
    // the whole series.
    auto j = judge("cpu", series(60, 3.0, 30.0, {80, 82, 81, 79, 80}), 20.0);
    ASSERT_EQ(j.findings.size(), 1u);
    nlohmann::json f = j.findings[0];
    EXPECT_EQ(f.dump(),
              R"j({"evidence":[)j"
              R"j({"label":"Rule","value":"cpu_baseline: robust z-score (median/MAD) of recent samples against earlier history"},)j"
              R"j({"label":"Usual (median of earlier samples)","value":"30.0%"},)j"
              R"j({"label":"Typical spread (MAD)","value":"0.0 points"},)j"
              R"j({"label":"Recent (median of last samples)","value":"80.0%"},)j"
              R"j({"label":"Robust z-score","value":"33.7 (flagged at >= 3.5)"},)j"
              R"j({"label":"Minimum change required","value":"20 points (observed +50.0)"},)j"
              R"j({"label":"Baseline size","value":"55 samples over 3.0 days"},)j"
              R"j({"label":"Limitation","value":"Shows that recent use differs from this device's earlier pattern. It does not identify a cause; a legitimate new workload looks identical."}],)j"
              R"j("id":"trend.cpu_baseline","next_steps":["Open the process list to see what is using the resources now.",)j"
              R"j("A one-off busy period is normal; this appears only when the last samples are all elevated."],)j"
              R"j("read_only":true,"severity":"warning",)j"
              R"j("summary":"The last 5 samples average 80% against a usual 30% on this device (+50 points).",)j"
              R"j("title":"CPU use is well above this device's normal"})j");
    auto m = judge("memory", series(60, 3.0, 30.0, {80, 82, 81, 79, 80}), 10.0);
    ASSERT_EQ(m.findings.size(), 1u);
    EXPECT_EQ(m.findings[0].id, "trend.memory_baseline");
    EXPECT_EQ(m.findings[0].title, "Memory use is well above this device's normal");
}

}  // namespace
