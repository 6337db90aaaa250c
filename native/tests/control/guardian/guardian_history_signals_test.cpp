// The three signals judged from the history database, on databases written through the store's own write path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "control/guardian/signals.h"
#include "history_fixture.h"

namespace vorn::guardian {
namespace {

using nlohmann::json;
using vorn::test::HistoryFixture;

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kGB = 1'000'000'000;

Thresholds defaults_of(const char* signal) { return effective_thresholds(*find_signal(signal), SignalPolicy{}); }

// One sample every 12 hours for `days` days up to `end`, each volume losing (or, when negative, gaining) its
// bytes per day.
struct Volume {
    std::string mount;
    std::int64_t free_now;
    std::int64_t lost_per_day;
};
void record_volumes(HistoryFixture& h, const std::vector<Volume>& volumes, int days, std::int64_t end = kNow) {
    for (int i = 2 * days; i >= 0; --i) {
        std::vector<SampleDisk> disks;
        for (const auto& v : volumes)
            disks.push_back({v.mount, 500 * kGB, std::max<std::int64_t>(0, v.free_now + v.lost_per_day * i / 2)});
        h.add(end - i * kDay / 2, 5.0, 10.0, disks);
    }
}

TEST(GuardianStorageSignal, ReportsTheVolumeNearestToFull) {
    struct Case {
        const char* name;
        std::vector<Volume> volumes;
        const char* status;
        const char* mount;
        json days_to_full;
        const char* severity;
    } cases[] = {
        {"two declining", {{"/a", 100 * kGB, 10 * kGB}, {"/b", 50 * kGB, 10 * kGB}}, "triggered", "/b", 5.0, "high"},
        {"equal days: first name", {{"/b", 100 * kGB, 10 * kGB}, {"/a", 100 * kGB, 10 * kGB}}, "triggered", "/a", 10.0,
         "medium"},
        {"all growing", {{"/b", 100 * kGB, -10 * kGB}, {"/a", 100 * kGB, -5 * kGB}}, "ok", "/a", nullptr, "none"},
        {"declining slowly", {{"/a", 400 * kGB, 10 * kGB}}, "ok", "/a", 40.0, "none"},
        {"nothing left", {{"/a", 0, 10 * kGB}}, "triggered", "/a", 0.0, "high"},
    };
    for (const auto& c : cases) {
        HistoryFixture h;
        record_volumes(h, c.volumes, 10);
        SignalResult r = eval_storage_growth(&h.db(), kNow, defaults_of("storage_growth"));
        EXPECT_EQ(r.status, c.status) << c.name << r.evidence.dump();
        EXPECT_EQ(r.evidence["mount"], c.mount) << c.name;
        EXPECT_EQ(r.evidence["daysToFull"], c.days_to_full) << c.name;
        EXPECT_EQ(r.severity, c.severity) << c.name;
    }
}

TEST(GuardianStorageSignal, EvidenceOfADecliningVolume) {
    HistoryFixture h;
    record_volumes(h, {{"/data", 100 * kGB, 10 * kGB}}, 10);
    SignalResult r = eval_storage_growth(&h.db(), kNow, defaults_of("storage_growth"));
    EXPECT_EQ(r.status, "triggered");
    EXPECT_EQ(r.confidence, "high");
    EXPECT_EQ(r.since, static_cast<std::uint64_t>(kNow - 10 * kDay));
    EXPECT_EQ(r.evidence, (json{{"coverageDays", 10.0}, {"daysToFull", 10.0}, {"fractionDeclining", 1.0},
                                {"freeBytesNow", 100 * kGB}, {"method", "Theil-Sen slope over bucket medians of free space"},
                                {"mount", "/data"}, {"samples", 21}, {"slopeBytesPerDay", -1e10},
                                {"totalBytes", 500 * kGB}}));
    EXPECT_EQ(signal_result_json(r)["since"], kNow - 10 * kDay);
}

TEST(GuardianStorageSignal, TooLittleHistoryNamesWhatIsMissing) {
    {
        HistoryFixture old_only;  // samples only before the window: 0 samples, and the other volume is reported
        record_volumes(old_only, {{"/old", 100 * kGB, 10 * kGB}}, 5, kNow - 30 * kDay);
        record_volumes(old_only, {{"/new", 100 * kGB, -1 * kGB}}, 10);
        SignalResult r = eval_storage_growth(&old_only.db(), kNow, defaults_of("storage_growth"));
        EXPECT_EQ(r.status, "ok");
        EXPECT_EQ(r.evidence["mount"], "/new");
        Thresholds t = defaults_of("storage_growth");
        SignalResult only_old = eval_storage_growth(&old_only.db(), kNow - 20 * kDay, t);
        EXPECT_EQ(only_old.reason, "/new: 0 samples recorded, 12 needed");
    }
    HistoryFixture short_span;
    for (int i = 0; i < 12; ++i) short_span.add(kNow - i * kHour * 2, 5, 10, {{"/s", 500 * kGB, 100 * kGB}});
    EXPECT_EQ(eval_storage_growth(&short_span.db(), kNow, defaults_of("storage_growth")).reason,
              "/s: history covers 0.9 days, 3 needed");
    HistoryFixture empty;
    EXPECT_EQ(eval_storage_growth(&empty.db(), kNow, defaults_of("storage_growth")).reason, "no disk samples recorded");
    SignalResult none = eval_storage_growth(nullptr, kNow, defaults_of("storage_growth"));
    EXPECT_EQ(none.reason, "no history database available");
    EXPECT_EQ(none.status, "insufficient_data");
}

void record_memory(HistoryFixture& h, const std::vector<double>& percents, std::int64_t step = kHour) {
    const auto n = static_cast<std::int64_t>(percents.size());
    for (std::int64_t i = 0; i < n; ++i) h.add(kNow - (n - 1 - i) * step, 5.0, percents[static_cast<std::size_t>(i)]);
}

TEST(GuardianMemorySignal, CountsSamplesAboveAndTheirEpisodes) {
    HistoryFixture h;
    record_memory(h, {89, 91, 92, 50, 95});
    Thresholds t = defaults_of("memory_pressure_recurring");
    EXPECT_EQ(eval_memory_pressure_recurring(&h.db(), kNow, t).reason, "5 memory samples recorded, 30 needed");
    t["minSamples"] = 5;
    t["minCoverageHours"] = 5;
    EXPECT_EQ(eval_memory_pressure_recurring(&h.db(), kNow, t).reason, "history covers 4.0 hours, 5 needed");
    t["minCoverageHours"] = 1;
    SignalResult r = eval_memory_pressure_recurring(&h.db(), kNow, t);
    EXPECT_EQ(r.status, "triggered");
    EXPECT_EQ(r.severity, "high");
    EXPECT_EQ(r.confidence, "medium");
    EXPECT_EQ(r.since, static_cast<std::uint64_t>(kNow - 3 * kHour));
    EXPECT_EQ(r.evidence["episodes"], 2);
    EXPECT_EQ(r.evidence["fractionAbove"], 0.6);
    EXPECT_EQ(r.evidence["samples"], 5);
    EXPECT_EQ(r.evidence["coverageHours"], 4.0);
    EXPECT_EQ(r.evidence["p95UsedPercent"], 95.0);
    EXPECT_EQ(r.evidence["usedPercentThreshold"], 90.0);
    EXPECT_TRUE(r.targets.empty());

    t["minEpisodes"] = 3;
    SignalResult fewer = eval_memory_pressure_recurring(&h.db(), kNow, t);
    EXPECT_EQ(fewer.status, "ok");
    EXPECT_FALSE(fewer.since.has_value());
    EXPECT_EQ(eval_memory_pressure_recurring(nullptr, kNow, t).reason, "no history database available");
}

TEST(GuardianMemorySignal, NinetyFifthPercentileIndex) {
    struct Case {
        int samples;
        double p95;
    } cases[] = {{30, 29.0}, {40, 38.0}};
    for (const auto& c : cases) {
        std::vector<double> percents;
        // Time order differs from value order: the values are sorted before the index is taken.
        for (int v = c.samples; v >= 1; --v) percents.push_back(v);
        HistoryFixture h;
        record_memory(h, percents);
        SignalResult r = eval_memory_pressure_recurring(&h.db(), kNow, defaults_of("memory_pressure_recurring"));
        EXPECT_EQ(r.evidence["p95UsedPercent"], c.p95) << c.samples;
        EXPECT_EQ(r.status, "ok");
    }
}

// One sample in the middle of each hour window: window i is [now − (i+1) h, now − i h).
void record_hours(HistoryFixture& h, int windows, const std::function<std::vector<SampleProcess>(int)>& at) {
    for (int i = windows - 1; i >= 0; --i) h.add(kNow - i * kHour - kHour / 2, 5.0, 10.0, {}, at(i));
}

Thresholds cpu_thresholds() {
    Thresholds t = defaults_of("bg_cpu_anomaly");
    t["lookbackHours"] = 12;
    return t;
}

TEST(GuardianCpuSignal, FlagsOnlyProcessesFarAboveTheirOwnUsualUse) {
    HistoryFixture h;
    const double inf = std::numeric_limits<double>::infinity();
    record_hours(h, 15, [&](int i) {
        const bool recent = i < 3;
        std::vector<SampleProcess> p;
        p.push_back({"steady", recent ? 40.0 : 2.0, 1});                    // usual 2 %, threshold 5 %
        p.push_back({"medium", recent ? 30.0 : 9.0 + (i % 3), 1});          // usual 10 %, spread 1
        if (i != 2) p.push_back({"partial", recent ? 90.0 : 2.0, 1});       // missing from one recent hour
        if (recent || i < 5) p.push_back({"newbie", 50.0, 1});              // two baseline hours only
        p.push_back({"browser", recent ? 80.0 : 1.0, 1});                   // in the foreground list
        p.push_back({"VORN", recent ? 80.0 : 1.0, 1});                      // this system itself
        p.push_back({"infinite", recent ? inf : 2.0, 1});                   // no finite recent value
        p.push_back({"calm", 3.0, 1});
        return p;
    });
    SignalResult r = eval_bg_cpu_anomaly(&h.db(), kNow, cpu_thresholds(), {"BROWSER"});
    ASSERT_EQ(r.status, "triggered") << r.evidence.dump();
    EXPECT_EQ(r.targets, (std::vector<std::string>{"steady", "medium"}));
    EXPECT_EQ(r.severity, "high");  // 40 is at least three times the threshold of 5
    EXPECT_EQ(r.confidence, "medium");
    EXPECT_EQ(r.since, static_cast<std::uint64_t>(kNow - 3 * kHour));
    EXPECT_EQ(r.evidence["processes"][0],
              (json{{"anomalyThresholdCpuPct", 5.0}, {"baselineMedianCpuPct", 2.0}, {"name", "steady"},
                    {"recentMinHourlyMeanCpuPct", 40.0}}));
    EXPECT_EQ(r.evidence["processes"][1]["anomalyThresholdCpuPct"], 14.4);
    EXPECT_EQ(r.evidence["processesWithoutBaseline"], 1);
    EXPECT_EQ(r.evidence["hoursWithData"], 15);
    EXPECT_EQ(r.evidence["recentHours"], 3);
    EXPECT_EQ(r.evidence["foregroundKnown"], true);
    EXPECT_NE(r.evidence.dump().find("\"method\""), std::string::npos);

    // Without the foreground list the browser is judged too, and the confidence drops.
    SignalResult no_foreground = eval_bg_cpu_anomaly(&h.db(), kNow, cpu_thresholds(), {});
    EXPECT_EQ(no_foreground.targets, (std::vector<std::string>{"browser", "steady", "medium"}));
    EXPECT_EQ(no_foreground.confidence, "low");
}

TEST(GuardianCpuSignal, QuietOrThinHistory) {
    HistoryFixture h;
    record_hours(h, 15, [](int) { return std::vector<SampleProcess>{{"calm", 3.0, 1}}; });
    SignalResult quiet = eval_bg_cpu_anomaly(&h.db(), kNow, cpu_thresholds(), {});
    EXPECT_EQ(quiet.status, "ok");
    EXPECT_EQ(quiet.confidence, "medium");
    EXPECT_FALSE(quiet.evidence.contains("processes"));

    HistoryFixture thin;
    record_hours(thin, 2, [](int) { return std::vector<SampleProcess>{{"calm", 3.0, 1}}; });
    EXPECT_EQ(eval_bg_cpu_anomaly(&thin.db(), kNow, cpu_thresholds(), {}).reason,
              "only 2 hours with recorded process samples, 12 needed");
    EXPECT_EQ(eval_bg_cpu_anomaly(nullptr, kNow, cpu_thresholds(), {}).reason, "no history database available");
}

}  // namespace
}  // namespace vorn::guardian
