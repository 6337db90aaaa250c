// The strict history records and the lenient analysis records, read from the replies' own shapes.
#include <gtest/gtest.h>

#include "history/history_models.h"
#include "intelligence/intelligence_models.h"
#include "history_fakes.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

TEST(HistoryModels, StatusReadsWholeNumbersAndOptionalRecorder) {
    // 9007199254740993 is 2^53 + 1, which a double would round to ...992, so the size must not
    // pass through one. Whole numbers written as 12.0 or 1.7e12 are accepted, and null counts as
    // absent.
    HistoryStatus s = HistoryStatus::fromJson(json(R"({"path":"/d/history.sqlite","db_bytes":9007199254740993,
        "samples":12.0,"oldest_ms":1.7e12,"newest_ms":null,"recorder":null})"));
    EXPECT_EQ(s.samples, 12);
    EXPECT_EQ(s.dbBytes, 9007199254740993LL);  // above 2^53, read without loss
    EXPECT_EQ(s.oldestMs, 1'700'000'000'000LL);
    EXPECT_FALSE(s.newestMs);
    EXPECT_FALSE(s.recorder);

    RecorderState r = HistoryStatus::fromJson(json(R"({"path":"p","db_bytes":1,"samples":2.9,
        "recorder":{"running":true,"samples_written":3,"interval_secs":15,"on_battery":true,"battery_percent":41.6}})"))
                          .recorder.value();
    EXPECT_TRUE(r.running);
    EXPECT_EQ(r.intervalSecs, 15);
    // in_burst is missing from the reply and reads as false.
    EXPECT_FALSE(r.inBurst);
    EXPECT_EQ(r.batteryPercent, 41.6);

    // Strict fields: a missing samples count fails the whole record, and so does a size given as
    // text, with a message that names the type found.
    EXPECT_NE(thrownText([] { HistoryStatus::fromJson(json(R"({"path":"p","db_bytes":1})")); }), "<no error>");
    EXPECT_NE(thrownText([] { HistoryStatus::fromJson(json(R"({"path":"p","db_bytes":"1","samples":1})")); }).indexOf("text"), -1);
}

TEST(HistoryModels, SeriesTakesUnitFromTheReplyAndSortsBucketsAndGaps) {
    // The outer unit "bytes" wins over the inner "percent". Buckets arrive as 20, 10 and gaps as
    // 50, 5; both must come out ascending by start.
    ChartData d = ChartData::fromResponse(json(R"({"unit":"bytes","total_bytes":null,"series":{"unit":"percent",
        "buckets":[{"start":20,"end":30,"min":1,"mean":2,"max":3,"samples":1},{"start":10,"end":20,"min":1,"mean":2,"max":3,"samples":1}],
        "gaps":[{"from":50,"to":60},{"from":5,"to":6}],"raw_samples":2,"typical_interval_ms":null}})"));
    EXPECT_EQ(d.unit, "bytes");
    EXPECT_EQ(d.buckets[0].start, 10);
    EXPECT_EQ(d.gaps[0].from, 5);
    EXPECT_FALSE(d.typicalIntervalMs);
    EXPECT_FALSE(d.totalBytes);

    // Without a "series" wrapper the reply itself is read as the series, and a null unit becomes
    // percent.
    ChartData bare = ChartData::fromResponse(json(R"({"buckets":[],"gaps":[],"raw_samples":0,"unit":null})"));
    EXPECT_EQ(bare.unit, "percent");
    EXPECT_TRUE(bare.isEmpty());
}

TEST(HistoryModels, RollupFoldKeepsTheDiskWithLeastFreeSpaceEarlierOnTies) {
    // Splices the disks array into an otherwise valid day. The joined bytes are a temporary, but
    // they live until json() has copied them.
    auto day = [](const char* disks) {
        return DayRollup::fromJson(json((QByteArray(R"({"day_start_ms":0,"samples":1,"cpu_median":1,"cpu_max":2,
            "memory_median_percent":3,"memory_max_percent":4,"disks":)") + disks + "}").constData()));
    };
    EXPECT_FALSE(day("[]").minAvailableBytes);
    // The two disks with 3e9 free tie below 5e9, and the earlier one is kept, so the total is 2
    // and not 3.
    DayRollup d = day(R"([{"min_available_bytes":5e9,"total_bytes":1},{"min_available_bytes":3e9,"total_bytes":2},
                         {"min_available_bytes":3e9,"total_bytes":3}])");
    EXPECT_EQ(d.minAvailableBytes, 3'000'000'000LL);
    EXPECT_EQ(d.totalBytes, 2);
    EXPECT_FALSE(day(R"([{"total_bytes":7}])").minAvailableBytes);  // one disk: the figure is optional
    // With two disks the figures must be compared, so one without min_available_bytes fails the
    // day.
    EXPECT_NE(thrownText([&] { day(R"([{"total_bytes":7},{"min_available_bytes":1,"total_bytes":1}])"); }), "<no error>");
}

TEST(HistoryModels, IncidentsCompareAndDetectiveReports) {
    Incident i = Incident::fromJson(json(R"({"metric":"cpu","start_ms":36000000,"end_ms":36450000,"peak":97.5,
        "mean":93,"samples":9,"process_snapshots":9,"apps":[{"name":"a","snapshots_seen":2,"mean_cpu_percent":50,"mean_memory_bytes":10}]})"));
    // 36,450,000 - 36,000,000 = 450,000 ms, or seven and a half minutes.
    EXPECT_EQ(i.duration(), 450'000);
    EXPECT_EQ(i.apps[0].name, "a");

    const char* hyp = R"({"question":"Why does my computer feel slow?","from_ms":0,"to_ms":1,"samples_in_window":4,
        "hypotheses":[{"id":"h","title":"t","summary":"s","confidence":"high","supporting":[],"contradicting":[],
        "rule":"r","limitation":"l"}],"cannot_know":["x",3],"insufficient_data":null})";
    // The 3 in cannot_know does not stop the report from being read; that list is checked only
    // when cannotKnow() is called.
    DetectiveReport r = DetectiveReport::fromJson(json(hyp));
    EXPECT_TRUE(r.hypotheses[0].supporting.isEmpty());
    EXPECT_FALSE(r.insufficientData);
    EXPECT_NE(thrownText([&] { r.cannotKnow(); }), "<no error>");  // a non-text sentence fails when listed
    // Cuts out the limitation by its exact text, so this must match how hyp is written. A
    // hypothesis without a limitation fails the whole report.
    QByteArray noLimit = QByteArray(hyp).replace(R"(,"limitation":"l")", "");
    EXPECT_NE(thrownText([&] { DetectiveReport::fromJson(json(noLimit.constData())); }), "<no error>");

    // A finding without its id fails with the finding reader's own schema message.
    EXPECT_NE(thrownText([] { CompareResult::fromJson(json(R"({"findings":[{"severity":"info"}],"shifts":[],"min_samples_per_window":20})")); })
                  .indexOf("schema mismatch"), -1);
}

TEST(IntelligenceModels, LenientReadersAndBands) {
    // Each odd entry here is dropped or turned into text instead of failing the result.
    CausalityResult c = CausalityResult::fromJson(json(R"({"changePoints":[1,{"atMs":5}],"narrative":7,
        "limitations":["a",null,2],"contributors":[{"evidence":[{"label":"Peak","value":"92%"},{"value":"92%"},3],
        "confidence":0.7,"uncertainty":0.39999},{"confidence":"likely","uncertainty":null}]})"));
    // The bare 1 is not an object and is skipped, which leaves one change point.
    ASSERT_EQ(c.changePoints.size(), 1);
    EXPECT_EQ(c.changePoints[0].atMs, 5);
    EXPECT_EQ(c.changePoints[0].metric, "");
    EXPECT_EQ(c.narrative, "");
    // null is dropped, while the number 2 is kept as text.
    EXPECT_EQ(c.limitations, (QStringList{"a", "2"}));
    // Label and value are joined with a colon, a value without a label stands alone, and a plain
    // number becomes text.
    EXPECT_EQ(c.contributors[0].evidence, (QStringList{"Peak: 92%", "92%", "3"}));
    EXPECT_EQ(c.contributors[0].confidence, "high (0.70)");
    // 0.39999 falls in the low band and is printed with two decimals, as 0.40.
    EXPECT_EQ(c.contributors[0].uncertainty, "low (0.40)");
    // A confidence that is already text is kept as it is, with no band or number added.
    EXPECT_EQ(c.contributors[1].confidence, "likely");
    EXPECT_FALSE(c.contributors[1].uncertainty);
    EXPECT_EQ(confidenceBand(0.45), "moderate (0.45)");
    // Leniency covers the entries, not the list: text where the array belongs still fails.
    EXPECT_NE(thrownText([] { CausalityResult::fromJson(json(R"({"changePoints":"none"})")); }), "<no error>");

    // An unrecognised status becomes unknown, and an interval counts only as exactly two numbers.
    // Three numbers, or a pair with text in it, leave it empty; negative bounds are kept.
    StorageForecast f = StorageForecast::fromJson(json(R"({"status":"OK","ci95":[1,2,3]})"));
    EXPECT_EQ(f.status, ForecastStatus::unknown);
    EXPECT_FALSE(f.ci95);
    EXPECT_FALSE(StorageForecast::fromJson(json(R"({"ci95":["a",2]})")).ci95);
    EXPECT_EQ(StorageForecast::fromJson(json(R"({"status":"no_trend","ci95":[-3,-1]})")).ci95->first, -3);

    AppCostResult a = AppCostResult::fromJson(json(R"({"status":"insufficient_data","apps":[{"avgRssBytes":2.7}]})"));
    EXPECT_TRUE(a.insufficientData);
    // An app without a name is still listed, as "Unknown", and its 2.7 bytes are cut to 2, not
    // rounded to 3.
    EXPECT_EQ(a.apps[0].name, "Unknown");
    EXPECT_EQ(a.apps[0].avgRssBytes, 2);
}

TEST(IntelligenceModels, FormatDays) {
    // Rounding comes before the wording: 0.96 becomes 1 and takes the singular, and 9.96 becomes
    // "10 days" without a decimal. 2.54 keeps one decimal, 12.5 rounds up to a whole 13, and
    // negative values are held at 0.
    const std::pair<double, const char*> cases[] = {
        {0.96, "1 day"}, {2.54, "2.5 days"}, {12.5, "13 days"}, {-3, "0 days"}, {1, "1 day"}, {3, "3 days"}, {9.96, "10 days"}};
    for (auto [days, text] : cases) EXPECT_EQ(formatDays(days), text) << days;
}
