#include <gtest/gtest.h>

#include "history/compare.h"
#include "history/history_api.h"
#include "history_fixture.h"

namespace {

using vorn::SampleDisk;
using vorn::SampleProcess;
using vorn::test::HistoryFixture;

constexpr std::int64_t kMin = 60'000;
constexpr std::uint64_t kBefore = 1'000'000;
constexpr std::uint64_t kAfter = 100'000'000;
constexpr std::uint64_t kLen = 30 * kMin;

// `n_before` samples of processor `before_cpu` from kBefore and `n_after` of `after_cpu` from kAfter.
void fill(HistoryFixture& h, int n_before, double before_cpu, int n_after, double after_cpu) {
    for (int k = 0; k < n_before; ++k) h.add(static_cast<std::int64_t>(kBefore) + k * kMin, before_cpu, 50.0);
    for (int k = 0; k < n_after; ++k) h.add(static_cast<std::int64_t>(kAfter) + k * kMin, after_cpu, 50.0);
}

vorn::WindowComparison compare(HistoryFixture& h) {
    auto c = vorn::compare_window_shifts(h.db(), kBefore, kBefore + kLen, kAfter, kAfter + kLen,
                                         vorn::compare_config());
    EXPECT_TRUE(c.has_value());
    return c ? *c : vorn::WindowComparison{};
}

TEST(Compare, MetricThresholds) {
    struct Case {
        int n_before;
        double before;
        double after;
        bool row;
        bool finding;
    } cases[] = {
        {19, 20.0, 50.0, false, false},  // too few in the earlier window
        {20, 20.0, 50.0, true, true},    // flat baseline: z = 30 × 0.6745
        {20, 20.0, 34.0, true, false},   // 14 points is below the 15-point minimum
        {20, 20.0, 35.0, true, true},    // exactly 15 points
        {20, 50.0, 20.0, true, false},   // a fall never counts
    };
    for (const auto& c : cases) {
        HistoryFixture h;
        fill(h, c.n_before, c.before, 20, c.after);
        auto cmp = compare(h);
        auto findings = vorn::shift_findings(cmp, vorn::compare_config());
        const bool cpu_row = !cmp.shifts.empty() && cmp.shifts[0].metric == "cpu";
        EXPECT_EQ(cpu_row, c.row) << c.n_before << " " << c.before << "->" << c.after;
        const bool cpu_finding = !findings.empty() && findings[0].id == "changed.cpu";
        EXPECT_EQ(cpu_finding, c.finding) << c.n_before << " " << c.before << "->" << c.after;
        if (c.row) {
            ASSERT_EQ(cmp.shifts.size(), 2u);  // memory is compared too, flat at 50 %
            EXPECT_EQ(cmp.shifts[1].metric, "memory");
            EXPECT_EQ(cmp.shifts[1].delta, 0.0);
        }
    }
}

TEST(Compare, ProcessorFindingTexts) {
    HistoryFixture h;
    fill(h, 20, 20.0, 20, 50.0);
    auto cmp = compare(h);
    ASSERT_FALSE(cmp.shifts.empty());
    EXPECT_NEAR(cmp.shifts[0].robust_z, 20.235, 1e-9);
    EXPECT_EQ(vorn::metric_shift_json(cmp.shifts[0]).dump(),
              R"j({"after_median":50.0,"after_samples":20,"before_median":20.0,"before_samples":20,"delta":30.0,)j"
              R"j("metric":"cpu","robust_z":20.235})j");
    auto findings = vorn::shift_findings(cmp, vorn::compare_config());
    ASSERT_EQ(findings.size(), 1u);
    nlohmann::json f = findings[0];
    EXPECT_EQ(f.dump(),
              R"j({"evidence":[)j"
              R"j({"label":"Rule","value":"window comparison: robust z-score of the later median against the earlier distribution"},)j"
              R"j({"label":"Earlier median","value":"20.0% (20 samples)"},)j"
              R"j({"label":"Later median","value":"50.0% (20 samples)"},)j"
              R"j({"label":"Robust z-score","value":"20.2 (flagged at >= 3.5)"},)j"
              R"j({"label":"Minimum change required","value":"15 points"},)j"
              R"j({"label":"Limitation","value":"A difference between two periods is an association with the period, not proof of what changed or why."}],)j"
              R"j("id":"changed.cpu","next_steps":["Compare the applications listed below for the same periods."],)j"
              R"j("read_only":true,"severity":"warning",)j"
              R"j("summary":"Median CPU use rose from 20% to 50% (+30 points) between the two periods.",)j"
              R"j("title":"CPU use is higher than in the earlier period"})j");
}

TEST(Compare, VolumesAndApplications) {
    HistoryFixture h;
    const std::vector<SampleProcess> hog_before = {{"hog", 5.0, 100'000'000}};
    const std::vector<SampleProcess> later_procs = {
        {"hog", 5.0, 624'288'000}, {"newapp", 12.0, 1'000}, {"rare", 50.0, 1'000}};
    for (int k = 0; k < 20; ++k) {
        std::vector<SampleDisk> disks = {{"C:", 100'000, 50'000}, {"D:", 100'000, 10'000}};
        h.add(static_cast<std::int64_t>(kBefore) + k * kMin, 20.0, 50.0, disks, k < 6 ? hog_before : std::vector<SampleProcess>{});
    }
    for (int k = 0; k < 20; ++k) {
        std::vector<SampleDisk> disks = {{"C:", 100'000, 47'000}, {"D:", 100'000, 20'000}, {"E:", 100'000, 1}};
        std::vector<SampleProcess> procs;
        if (k < 6) procs.push_back(later_procs[0]);
        if (k < 5) procs.push_back(later_procs[1]);
        if (k < 4) procs.push_back(later_procs[2]);
        h.add(static_cast<std::int64_t>(kAfter) + k * kMin, 20.0, 50.0, disks, procs);
    }
    auto cmp = compare(h);
    ASSERT_EQ(cmp.disks.size(), 2u);  // E: has no sample in the earlier window
    auto findings = vorn::shift_findings(cmp, vorn::compare_config());
    std::vector<std::string> ids;
    for (const auto& f : findings) ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"changed.app.hog", "changed.app.newapp", "changed.disk.C:"}));

    const auto& hog = findings[0];
    EXPECT_EQ(hog.summary, "hog averaged 5% CPU and 595.4 MB memory in the later period; earlier it was 5% CPU, "
                           "95.4 MB memory over 6 snapshots.");
    ASSERT_EQ(hog.evidence.size(), 4u);
    EXPECT_EQ(hog.evidence[2].value,
              "application mean CPU rose >= 10 points or mean memory rose >= 500.0 MB between periods, seen in >= 5 "
              "snapshots");
    EXPECT_EQ(hog.evidence[3].value, "Only top consumers are recorded, so \"not a top consumer\" is not \"zero\"; "
                                     "being busier in the later period is an association, not proof of cause.");
    const auto& fresh = findings[1];
    EXPECT_EQ(fresh.evidence[1].label, "Earlier period");
    EXPECT_EQ(fresh.evidence[1].value, "not a top consumer");
    EXPECT_EQ(fresh.evidence[0].value, "12.0% of one core, 1000 B memory, seen in 5 snapshots");
    EXPECT_EQ(fresh.title, "newapp uses more resources than before");

    nlohmann::json disk = findings[2];
    EXPECT_EQ(disk.dump(),
              R"j({"evidence":[{"label":"Free space, earlier","value":"48.8 KB"},)j"
              R"j({"label":"Free space, later","value":"45.9 KB"},)j"
              R"j({"label":"Rule","value":"free space at the last sample of the later period compared with the last sample of the earlier period"},)j"
              R"j({"label":"Minimum drop required","value":"3% of capacity"},)j"
              R"j({"label":"Limitation","value":"Shows how much free space changed, not which files or programs used it."}],)j"
              R"j("id":"changed.disk.C:",)j"
              R"j("next_steps":["Run the Storage map on this volume twice and compare to see which folders grew."],)j"
              R"j("read_only":true,"severity":"info",)j"
              R"j("summary":"C: lost 2.9 KB of free space (3.0% of its capacity).",)j"
              R"j("title":"Free space shrank between the two periods"})j");

    EXPECT_TRUE(vorn::is_behaviour_change(findings[0]));
    EXPECT_FALSE(vorn::is_behaviour_change(findings[2]));
    vorn::Finding cpu;
    cpu.id = "changed.cpu";
    EXPECT_TRUE(vorn::is_behaviour_change(cpu));
    cpu.id = "changed.cpux";
    EXPECT_FALSE(vorn::is_behaviour_change(cpu));
}

}  // namespace
