// The statistics of a before/after experiment with the worked figures: per-metric statistics, the noise
// model with its floors, rounding, and the estimate of what quitting one process can change.
#include <gtest/gtest.h>

#include <cmath>

#include "control/experiments/experiment_math.h"

namespace vorn::experiments {
namespace {

using nlohmann::json;

// Builds a snapshot holding a single metric. The default of 20 samples is where the expected count
// of 20 for one snapshot and 60 for three comes from.
json cpu_snapshot(double mean, double spread, std::uint64_t samples = 20) {
    return {{"metrics", {{"cpuPct", {{"mean", mean}, {"spread", spread}, {"samples", samples}}}}}};
}

TEST(ExperimentMath, OneSnapshotGivesItsMeanAndABandOfTwiceItsSpread) {
    const json snapshots = json::array({cpu_snapshot(10, 1.5)});
    EXPECT_EQ(metric_stats(snapshots)["metrics"]["cpuPct"],
              (json{{"mean", 10.0}, {"min", 10.0}, {"max", 10.0}, {"spread", 1.5}, {"samples", 20}}));
    // The band is twice the larger of the two noise sources: 2 * max(1.5, 0.0) = 3.0. A lone
    // snapshot has no range between means, so its own spread decides. The change that counts as
    // detectable is the larger of band and floor, here max(3.0, 2.0) = 3.0.
    EXPECT_EQ(noise_model(snapshots)["cpuPct"],
              (json{{"withinSnapshotSpread", 1.5}, {"betweenSnapshotRange", 0.0}, {"noiseBand", 3.0},
                    {"absoluteFloor", 2.0}, {"minDetectableChange", 3.0}, {"samples", 20}}));
}

TEST(ExperimentMath, TheRangeOfTheMeansWidensTheBandWhenItExceedsEverySpread) {
    const json snapshots = json::array({cpu_snapshot(10, 0.5), cpu_snapshot(11, 0.4), cpu_snapshot(14, 0.6)});
    // The combined spread is the largest of the single spreads and the range of the means. The
    // means run from 10 to 14, so the range of 4.0 beats the largest spread of 0.6.
    const json stats = metric_stats(snapshots)["metrics"]["cpuPct"];
    EXPECT_DOUBLE_EQ(stats["mean"].get<double>(), 35.0 / 3.0);
    EXPECT_EQ(stats["spread"], 4.0);
    EXPECT_EQ(stats["samples"], 60);
    const json noise = noise_model(snapshots)["cpuPct"];
    EXPECT_EQ(noise["betweenSnapshotRange"], 4.0);
    EXPECT_EQ(noise["withinSnapshotSpread"], 0.6);
    // Twice 4.0 gives 8.0. The two sources are not added together, which would have given 2 * 4.6
    // = 9.2.
    EXPECT_EQ(noise["noiseBand"], 8.0);
    EXPECT_EQ(noise["minDetectableChange"], 8.0);
}

TEST(ExperimentMath, AQuietMemoryMetricIsHeldToItsAbsoluteFloor) {
    const double mib = 1024.0 * 1024.0;
    json snapshots = json::array();
    // The means lie 10 MiB apart and each spread is 20 MiB, so the band is 2 * 20 = 40 MiB. That
    // stays under the memory floor of 64 MiB (67108864 bytes), and the floor becomes the
    // detectable change.
    for (double mean : {4000 * mib, 4010 * mib})
        snapshots.push_back({{"metrics", {{"memoryUsedBytes", {{"mean", mean}, {"spread", 20 * mib}, {"samples", 5}}}}}});
    const json noise = noise_model(snapshots)["memoryUsedBytes"];
    EXPECT_LT(noise["noiseBand"].get<double>(), 64 * mib);
    EXPECT_EQ(noise["minDetectableChange"], 67108864.0);
}

TEST(ExperimentMath, MetricsWithoutANumericMeanAndUnknownMetricsAreLeftOut) {
    // With no snapshots the two results differ in shape: the statistics keep their outer "metrics"
    // key, while the noise model is a bare object keyed by metric name.
    EXPECT_EQ(metric_stats(json::array()), (json{{"metrics", json::object()}}));
    EXPECT_EQ(noise_model(json::array()), json::object());
    // Each entry fails or passes for its own reason: cpuPct has its mean as text, gpuPct has a
    // numeric mean but is not a known metric, and swapUsedBytes is kept because its mean is a
    // number. The second snapshot has a number where the metrics object belongs and adds nothing.
    const json snapshots = json::array({json{{"metrics",
                                              {{"cpuPct", {{"mean", "10"}, {"spread", 3}, {"samples", 5}}},
                                               {"gpuPct", {{"mean", 50}}},
                                               {"swapUsedBytes", {{"mean", 7}, {"samples", "5"}}}}}},
                                        json{{"metrics", 5}}});
    const json stats = metric_stats(snapshots)["metrics"];
    EXPECT_FALSE(stats.contains("cpuPct"));
    EXPECT_FALSE(stats.contains("gpuPct"));
    EXPECT_EQ(stats["swapUsedBytes"]["samples"], 0);  // a text count adds nothing
    EXPECT_EQ(noise_model(snapshots).size(), 1u);
}

TEST(ExperimentMath, RoundsToOneDecimalWithHalvesAwayFromZero) {
    struct Case {
        double in, out;
    };
    // 0.25 and 6.25 are exact in binary, so these are true ties; rounding halves to even would
    // give 0.2 and 6.2 instead. The negative case shows that a tie moves away from zero, not
    // upwards.
    for (const Case& c : {Case{0.25, 0.3}, Case{-0.25, -0.3}, Case{6.25, 6.3}, Case{1.04, 1.0}, Case{0.0, 0.0}})
        EXPECT_DOUBLE_EQ(round1(c.in), c.out) << c.in;
}

// The spread is fixed at 2.0, which the estimate's uncertainty is derived from.
json with_process(std::uint64_t pid, const std::string& name, double cpu, std::uint64_t rss) {
    return {{"topProcesses", json::array({json{{"pid", pid}, {"name", name},
                                               {"cpuPct", {{"mean", cpu}, {"spread", 2.0}}}, {"rssBytes", rss}}})}};
}

TEST(ExperimentMath, EstimateIsTheProcessShareOfTheWholeMachine) {
    const json noise = {{"cpuPct", {{"minDetectableChange", 8.0}}}, {"memoryUsedBytes", {{"minDetectableChange", 1e9}}}};
    const json e = estimate_effect(json::array({with_process(42, "app", 50, 1000)}), 42, "app", 8, noise);
    EXPECT_EQ(e["available"], true);
    // 50 percent of one core spread over 8 cores is 6.25 points, which rounds to 6.3. The
    // uncertainty below takes the same path: 2.0 / 8 = 0.25, rounded to 0.3.
    EXPECT_EQ(e["high"], 6.3);
    EXPECT_EQ(e["low"], 0.0);
    EXPECT_EQ(e["uncertainty"], 0.3);
    EXPECT_EQ(e["basis"], "app used 50.0% of one core in the baseline (6.3 points of 8 cores); quitting it can remove "
                          "at most that share");
    EXPECT_EQ(e["memory"]["high"], 1000);
    EXPECT_EQ(e["expectedDetectable"], false);  // 6.3 points and 1000 bytes are both inside the noise
    EXPECT_EQ(e["minDetectableCpu"], 8.0);

    // Fewer than one core counts as one; without a memory noise row any resident memory is detectable.
    const json one = estimate_effect(json::array({with_process(42, "app", 50, 1)}), 42, "app", 0, json::object());
    EXPECT_EQ(one["high"], 50.0);
    EXPECT_EQ(one["expectedDetectable"], true);
    // Without a CPU noise row the threshold falls back to 2.0, the same value as the CPU floor in
    // the noise model.
    EXPECT_EQ(one["minDetectableCpu"], 2.0);
}

TEST(ExperimentMath, EstimateUsesTheNewestSnapshotListingTheProcessByPidAndName) {
    // The newest snapshot lists no process and the one before it has pid 42 under another name, so
    // the search goes back to the second: 20 percent on one core. The older 40 is not averaged in.
    const json snapshots = json::array({with_process(42, "app", 40, 1), with_process(42, "app", 20, 1),
                                        with_process(42, "other", 90, 1), json{{"topProcesses", json::array()}}});
    EXPECT_EQ(estimate_effect(snapshots, 42, "app", 1, json::object())["high"], 20.0);
    // "ap" is a prefix of "app" and still finds nothing, since names are compared whole.
    const json missing = estimate_effect(snapshots, 42, "ap", 1, json::object());
    EXPECT_EQ(missing["available"], false);
    EXPECT_EQ(missing["high"], nullptr);
    EXPECT_EQ(missing["unit"], "cpu_percent_points");
    EXPECT_EQ(missing["label"], "ESTIMATE from the baseline share of this process, not a measurement of the outcome");
}

TEST(ExperimentMath, AMeanThatOverflowsIsWrittenAsNull) {
    // The sum 2e308 is beyond the largest double (about 1.8e308), so it becomes infinite before
    // the division by two.
    const json snapshots = json::array({cpu_snapshot(1e308, 0), cpu_snapshot(1e308, 0)});
    const json mean = metric_stats(snapshots)["metrics"]["cpuPct"]["mean"];
    EXPECT_TRUE(std::isinf(mean.get<double>()));
    // JSON has no infinity and the library writes null for it. The value therefore reads as
    // infinite in memory but as null for whoever parses the text.
    EXPECT_EQ(json::parse(mean.dump()), nullptr);
}

}  // namespace
}  // namespace vorn::experiments
