/*
 * Runs the history analyses end to end on small synthetic histories and compares their replies,
 * down to the exact sentences. A test fills an AnalysisDb row by row, calls one analysis over a
 * window and checks the JSON or report that comes back; a few tests call scoring and formatting
 * helpers directly. The helpers declining and session write whole trends and discharge runs whose
 * slopes are known, so expected figures can be worked out by hand. Texts with clock times need the
 * Berlin zone object alive before the analysis runs. Whether a sample at the window's end counts
 * differs between analyses, and several tests pin it to the millisecond.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "analysis_fixture.h"
#include "analyses/appcost.h"
#include "analyses/battery.h"
#include "analyses/causality.h"
#include "analyses/detective.h"
#include "analyses/forecast.h"
#include "analyses/report_export.h"
#include "base/text_format.h"
#include "time_zone.h"

namespace vorn {
namespace {

using test::AnalysisDb;
using test::kBase;
using test::kDay;
using test::kGiB;
using test::kHour;
using test::kMinute;

// ---- per-application cost

TEST(AppCost, MergesNamesOverAClosedWindow) {
    AnalysisDb h;
    // Chrome.exe and chrome fold into one application, whose figures are added within each
    // snapshot: 20 + 10 = 30% CPU and 100 + 50 = 150 bytes. It is still seen in 3 samples, not 6,
    // and a share of 3 out of 3 snapshots gives 1.0.
    for (std::uint64_t i = 0; i < 3; ++i)
        h.cpu(kBase + i * kMinute, 10, {{"Chrome.exe", 20.0, 100}, {"chrome", 10.0, 50}, {"zed", 5.0, 10}});
    auto answer = app_cost_apps(h.db, kBase, kBase + 2 * kMinute, std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    const auto& j = *answer;
    EXPECT_EQ(j["processSnapshots"], 3);
    EXPECT_EQ(j["totalApps"], 2);
    ASSERT_EQ(j["apps"].size(), 2u);
    const auto& chrome = j["apps"][0];
    EXPECT_EQ(chrome["name"], "chrome");
    // The merged names come in neither insertion order nor plain byte order, which would both put
    // the capital C first.
    EXPECT_EQ(chrome["mergedFrom"], nlohmann::json({"chrome", "Chrome.exe"}));
    EXPECT_EQ(chrome["merged"], true);
    EXPECT_EQ(chrome["avgCpuPct"], 30.0);
    EXPECT_EQ(chrome["avgRssBytes"], 150.0);
    EXPECT_EQ(chrome["observedShare"], 1.0);
    EXPECT_EQ(chrome["confidence"], "low");
    EXPECT_EQ(chrome["samplesSeen"], 3);

    // Ending one millisecond before the third snapshot leaves two, which shows that the end itself
    // is included.
    EXPECT_EQ((*app_cost_apps(h.db, kBase, kBase + 2 * kMinute - 1, std::nullopt))["processSnapshots"], 2);
    // A limit of 0 still returns one application, and totalApps goes on counting the ones cut off.
    auto one = app_cost_apps(h.db, kBase, kBase + 2 * kMinute, 0);
    EXPECT_EQ((*one)["apps"].size(), 1u);
    EXPECT_EQ((*one)["totalApps"], 2);
    EXPECT_EQ(app_cost_apps(h.db, 5, 4, std::nullopt).error(), "fromMs must be <= toMs");
    // A window without snapshots is a valid answer with an empty list; only reversed bounds are an
    // error.
    auto empty = app_cost_apps(h.db, 0, 1, std::nullopt);
    EXPECT_TRUE((*empty)["apps"].empty());
    EXPECT_EQ((*empty)["processSnapshots"], 0);
}

// The count sets the level, with 9 still low, 10 medium and 30 high. The flag holds the result
// back: 30 samples reach only medium with it, and 29 only low.
TEST(AppCost, Confidence) {
    EXPECT_STREQ(app_confidence(30, false), "high");
    EXPECT_STREQ(app_confidence(30, true), "medium");
    EXPECT_STREQ(app_confidence(9, false), "low");
    EXPECT_STREQ(app_confidence(10, false), "medium");
    EXPECT_STREQ(app_confidence(29, true), "low");
}

// ---- storage forecast

void declining(AnalysisDb& h, const std::string& mount, std::uint64_t start, int samples, std::uint64_t step_ms,
               std::int64_t total, double first_available, double loss_per_day) {
    // Free space is computed from the start value at each step instead of being reduced step by
    // step, so rounding to whole bytes doesn't build up. A negative loss_per_day makes the space
    // grow.
    for (int i = 0; i < samples; ++i) {
        const double days = static_cast<double>(i * step_ms) / static_cast<double>(kDay);
        h.disk(start + i * step_ms, mount, total, static_cast<std::int64_t>(first_available - loss_per_day * days));
    }
}

TEST(Forecast, SteadyDeclineGivesDaysToFull) {
    AnalysisDb h;
    // 241 hourly samples span 240 hours, exactly 10 days, and the last one lies on the window's
    // end. Free space goes from 300 to 200 GiB, so at 10 GiB a day 20 days remain.
    declining(h, "D:\\", kBase, 241, kHour, 1000 * kGiB, 300.0 * kGiB, 10.0 * kGiB);
    auto answer = forecast_storage(h.db, kBase, kBase + 10 * kDay, std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    const auto& j = *answer;
    EXPECT_EQ(j["status"], "ok") << j.dump();
    EXPECT_TRUE(j["reason"].is_null());
    EXPECT_EQ(j["volume"], "D:\\");
    EXPECT_EQ(j["samples"], 241);
    EXPECT_EQ(j["windowSamples"], 241);
    EXPECT_EQ(j["coverageDays"], 10.0);
    // The expected 20 days lie inside the 40-day horizon, so the forecast is not marked as beyond
    // it.
    EXPECT_EQ(j["horizonDays"], 40.0);
    EXPECT_EQ(j["beyondHorizon"], false);
    // The fit works on 40 points made from the 241 samples, which is why the slope and the days
    // are checked with a tolerance.
    EXPECT_EQ(j["fitPoints"], 40);
    EXPECT_NEAR(j["slopeBytesPerDay"].get<double>(), -10.0 * kGiB, 0.02 * kGiB);
    EXPECT_NEAR(j["daysToFull"]["expected"].get<double>(), 20.0, 0.3);
    EXPECT_TRUE(j["jumps"].empty());
    EXPECT_EQ(j["minSamples"], 48);
    EXPECT_EQ(j["minCoverageDays"], 3.0);
}

TEST(Forecast, InsufficientAndNoTrendReasons) {
    AnalysisDb h;
    // 46 steps of 5 hours are 230 hours, or 9.6 days. Coverage is ample, and the single missing
    // sample alone makes the data insufficient.
    declining(h, "A", kBase, 47, 5 * kHour, 100 * kGiB, 50.0 * kGiB, 0.1 * kGiB);
    auto few = forecast_storage(h.db, kBase, kBase + 30 * kDay, std::nullopt);
    EXPECT_EQ((*few)["status"], "insufficient_data");
    EXPECT_EQ((*few)["reason"], "need at least 3 days and 48 samples; have 9.6 days and 47 samples");

    // An unrecorded volume is answered, not refused: the name is echoed, figures that can't be
    // known are null, and counts are 0.
    auto missing = forecast_storage(h.db, kBase, kBase + 30 * kDay, std::string("Z:"));
    const auto& m = *missing;
    EXPECT_EQ(m["reason"], "no recorded free-space samples for this volume in the range");
    EXPECT_EQ(m["volume"], "Z:");
    EXPECT_TRUE(m["freeBytesNow"].is_null());
    EXPECT_TRUE(m["totalBytes"].is_null());
    EXPECT_TRUE(m["ci95"].is_null());
    EXPECT_EQ(m["samples"], 0);
    EXPECT_EQ(m["coverageDays"], 0.0);
    EXPECT_EQ(m["jumps"], nlohmann::json::array());
    EXPECT_EQ(forecast_storage(h.db, 2, 1, std::nullopt).error(), "fromMs must be <= toMs");

    AnalysisDb rising;
    // A negative loss lets free space rise. With 100 samples over 8.25 days both minimums are met,
    // so only the direction of the trend stops the forecast.
    declining(rising, "R", kBase, 100, 2 * kHour, 100 * kGiB, 10.0 * kGiB, -0.5 * kGiB);
    auto up = forecast_storage(rising.db, kBase, kBase + 30 * kDay, std::nullopt);
    EXPECT_EQ((*up)["status"], "no_trend");
    EXPECT_EQ((*up)["reason"], "free space is not declining in the latest regime");
    // The key is absent altogether here, not null, so a reader of the reply must test for its
    // presence.
    EXPECT_FALSE(up->contains("horizonDays"));
}

TEST(Forecast, LargestVolumeAndJumpRegime) {
    AnalysisDb h;
    // With no volume named, the one with the larger capacity is taken: B has 2000 GiB against 500,
    // although it has only 10 samples against 60. B's rows are shifted by half an hour so that no
    // two rows share a moment.
    declining(h, "A", kBase, 60, kHour, 500 * kGiB, 100.0 * kGiB, 1.0 * kGiB);
    declining(h, "B", kBase + 30 * kMinute, 10, kHour, 2000 * kGiB, 100.0 * kGiB, 1.0 * kGiB);
    EXPECT_EQ((*forecast_storage(h.db, kBase, kBase + 30 * kDay, std::nullopt))["volume"], "B");

    AnalysisDb cleanup;
    // Free space sinks by a tenth of a GiB an hour, except at sample 432, where it leaps from
    // about 156.9 to 256.8 GiB. Only the samples after the leap may feed the trend: 432 to 480 are
    // 49 samples, enough in number, but they span 48 hours, short of the 3 days needed.
    for (int i = 0; i < 481; ++i) {
        const std::int64_t available = (i < 432 ? 200 : 300) * kGiB - i * (kGiB / 10);
        cleanup.disk(kBase + i * kHour, "C:\\", 1000 * kGiB, available);
    }
    auto j = *forecast_storage(cleanup.db, kBase, kBase + 20 * kDay, std::nullopt);
    EXPECT_EQ(j["status"], "insufficient_data");
    ASSERT_EQ(j["jumps"].size(), 1u);
    EXPECT_GT(j["jumps"][0]["deltaBytes"].get<double>(), 0);
    // A match at position 0 makes this a prefix test; the sample count that follows in the
    // sentence is left unchecked.
    EXPECT_EQ(j["reason"].get<std::string>().rfind(
                  "a jump in free space (cleanup, restore or large install) was detected; only 2.0 days and ", 0),
              0u)
        << j["reason"];
}

// ---- disk-fill findings

FindingsConfig findings_config_for_test() {
    // The values are matched to the fields by position, so adding or moving a field in
    // FindingsConfig shifts all that follow. Several reappear in the texts checked below: 12
    // samples over 3 days, 0.65 as 65% of steps, 30 and 7 as the warning and critical days.
    return {12, 3.0, 1'073'741'824, 1.0, 0.65, 30.0, 7.0, 50, 2.0, 5, 3.5, 10.0, 20.0, 1.0, 30.0};
}

TEST(DiskFill, SeverityByDaysToFullAndCoverage) {
    // free_gib is what is left at the end. At 2 GiB a day, 40 lasts 20 days (a warning, within
    // 30), 10 lasts 5 days (critical, within 7) and 80 lasts 40 days, so a null severity stands
    // for no finding.
    const struct { double free_gib; const char* severity; } cases[] = {{40, "warning"}, {10, "critical"}, {80, nullptr}};
    for (const auto& c : cases) {
        AnalysisDb h;
        // 80 steps of 6 hours are 20 days and use up 40 GiB, which is why the start value is
        // raised by 40.
        declining(h, "D:\\", kBase, 81, 6 * kHour, 500 * kGiB, (c.free_gib + 40) * kGiB, 2.0 * kGiB);
        // Volume S has 11 samples over 5 days, one sample too few. The extra millisecond keeps its
        // rows off the moments already used by D:\.
        for (int i = 0; i < 11; ++i) h.disk(kBase + i * 12 * kHour + 1, "S", 100 * kGiB, 50 * kGiB);
        // At 900 million bytes this volume is smaller than the configured 1 GiB, so it must not
        // even get a coverage row.
        h.disk(kBase + 7, "tiny", 900'000'000, 100);
        auto result = disk_fill_findings(h.db, kBase + 20 * kDay, findings_config_for_test());
        ASSERT_TRUE(result) << result.error();
        ASSERT_GE(result->coverage.size(), 2u);
        EXPECT_EQ(result->coverage[0].subject, "disk D:\\");
        EXPECT_TRUE(result->coverage[0].assessable);
        EXPECT_EQ(result->coverage[1].subject, "disk S");
        EXPECT_EQ(result->coverage[1].needs, "needs at least 12 samples over 3 days (have 11 over 5.0 days)");
        for (const Coverage& row : result->coverage) EXPECT_NE(row.subject, "disk tiny");
        std::vector<const Finding*> fill;
        // The result may hold findings of other rules too, so only ids with this rule's prefix are
        // counted.
        for (const Finding& f : result->findings)
            if (f.id.starts_with("trend.disk_fill.")) fill.push_back(&f);
        if (!c.severity) {
            EXPECT_TRUE(fill.empty());
            continue;
        }
        ASSERT_EQ(fill.size(), 1u);
        const Finding& f = *fill[0];
        EXPECT_EQ(f.id, "trend.disk_fill.D:\\");
        EXPECT_EQ(severity_word(f.severity), c.severity);
        const std::string days = c.free_gib == 40 ? "20" : "5";
        EXPECT_EQ(f.summary, "At the rate observed over the last 20.0 days, D:\\ would run out of free space in about " +
                                 days + " days.");
        ASSERT_EQ(f.evidence.size(), 8u);
        EXPECT_EQ(f.evidence[0].label, "Rule");
        // The texts write GB but divide by 1024 three times: a loss of 2 GiB a day reads as 2.0
        // GB/day.
        EXPECT_EQ(f.evidence[3].value, "2.0 GB/day");
        EXPECT_EQ(f.evidence[4].value, "81 over 20.0 days");
        EXPECT_EQ(f.evidence[5].value, "100% of steps (needs 65%)");
        EXPECT_EQ(f.evidence[6].value, days + " days at constant rate; warn <= 30 d, critical <= 7 d");
        EXPECT_EQ(f.evidence[7].label, "Limitation");
    }
}

// The share is taken over the steps that move at all. 10, 9, 9, 8 has two moves, both downward,
// which gives 1.0; 10, 11, 10 has one of two. With no moves, or with direction 0, the answer is 0
// and nothing is divided by zero.
TEST(DiskFill, DirectionConsistency) {
    EXPECT_EQ(direction_consistency({10, 9, 9, 8}, -1), 1.0);
    EXPECT_EQ(direction_consistency({10, 11, 10}, -1), 0.5);
    EXPECT_EQ(direction_consistency({5, 5, 5}, -1), 0.0);
    EXPECT_EQ(direction_consistency({1, 2, 3}, 0), 0.0);
}

// ---- detective

DetectiveConfig detective_config_for_test() {
    // Filled by position as well, so the order must follow DetectiveConfig. The 20 is the minimum
    // sample count in the next test's message, and 0.5 is the share of the net drop that a single
    // step must reach.
    return {20, 60.0, 30.0, 85.0, 60.0, 1'073'741'824.0, 10.0, 5.0, 25.0, 0.5, 30.0, 5.0, 3.0};
}

TEST(Detective, TooFewSamples) {
    AnalysisDb h;
    // Twenty samples would be just enough, but the last lies on the window's end, which this
    // analysis leaves out, unlike the application cost above.
    for (int i = 0; i < 20; ++i) h.cpu(kBase + i * kMinute, 10);
    // Both questions, storage and slowness, must stop at the same minimum before any rule is
    // tried.
    for (bool storage : {false, true}) {
        auto report = run_detective(h.db, storage, kBase, kBase + 19 * kMinute, detective_config_for_test());
        ASSERT_TRUE(report) << report.error();
        EXPECT_EQ(report->samples_in_window, 19u);  // the sample at to_ms is outside
        EXPECT_EQ(report->insufficient_data,
                  "Needs at least 20 recorded samples in the chosen window (have 19). Keep recording, or choose a "
                  "longer window.");
        EXPECT_TRUE(report->hypotheses.empty());
        EXPECT_EQ(report->cannot_know.size(), 1u);
    }
}

TEST(Detective, SuddenDropOnStorage) {
    AnalysisDb h;
    // The steps add up to 10 GiB, 8 of them at index 7. On a 100 GiB volume that is 8% of capacity
    // in one step and 80% of the net drop, past both limits; the steps of 1 GiB are too small to
    // count.
    const std::int64_t steps[] = {0, 0, 1, 0, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::int64_t available = 50 * kGiB;
    for (int i = 0; i < 21; ++i) {
        available -= steps[i] * kGiB;
        h.disk(kBase + i * kMinute, "D:", 100 * kGiB, available);
    }
    // The evidence prints a local time: kBase is 23:13 in Berlin, and seven minutes later is the
    // 23:20 expected below. Passing kBase as the current time keeps the year out of the text.
    test::TimeZone berlin(test::kBerlinZone);
    auto report = run_detective(h.db, true, kBase, kBase + 21 * kMinute, detective_config_for_test(), kBase);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->question, "Why did my free space shrink?");
    EXPECT_FALSE(report->insufficient_data);
    ASSERT_EQ(report->hypotheses.size(), 1u);
    const Hypothesis& hyp = report->hypotheses[0];
    EXPECT_EQ(hyp.id, "detective.sudden_drop.D:");
    EXPECT_EQ(hyp.title, "A large one-off write on D:");
    EXPECT_EQ(hyp.summary, "D: lost 8.0 GB in a single step.");
    EXPECT_EQ(hyp.confidence, Confidence::medium);
    ASSERT_EQ(hyp.supporting.size(), 2u);
    EXPECT_EQ(hyp.supporting[0].value, "8.0% of capacity (8.0 GB) between two consecutive samples ending at "
                                           "Nov 14, 23:20 (counts at >= 5%)");
    EXPECT_EQ(hyp.supporting[1].value, "the single step is 80% of the net drop of 10.0% (needs >= 50%)");
    EXPECT_TRUE(hyp.contradicting.empty());
    EXPECT_EQ(report->cannot_know.size(), 2u);
}

// Next to a volume that fills steadily: one with a single row, one whose drop is won back by the window's end
// (no net drop, so neither rule holds) and one whose drop comes only at the window's end (outside it).
TEST(Detective, StorageRulesWeighEachVolumesWindow) {
    AnalysisDb h;
    // Minutes 0 to 21 are written, but the row at minute 21 lies on the end and is left out, so 21
    // samples remain.
    for (int i = 0; i <= 21; ++i) {
        AnalysisDb::Row r;
        r.ts = kBase + static_cast<std::uint64_t>(i) * kMinute;
        // D: falls by 1 GiB a minute from 50 to 30, twenty equal downward steps, so no step comes
        // near half of the loss. F: is down by 10 GiB only from minute 5 to 14. G: drops by 40 GiB
        // at minute 21, which would trigger the sudden-drop rule if the end were counted.
        r.disks = {{"D:", 100 * kGiB, (50 - std::min(i, 20)) * kGiB},
                   {"F:", 100 * kGiB, (i >= 5 && i < 15 ? 40 : 50) * kGiB},
                   {"G:", 100 * kGiB, (i == 21 ? 10 : 50) * kGiB}};
        if (i == 0) r.disks.push_back({"E:", 100 * kGiB, 50 * kGiB});
        h.add(r);
    }
    auto report = run_detective(h.db, true, kBase, kBase + 21 * kMinute, detective_config_for_test());
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->samples_in_window, 21u);
    EXPECT_FALSE(report->insufficient_data);
    ASSERT_EQ(report->hypotheses.size(), 1u);
    const Hypothesis& hyp = report->hypotheses[0];
    EXPECT_EQ(hyp.id, "detective.gradual_growth.D:");
    EXPECT_EQ(hyp.confidence, Confidence::medium);
    ASSERT_EQ(hyp.supporting.size(), 2u);
    EXPECT_EQ(hyp.supporting[0].value,
              "free space fell by 20.0% of capacity (20.0 GB) with 100% of steps downward and no single step over "
              "half of the loss");
    EXPECT_EQ(hyp.supporting[1].value, "50.0 GB -> 30.0 GB free");
}

// 5 GiB of 100 is exactly 5%, which meets both the low limit of 10% and the critical limit of 5%,
// as both include their bound. That gives two pieces of evidence and medium confidence, while D:
// at 50% adds nothing.
TEST(Detective, LowDiskWhySlow) {
    AnalysisDb h;
    for (int i = 0; i < 25; ++i) {
        AnalysisDb::Row r;
        r.ts = kBase + i * kMinute;
        r.disks = {{"C:", 100 * kGiB, 5 * kGiB}, {"D:", 100 * kGiB, 50 * kGiB}};
        h.add(r);
    }
    auto report = run_detective(h.db, false, kBase, kBase + kHour, detective_config_for_test());
    ASSERT_TRUE(report) << report.error();
    ASSERT_EQ(report->hypotheses.size(), 1u);
    const Hypothesis& hyp = report->hypotheses[0];
    EXPECT_EQ(hyp.id, "detective.low_disk_space");
    EXPECT_EQ(hyp.summary, "C: had only 5.0% free.");
    EXPECT_EQ(hyp.confidence, Confidence::medium);
    ASSERT_EQ(hyp.supporting.size(), 2u);
    EXPECT_EQ(hyp.supporting[0].value, "C: had 5.0% free at the end of the window (low at <= 10%)");
    EXPECT_EQ(hyp.supporting[1].value, "C: at 5.0% (critical at <= 5%)");
    ASSERT_EQ(report->cannot_know.size(), 2u);
    EXPECT_EQ(report->cannot_know[1].rfind("Only the busiest applications", 0), 0u);
}

// The processor rule's title and summary follow its own figures: a busy median, or only a short busy stretch.
TEST(Detective, ProcessorSentenceFollowsItsFigures) {
    const struct {
        const char* name;
        int busy_from, busy_to;  // samples at 95%, the rest at 10%
        const char* title;
        const char* summary;
        const char* incidents;  // the count says its noun in the singular or the plural
        // The default of -1 switches the second stretch off, because the sample index starts at 0
        // and never equals it.
        int again_from = -1, again_to = -1;  // a second stretch
    } cases[] = {
        {"a short stretch", 5, 8, "The processor was busy at times",
         "CPU use stayed at or above 90% for 3 minutes in this window; the median was 10%.",
         "1 sustained period at or above 90%, 3 minutes in total"},
        {"the whole window", 0, 24, "The processor was saturated", "CPU use was high in this window (median 95%).",
         "1 sustained period at or above 90%, 24 minutes in total"},
        {"two stretches", 2, 5, "The processor was busy at times",
         "CPU use stayed at or above 90% for 6 minutes in this window; the median was 10%.",
         "2 sustained periods at or above 90%, 6 minutes in total", 15, 18},
    };
    for (const auto& c : cases) {
        AnalysisDb h;
        // A stretch lasts from its first busy sample to its last: samples 5 to 8 are four readings
        // but 3 minutes, and two such stretches make 6. Four or eight busy samples out of 25 leave
        // the median at 10%, so the title says busy at times; only the full window lifts it to
        // 95%.
        for (int i = 0; i < 25; ++i)
            h.cpu(kBase + i * kMinute,
                  (i >= c.busy_from && i <= c.busy_to) || (i >= c.again_from && i <= c.again_to) ? 95 : 10);
        auto report = run_detective(h.db, false, kBase, kBase + kHour, detective_config_for_test());
        ASSERT_TRUE(report) << report.error();
        const Hypothesis* cpu = nullptr;
        // The hypothesis is looked up by id, so the test doesn't depend on which other rules fired
        // or on their ranking.
        for (const Hypothesis& hyp : report->hypotheses)
            if (hyp.id == "detective.cpu_saturation") cpu = &hyp;
        ASSERT_TRUE(cpu) << c.name;
        EXPECT_EQ(cpu->title, c.title) << c.name;
        EXPECT_EQ(cpu->summary, c.summary) << c.name;
        ASSERT_FALSE(cpu->supporting.empty()) << c.name;
        EXPECT_EQ(cpu->supporting[0].label, "CPU incidents") << c.name;
        EXPECT_EQ(cpu->supporting[0].value, c.incidents) << c.name;
    }
}

TEST(Detective, HypothesisConfidenceAndRanking) {
    // Blank evidence will do, since these checks vary only the number of supporting and
    // contradicting items and the base score.
    const auto make = [](std::size_t s, std::size_t c, std::int64_t base) {
        return make_hypothesis("id", "t", "s", "r", "l", std::vector<Evidence>(s), std::vector<Evidence>(c), base);
    };
    // Without supporting evidence there is no hypothesis at all, however high the base score is.
    EXPECT_FALSE(make(0, 1, 5));
    EXPECT_EQ(make(1, 3, 0)->hypothesis.confidence, Confidence::low);
    EXPECT_EQ(make(3, 0, 0)->hypothesis.confidence, Confidence::high);
    // One contradicting item is enough to bring three supporting ones down from high to medium.
    EXPECT_EQ(make(3, 1, 2)->hypothesis.confidence, Confidence::medium);
    // The next two lines differ by a single supporting item, and that is worth ten points: 27
    // against 17.
    EXPECT_EQ(make(3, 1, 2)->score, 27);
    EXPECT_EQ(make(2, 1, 2)->score, 17);

    std::vector<ScoredHypothesis> list;
    // Both entries have one supporting item and the same base, so their scores tie. The order must
    // then come from something stable: gradual_growth goes ahead of sudden_drop although it was
    // added second.
    list.push_back(*make_hypothesis("detective.sudden_drop.C:", "", "", "", "", {{"a", "b"}}, {}, 8));
    list.push_back(*make_hypothesis("detective.gradual_growth.C:", "", "", "", "", {{"a", "b"}}, {}, 8));
    rank_hypotheses(list);
    EXPECT_EQ(list[0].hypothesis.id, "detective.gradual_growth.C:");
}

// ---- cause investigation

TEST(Causality, EmptyDatabase) {
    AnalysisDb h;
    test::TimeZone berlin(test::kBerlinZone);
    // The window is 23:00 to 00:00 in Berlin, and an empty history still gives a full reply, not
    // an error.
    auto answer = investigate_causality(h.db, 1'699'999'200'000ULL, 1'700'002'800'000ULL, std::nullopt, kBase);
    ASSERT_TRUE(answer) << answer.error();
    const auto& j = *answer;
    // The whole list is compared, so its order counts too. The notes on missing readings run CPU,
    // free space, memory, which is not the order of the metrics array below.
    EXPECT_EQ(j["limitations"],
              nlohmann::json({
                  "Based only on what Vorn recorded; applications outside the recorded top-process list are unobserved.",
                  "A match in time is not proof of cause: several things can change at once, and the cause may not have "
                  "been recorded.",
                  "Startup items are not stored in the history, and the recorded battery level and power state are not "
                  "part of this analysis.",
                  "Short bursts are reported as incidents, not as change points; change points are sustained shifts in "
                  "level.",
                  "No history has been recorded yet.",
                  "No readings of CPU use fall in this range, so changes in it were not looked for (that needs at "
                  "least 30).",
                  "No readings of free space fall in this range, so changes in it were not looked for (that needs at "
                  "least 30).",
                  "No readings of memory use fall in this range, so changes in it were not looked for (that needs at "
                  "least 30).",
              }));
    EXPECT_EQ(j["narrative"],
              "No recorded samples fall between Nov 14, 23:00 and Nov 15, 00:00, too few to look for changes. Nothing "
              "can be said about this period yet.");
    EXPECT_TRUE(j["changePoints"].empty());
    EXPECT_TRUE(j["contributors"].empty());
    EXPECT_EQ(j["metrics"], nlohmann::json({"cpu", "memory", "disk"}));
    EXPECT_EQ(j["window"], nlohmann::json({{"fromMs", 1'699'999'200'000ULL}, {"toMs", 1'700'002'800'000ULL}}));
    // Metric names are matched with their case, so CPU in capitals is refused.
    EXPECT_EQ(investigate_causality(h.db, 0, 1, std::string("CPU")).error(),
              "unknown metric `CPU`: use cpu, memory or disk");
    EXPECT_EQ(investigate_causality(h.db, 2, 1, std::nullopt).error(), "fromMs must be <= toMs");
}

// Scores are compared without tolerance. The first two calls differ only in the last flag, which
// takes the score from 0.888 down to 0.25. By the levels below, that is a fall from high to low
// confidence.
TEST(Causality, ProcessScore) {
    EXPECT_EQ(process_rise_score(3, 3, 3, true, 30.0, 10.0, false), 0.888);
    EXPECT_EQ(process_rise_score(3, 3, 3, true, 30.0, 10.0, true), 0.25);
    EXPECT_EQ(process_rise_score(1, 2, 1, false, 100.0, 10.0, false), 0.525);
    EXPECT_STREQ(contributor_confidence(0.7), "high");
    EXPECT_STREQ(contributor_confidence(0.45), "medium");
    EXPECT_STREQ(contributor_confidence(0.29), "low");
}

TEST(Causality, ProcessorShiftWithANewApplication) {
    AnalysisDb h;
    // Both changes start at sample 30, so there are 30 snapshots on either side. The application
    // named steady runs throughout at a constant 5% and must not be listed, since it didn't change
    // with the processor.
    for (std::uint64_t i = 0; i < 60; ++i) {
        std::vector<SampleProcess> procs = {{"steady", 5.0, 1000}};
        if (i >= 30) procs.push_back({"builder", 30.0, 2000});
        h.cpu(kBase + i * kMinute, i < 30 ? 20.0 : 60.0, procs);
    }
    test::TimeZone berlin(test::kBerlinZone);
    auto answer = investigate_causality(h.db, kBase, kBase + 59 * kMinute, std::nullopt, kBase);
    ASSERT_TRUE(answer) << answer.error();
    const auto& j = *answer;
    ASSERT_EQ(j["changePoints"].size(), 1u) << j.dump(1);
    // The change point is the first sample at the new level, not the last at the old one; 30
    // minutes after 23:13 gives the 23:43 of the narrative.
    EXPECT_EQ(j["changePoints"][0]["atMs"], kBase + 30 * kMinute);
    EXPECT_EQ(j["changePoints"][0]["before"], 20.0);
    EXPECT_EQ(j["changePoints"][0]["method"], "binary segmentation, CUSUM t statistic");
    ASSERT_EQ(j["contributors"].size(), 1u) << j.dump(1);
    const auto& c = j["contributors"][0];
    EXPECT_EQ(c["name"], "builder");
    EXPECT_EQ(c["kind"], "process");
    // The same value as the first case of the score test: present in all later snapshots, absent
    // earlier, 30% against a threshold of 10%.
    EXPECT_EQ(c["score"], 0.888);
    EXPECT_EQ(c["confidence"], "high");
    EXPECT_EQ(c["evidence"][2]["value"], "30.0% of one core (threshold 10.0% of one core)");
    EXPECT_EQ(j["narrative"],
              "Around Nov 14, 23:43, average CPU use moved from 20% to 60%. The closest match in the recorded evidence is that builder "
                  "appeared among the top processes (average recorded CPU 30.0% of one core afterwards, absent from 30 "
                  "earlier snapshots) (high confidence). These are coincidences in time found in recorded data; they do "
                  "not show what caused the change.");
}

// Names of contributors stand as titles: they begin with a capital and name the measure as the app does;
// their statements, told inside the narrative's sentence, stay in lower case.
TEST(Causality, ContributorNamesBeginWithACapital) {
    AnalysisDb h;
    for (std::uint64_t i = 0; i < 60; ++i) {
        AnalysisDb::Row r;
        r.ts = kBase + i * kMinute;
        // Processor and memory shift at the same sample, so each can be named as evidence for the
        // other's change; the high levels also last long enough to be recorded as incidents.
        r.cpu = i < 30 ? 20.0 : 70.0;
        r.memory_pct = i < 30 ? 50.0 : 95.0;
        h.add(r);
    }
    test::TimeZone berlin(test::kBerlinZone);
    auto answer = investigate_causality(h.db, kBase, kBase + 59 * kMinute, std::nullopt, kBase);
    ASSERT_TRUE(answer) << answer.error();
    std::vector<std::string> names;
    for (const auto& c : (*answer)["contributors"]) names.push_back(c["name"]);
    ASSERT_FALSE(names.empty()) << answer->dump(1);
    for (const std::string& n : names) {
        // The cast matters because isupper is undefined for negative values, which a plain char
        // can hold for non-ASCII bytes.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(n.front()))) << n;
        // The search respects case, so Memory and CPU pass while the lower-case metric codes fail.
        EXPECT_EQ(n.find("memory"), std::string::npos) << n;
        EXPECT_EQ(n.find("cpu"), std::string::npos) << n;
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "CPU use also changed"), names.end()) << answer->dump(1);
    // Only the beginning is compared, since the name goes on with details of the incident.
    EXPECT_NE(std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("Memory incident "); }),
              names.end())
        << answer->dump(1);
    // Inside the sentence the measure stays in lower case, in contrast to the titles checked
    // above.
    EXPECT_NE((*answer)["narrative"].get<std::string>().find("memory in use moved from 50% to 95%"), std::string::npos)
        << (*answer)["narrative"];
}

// Free space falls from 100 to 60 GiB at hour 20. The significance of 20.0 is that loss of 40 GiB
// as a percentage of the 200 GiB capacity. In the narrative the backslash and the hash of the
// mount each turn into a space, so E:\#x is written with two spaces before the x.
TEST(Causality, DiskJumpNarrativeBlanksTheMountAndCountsMoments) {
    AnalysisDb h;
    for (int i = 0; i < 40; ++i) h.disk(kBase + i * kHour, "E:\\#x", 200 * kGiB, (i < 20 ? 100 : 60) * kGiB);
    test::TimeZone berlin(test::kBerlinZone);
    auto answer = investigate_causality(h.db, kBase, kBase + 40 * kHour, std::string("disk"), kBase);
    ASSERT_TRUE(answer) << answer.error();
    const auto& j = *answer;
    ASSERT_EQ(j["changePoints"].size(), 1u);
    EXPECT_EQ(j["changePoints"][0]["significance"], 20.0);
    EXPECT_EQ(j["changePoints"][0]["before"], 100.0 * kGiB);
    EXPECT_EQ(j["narrative"], "Around Nov 15, 19:13, free space on E:  x moved from 100.0 GB to 60.0 GB. Nothing in the recorded top "
                                  "processes, incidents or storage lined up with it; whatever happened may not have "
                                  "been recorded. These are coincidences in time found in recorded data; they do not "
                                  "show what caused the change.");

    // Ten moments with processor, memory and disk readings are ten samples, not thirty.
    auto few = investigate_causality(h.db, kBase, kBase + 9 * kHour, std::nullopt);
    EXPECT_EQ((*few)["narrative"].get<std::string>().rfind("Only 10 recorded samples fall between ", 0), 0u)
        << (*few)["narrative"];
}

// ---- battery

void session(AnalysisDb& h, std::uint64_t start, int readings, std::uint64_t step, double pct, double per_hour) {
    // Each reading is computed from the start charge, so the drain rate is exactly per_hour; state
    // 1 marks discharging.
    for (int i = 0; i < readings; ++i) {
        const double hours = static_cast<double>(i * step) / static_cast<double>(kHour);
        h.battery(start + i * step, pct - per_hour * hours, 1);
    }
    // A reading in state 2 one minute later closes the session, so that the next call to session
    // starts a new one. The lasting part of the session still runs from the first discharging
    // reading to the last.
    h.battery(start + (readings - 1) * step + kMinute, 80, 2);
}

TEST(Battery, NoBatteryAnswers) {
    AnalysisDb h;
    // There is a sample but no battery reading, so the replies below must come from the absence of
    // a battery and not from an empty history.
    h.cpu(kBase, 10);
    EXPECT_EQ(*battery_drain(h.db, 0, kBase), battery_status_json());
    auto compare = *battery_compare(h.db, {0, 1}, {1, 2});
    EXPECT_EQ(compare["verdict"], "inconclusive");
    EXPECT_EQ(compare["status"], "no_battery");
    EXPECT_EQ((*battery_estimate(h.db, kBase, "balanced", std::nullopt, std::nullopt))["profile"], "balanced");
    // Arguments are checked even where no battery is recorded: a misspelt profile (case counts) or
    // a percent outside 0 to 100 gives an error, not the no-battery reply.
    EXPECT_EQ(battery_estimate(h.db, kBase, "Travel", std::nullopt, std::nullopt).error(),
              "unknown profile `Travel` (expected one of travel, presentation, development, balanced, responsiveness)");
    EXPECT_EQ(battery_estimate(h.db, kBase, "travel", 100.5, std::nullopt).error(), "percent must be between 0 and 100");
    EXPECT_EQ(battery_estimate(h.db, kBase, "travel", -1.0, std::nullopt).error(), "percent must be between 0 and 100");
}

// Two sessions are enough in number, but 1.5 + 1.46 = 2.96 hours fall just short of 3. The
// sentence cuts this to 2.9, because rounding would print 3.0 and seem to meet the very minimum it
// reports as missed; the JSON field keeps 2.96.
TEST(Battery, EstimateNeedsThreeHoursAndCutsTheHoursItPrints) {
    AnalysisDb h;
    session(h, kBase, 19, 5 * kMinute, 90, 10);               // 1.5 h
    session(h, kBase + 2 * kHour, 21, 262'800, 90, 10);      // 1.46 h
    auto answer = battery_estimate(h.db, kBase + 4 * kHour, "travel", 50.0, std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["status"], "insufficient_data");
    EXPECT_EQ((*answer)["reason"], "Need at least 3 hours on battery across 2 sessions; have 2.9 hours across 2.");
    EXPECT_EQ((*answer)["have"]["onBatteryHours"], 2.96);
    EXPECT_EQ((*answer)["have"]["usableSessions"], 2);

    // Thirteen readings make 12 steps of 5 minutes, one more hour, which brings the total to 3.96.
    session(h, kBase + 5 * kHour, 13, 5 * kMinute, 90, 10);  // a third hour
    // A lookback of 0 days is raised to 1. At 10% an hour the given 50% lasts about 5 hours, and
    // the headline takes the low end of the range, not the expected value.
    auto ok = *battery_estimate(h.db, kBase + 7 * kHour, "travel", 50.0, 0);
    EXPECT_EQ(ok["status"], "ok") << ok.dump();
    EXPECT_EQ(ok["percentSource"], "request");
    EXPECT_EQ(ok["headlineHours"], ok["hoursRemaining"]["low"]);
    EXPECT_EQ(ok["uncertaintyDetail"]["lookbackDays"], 1);
    EXPECT_NEAR(ok["hoursRemaining"]["expected"].get<double>(), 5.0, 0.05);
    EXPECT_EQ(ok["maxHours"], 72.0);
    EXPECT_EQ(ok["guarantee"], false);

    // Without a percent the last reading counts only when at most 30 minutes old.
    const std::uint64_t last = kBase + 5 * kHour + 12 * 5 * kMinute + kMinute;
    EXPECT_EQ((*battery_estimate(h.db, last + 30 * kMinute, "balanced", std::nullopt, 1))["percentSource"],
              "latest_recorded_reading");
    // One millisecond past 30 minutes the reading is too old, and the reply gives a reason instead
    // of an estimate.
    EXPECT_EQ((*battery_estimate(h.db, last + 30 * kMinute + 1, "balanced", std::nullopt, 1))["reason"],
              "No recent battery reading and no percent given; cannot say how much charge there is now.");
}

TEST(Battery, DrainAndCompare) {
    AnalysisDb h;
    // 24 steps of 5 minutes make sessions of 2 hours, started 3 hours apart so that they don't
    // overlap. The first day drains 20% an hour, the second 2%.
    for (int k = 0; k < 2; ++k) session(h, kBase + k * 3 * kHour, 25, 5 * kMinute, 90, 20);
    for (int k = 0; k < 2; ++k) session(h, kBase + kDay + k * 3 * kHour, 25, 5 * kMinute, 90, 2);
    // This reading is in state 2 and adds no session; it carries the cycle count and the capacity
    // for the health block, where 91.25 is rounded to 91.3.
    h.battery(kBase + 2 * kDay, 50, 2, 300, 91.25);

    auto drain = *battery_drain(h.db, kBase, kBase + 2 * kDay);
    EXPECT_EQ(drain["status"], "ok");
    EXPECT_EQ(drain["usableSessions"], 4);
    EXPECT_EQ(drain["sessions"].size(), 4u);
    EXPECT_EQ(drain["health"], nlohmann::json({{"cycleCount", 300}, {"capacityPct", 91.3}, {"source", "os_battery_report"}}));
    EXPECT_EQ(drain["limitations"].back(),
              "Top apps come only from recorded top-process samples taken while on battery; an app outside the top "
              "list is unobserved, not idle. Association is not cause.");

    // The first period stops one millisecond before the second begins, so that no reading counts
    // in both. The difference is the second minus the first: 2 - 20 = -18.
    auto compare = *battery_compare(h.db, {kBase, kBase + kDay - 1}, {kBase + kDay, kBase + 2 * kDay});
    EXPECT_EQ(compare["verdict"], "lower") << compare.dump();
    EXPECT_EQ(compare["b"]["verdict"], "lower");
    EXPECT_NEAR(compare["differencePctPerHour"].get<double>(), -18.0, 0.01);
    // If one side has no session, the difference is null; a 0 would read as equal drain.
    auto none = *battery_compare(h.db, {kBase, kBase + kDay - 1}, {0, 1});
    EXPECT_EQ(none["status"], "insufficient_data");
    EXPECT_EQ(none["note"], "At least one period has no usable discharging session.");
    EXPECT_TRUE(none["differencePctPerHour"].is_null());
}

// ---- diagnostic report

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The loop runs one past the last character so that the end of the text closes the final line.
    // Testing for the end first keeps text[i] from being read there. A text ending in a newline
    // yields one more, empty, line.
    for (std::size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

TEST(ReportExport, EmptyDatabaseHead) {
    AnalysisDb h;
    test::TimeZone berlin(test::kBerlinZone);
    auto reply = export_report(h.db, 1'699'999'200'000ULL, 1'700'002'800'000ULL, 42);
    ASSERT_TRUE(reply) << reply.error();
    // Local time; the clock of the request (1970) is not in the range's year, so the year is written.
    const std::vector<std::string> head = {
        "# Vorn diagnostic report", "", "Range: Nov 14, 2023, 23:00 to Nov 15, 2023, 00:00", "",
        "Built only from data Vorn recorded on this device. Contains only recorded system measurements (CPU, "
        "memory, free disk space, top application names). It contains no keystrokes, documents, file names or file "
        "contents.",
        "", "## Coverage", "", "- Samples in range: 0", "- First / last sample: none / none", "- Process snapshots: 0",
        "", "## CPU and memory", "", "- CPU: median n/a%, maximum n/a%", "- Memory in use: median n/a%, maximum n/a%",
        "", "## Disks", "", "No disk samples in this range.", "", "", "## Storage forecast", ""};
    const auto lines = lines_of((*reply)["report"].get<std::string>());
    // The size is checked fatally first, since the next line takes head.size() elements from the
    // start of lines.
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    const std::string md = (*reply)["report"];
    EXPECT_NE(md.find("\n## Performance incidents\n\nNone recorded in this range.\n"), std::string::npos);
    // The forecast's status is told in words; the JSON keeps its code.
    EXPECT_NE(md.find("\n## Storage forecast\n\n- Status: Not enough recorded history for a trend\n"), std::string::npos) << md;
    EXPECT_EQ(md.find("insufficient_data"), std::string::npos);
    EXPECT_EQ((*reply)["json"]["forecast"]["status"], "insufficient_data");
    EXPECT_TRUE(md.ends_with("- No samples were recorded in this range.\n"));

    const auto& j = (*reply)["json"];
    std::vector<std::string> keys;
    // nlohmann::json keeps object keys sorted, so this list is alphabetical whatever order the
    // report was built in. It fixes the set of top-level keys: a new one must be added here as
    // well.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"appCost", "causality", "coverage", "disks", "forecast", "generatedAtMs",
                                              "incidents", "limitations", "privacy", "range", "schema", "summary"}));
    EXPECT_EQ(j["generatedAtMs"], 42);
    EXPECT_TRUE(j["coverage"]["firstMs"].is_null());
    EXPECT_TRUE(j["summary"]["cpuPercent"]["median"].is_null());
    EXPECT_EQ(j["limitations"].back(), "No samples were recorded in this range.");
    EXPECT_EQ(j["limitations"].size(), 8u + 2u + 1u);
    EXPECT_EQ(export_report(h.db, 2, 1, 0).error(), "fromMs must be <= toMs");
}

// The largest volume's summary comes from the rows the forecast reads, the other's from the store: both
// count only the window's rows (ends included) and find the lowest free space inside it.
TEST(ReportExport, DiskSummariesOfTheChosenAndOtherVolumes) {
    AnalysisDb h;
    // Values 0 and 6 lie one minute outside the window on either side and are lower than all those
    // inside, so a read that goes too far shows up in the lowest, first or last figure. Inside, D:
    // runs from 60 to 57 with a low of 40, and C: from 20 to 9 with a low of 5.
    const std::int64_t big_free[] = {1, 60, 55, 40, 58, 57, 2};
    const std::int64_t small_free[] = {1, 20, 18, 19, 5, 9, 1};
    for (int i = 0; i < 7; ++i) {
        AnalysisDb::Row r;
        r.ts = kBase + static_cast<std::uint64_t>(i) * kMinute;
        r.disks = {{"C:", 100 * kGiB, small_free[i] * kGiB}, {"D:", 200 * kGiB, big_free[i] * kGiB}};
        h.add(r);
    }
    auto reply = export_report(h.db, kBase + kMinute, kBase + 5 * kMinute, 0);
    ASSERT_TRUE(reply) << reply.error();
    const auto row = [](std::string mount, std::int64_t first, std::int64_t last, std::int64_t min, std::int64_t total) {
        return nlohmann::json{{"mount", mount},
                              {"samples", 5},
                              {"firstFreeBytes", first * kGiB},
                              {"lastFreeBytes", last * kGiB},
                              {"minFreeBytes", min * kGiB},
                              {"totalBytes", total * kGiB},
                              {"firstMs", kBase + kMinute},
                              {"lastMs", kBase + 5 * kMinute}};
    };
    EXPECT_EQ((*reply)["json"]["disks"], nlohmann::json::array({row("C:", 20, 9, 5, 100), row("D:", 60, 57, 40, 200)}));
    // D: is chosen for the forecast by its 200 GiB against 100, although C: is listed first.
    EXPECT_EQ((*reply)["json"]["forecast"]["volume"], "D:");
}

TEST(ReportExport, NamesAreBlankedAndFiguresWritten) {
    AnalysisDb h;
    const double cpu[] = {10, 20, 30, 40};
    for (int i = 0; i < 4; ++i) {
        AnalysisDb::Row r;
        r.ts = kBase + i * kMinute;
        r.cpu = cpu[i];
        r.disks = {{"C:\\", 100 * kGiB, (50 - i) * kGiB}};
        r.processes = {{"a|b#c", 12.5, 1024}};
        h.add(r);
    }
    auto reply = export_report(h.db, kBase, kBase + 3 * kMinute, 0);
    ASSERT_TRUE(reply) << reply.error();
    const std::string md = (*reply)["report"];
    EXPECT_NE(md.find("- CPU: median 25.0%, maximum 40.0%\n"), std::string::npos) << md;
    EXPECT_NE(md.find("- C:: free 47.0 GB at the end (lowest 47.0 GB), size 100.0 GB\n"), std::string::npos) << md;
    EXPECT_NE(md.find("- a b c: average CPU 12.5%, peak 12.5%, average memory 1.0 KB, seen in 4 samples (low "
                      "confidence)\n"),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("- Samples in range: 4\n"), std::string::npos);
    EXPECT_EQ((*reply)["json"]["disks"][0]["mount"], "C:\\");
    EXPECT_EQ((*reply)["json"]["disks"][0]["samples"], 4);
    EXPECT_EQ((*reply)["json"]["summary"]["cpuPercent"], nlohmann::json({{"median", 25.0}, {"max", 40.0}}));
}

// Incidents are listed by the measure's name, not the metric's code.
TEST(ReportExport, IncidentLinesNameTheMeasure) {
    AnalysisDb h;
    for (int i = 0; i < 5; ++i) {
        AnalysisDb::Row r;
        // Both measures stay above 90% for all five samples, so each yields an incident.
        r.ts = kBase + i * kMinute;
        r.cpu = 95;
        r.memory_pct = 96;
        h.add(r);
    }
    auto reply = export_report(h.db, kBase, kBase + 4 * kMinute, 0);
    ASSERT_TRUE(reply) << reply.error();
    const std::string md = (*reply)["report"];
    const std::size_t section = md.find("\n## Performance incidents\n\n");
    ASSERT_NE(section, std::string::npos) << md;
    // The search begins at the incident section, so a similar line in an earlier section can't
    // satisfy it. The two checks for metric codes cover the whole text.
    EXPECT_NE(md.find("\n- CPU use ", section), std::string::npos) << md;
    EXPECT_NE(md.find("\n- Memory use ", section), std::string::npos) << md;
    EXPECT_EQ(md.find("\n- cpu "), std::string::npos) << md;
    EXPECT_EQ(md.find("\n- memory "), std::string::npos) << md;
    EXPECT_EQ((*reply)["json"]["incidents"][0]["metric"], "cpu");
}

// Numbers get exactly one decimal. 97.25 is exact in binary and lies midway, and it becomes 97.2,
// to the even digit, unlike the 91.25 of the battery test that becomes 91.3. A string is not
// converted, even if it holds digits.
TEST(ReportExport, NumberOrNa) {
    EXPECT_EQ(number_or_na(nlohmann::json(3)), "3.0");
    EXPECT_EQ(number_or_na(nlohmann::json(97.25)), "97.2");
    EXPECT_EQ(number_or_na(nlohmann::json(nullptr)), "n/a");
    EXPECT_EQ(number_or_na(nlohmann::json("1")), "n/a");
}

}  // namespace
}  // namespace vorn
