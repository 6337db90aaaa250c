// Find the slowdown, Storage forecast and App cost controllers against a scripted history.
#include <gtest/gtest.h>

#include "design/format.h"
#include "intelligence/intelligence_controllers.h"
#include "history_fakes.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {
// The windows expected below count back from this instant and end at kNow + 1. A week starts at
// 1,000,000,000,000 - 604,800,000 = 999,395,200,000.
constexpr qint64 kNow = 1'000'000'000'000;
MsClock fixedClock() {
    return [] { return kNow; };
}
// The deleter does nothing, so the shared pointer never frees a history that lives on the test's
// stack. Declare the history before the controller, so that it is destroyed after it.
std::shared_ptr<IntelligenceEngine> borrow(ScriptedHistory& h) {
    return std::shared_ptr<IntelligenceEngine>(&h, [](auto*) {});
}
const char* kSeries = R"({"unit":"percent","series":{"buckets":[{"start":1,"end":2,"min":1,"mean":2,"max":3,"samples":1}],"gaps":[],"raw_samples":1}})";
}  // namespace

// With no handler set, the history holds its requests and the test answers them by index in the
// order it chooses, which is what lets a reply arrive late here.
TEST(SlowdownController, SendsTheWindowThenTheSeriesAndDropsStaleReplies) {
    ScriptedHistory h;
    SlowdownController c(borrow(h), fixedClock());
    c.setRange(SlowdownRange::week);
    EXPECT_EQ(h.text(0), R"({"op":"causality.investigate","fromMs":999395200000,"toMs":1000000000001,"metric":"cpu"})");
    // The week's cpu investigation is call 0 and this one is call 1, so the series request that
    // follows its reply is call 2.
    c.setMetric(SlowdownMetric::memory);  // a second choice while the first runs
    h.reply(1, json(R"({"changePoints":[{"atMs":5,"metric":"memory"}],"narrative":"n"})"));
    EXPECT_EQ(h.text(2), R"({"op":"series","metric":"memory","from":999395200000,"to":1000000000001,"max_buckets":240})");
    // The change points are in, but loading lasts until the series request has ended too.
    EXPECT_TRUE(c.loading());
    h.reply(0, json(R"({"changePoints":[{"atMs":1}]})"));  // the first reply arrives last
    // A stale reply that was accepted would add a fourth request here, and the result below would
    // show 1 instead of 5.
    EXPECT_EQ(h.calls.size(), 3);
    h.reply(2, json(kSeries));
    EXPECT_FALSE(c.loading());
    EXPECT_EQ(c.result()->changePoints[0].atMs, 5);
    ASSERT_TRUE(c.series());
    EXPECT_EQ(c.chartTitle(), "Memory (7 d)");

    // The 24 h window gives change-point markers 576,000 ms wide.
    c.setRange(SlowdownRange::day);
    h.reply(3, json(R"({"changePoints":[{"atMs":100}]})"));
    h.fail(4, "series failed");  // silent: the result shows without a chart
    EXPECT_FALSE(c.hasError());
    EXPECT_FALSE(c.series());
    // A change point is one instant, so its marker is given a width: 576,000 ms is 1/150 of the
    // day's 86,400,000 ms.
    EXPECT_EQ(c.markers()[0].toMap().value("end").toDouble(), 100 + 576000);
}

TEST(SlowdownController, FailuresExportAndTheDiskMetric) {
    ScriptedHistory h;
    SlowdownController c(borrow(h), fixedClock());
    h.handler = [](const OrderedJson& r) -> QJsonObject {
        const QString op = r.value("op").toString();
        if (op == "recorder.export") return QJsonObject{{"report", "# Report"}};
        if (op == "mounts") return QJsonObject{{"mounts", QJsonArray{}}};
        // A string where a list belongs makes the investigation's reply unreadable.
        return json(R"({"changePoints":"text"})");
    };
    std::optional<QString> text = awaitFuture(c.exportReport());  // before any investigation: the range ending now
    // With no range chosen yet, the window is 24 hours: 1,000,000,000,000 - 86,400,000 =
    // 999,913,600,000.
    EXPECT_EQ(h.text(0), R"({"op":"recorder.export","fromMs":999913600000,"toMs":1000000000001})");
    EXPECT_EQ(text, "# Report");
    EXPECT_TRUE(c.exported());

    // An unreadable reply gives the general message, while a HistoryException, further down, shows
    // its own text. A new investigation also clears the exported state, even when it fails.
    awaitFuture(c.investigate());
    EXPECT_EQ(c.error(), "Vorn could not read the recorded history. Try again.");
    EXPECT_FALSE(c.exported());

    h.handler = [](const OrderedJson& r) -> QJsonObject {
        if (r.value("op") == QJsonValue("mounts")) return QJsonObject{{"mounts", QJsonArray{}}};
        return json(R"({"changePoints":[]})");
    };
    awaitFuture(c.setMetric(SlowdownMetric::disk));
    // Calls 0 and 1 were the export and the failed investigation, so mid(2) holds just what the
    // disk metric sent. A disk series needs a mount, so an empty list ends the load with a result
    // and no chart.
    EXPECT_EQ(h.ops().mid(2), (QStringList{"causality.investigate", "mounts"}));  // no mount: no series request
    EXPECT_TRUE(c.result());
    EXPECT_FALSE(c.series());

    h.handler = [](const OrderedJson&) -> QJsonObject { throw HistoryException("fromMs must be <= toMs"); };
    awaitFuture(c.investigate());
    EXPECT_EQ(c.error(), "fromMs must be <= toMs");
    EXPECT_TRUE(c.result());  // kept, hidden by the page
    // A failed export yields no text and reports through exportError(), apart from the
    // investigation's error().
    EXPECT_EQ(awaitFuture(c.exportReport()), std::nullopt);
    EXPECT_EQ(c.exportError(), "fromMs must be <= toMs");
}

TEST(StorageForecastController, LoadsTheForecastThenTheFirstMountsSeries) {
    ScriptedHistory h;
    h.handler = [](const OrderedJson& r) -> QJsonObject {
        const QString op = r.value("op").toString();
        if (op == "forecast.storage")
            return json(R"({"status":"ok","freeBytesNow":100e9,"slopeBytesPerDay":-2147483648,"ci95":[-3221225472,-1073741824],
                "daysToFull":{"low":33,"expected":50,"high":100},"samples":312,"coverageDays":1.5})");
        if (op == "mounts") return QJsonObject{{"mounts", QJsonArray{"/", "/data"}}};
        return json(R"({"unit":"bytes","series":{"buckets":[],"gaps":[],"raw_samples":0}})");
    };
    StorageForecastController c(borrow(h), fixedClock());
    awaitFuture(c.load());
    // The forecast looks back 30 days, 2,592,000,000 ms before kNow.
    EXPECT_EQ(h.text(0), R"({"op":"forecast.storage","fromMs":997408000000,"toMs":1000000000001})");
    // This reply names no volume, so call 1 asked for the mounts and the first of them, "/", is
    // charted.
    EXPECT_EQ(h.text(2), R"({"op":"series","metric":"disk_free_bytes","from":997408000000,"to":1000000000001,"max_buckets":240,"mount":"/"})");
    QVariantMap v = c.view();
    // The horizon is the high end of the days range plus 5%: 100 × 1.05 = 105.
    EXPECT_EQ(v.value("horizonText").toString(), "In 105 days");
    // A GB here is 1024³ bytes: 2,147,483,648 / 1,073,741,824 = 2.0. The trend's sign becomes the
    // word "down", while the interval keeps its minus signs.
    EXPECT_EQ(v.value("slopeText").toString(), "Trend: down 2.0 GB per day (95% interval -3.0 GB to -1.0 GB per day).");
    EXPECT_EQ(v.value("daysExpected").toString(), "50 days");
    EXPECT_EQ(recordingWords(*c.forecast(), false),
              "Recording is off, with 1.5 days (312 samples) recorded so far. Turn recording on in Settings to build this up.");
}

TEST(StorageForecastController, ChartsTheVolumeTheForecastIsFor) {
    ScriptedHistory h;
    h.handler = [](const OrderedJson& r) -> QJsonObject {
        const QString op = r.value("op").toString();
        if (op == "forecast.storage") return json(R"({"status":"ok","freeBytesNow":5e9,"volume":"/data","samples":3})");
        if (op == "mounts") return QJsonObject{{"mounts", QJsonArray{"/", "/data"}}};
        return json(R"({"unit":"bytes","series":{"buckets":[],"gaps":[],"raw_samples":0}})");
    };
    StorageForecastController c(borrow(h), fixedClock());
    awaitFuture(c.load());
    EXPECT_EQ(h.ops(), (QStringList{"forecast.storage", "series"}));  // no need to ask for the mounts
    // "/data" is second in the mounts list, so falling back to the first mount would chart another
    // volume than the one forecast.
    EXPECT_TRUE(h.text(1).contains(R"("mount":"/data")")) << h.text(1).toStdString();
    EXPECT_EQ(c.view().value("volume").toString(), "/data");
}

// Without a range of days the page says why, from the forecast's own figures.
TEST(StorageForecastController, NoDaysSayWhyFromTheTrend) {
    // Both replies lack daysToFull, and the slope's sign picks the sentence: +1e6 is not
    // shrinking, -1e6 is shrinking but has no range to show.
    const struct {
        const char* reply;
        const char* why;
    } cases[] = {
        {R"({"status":"ok","freeBytesNow":5e9,"slopeBytesPerDay":1e6,"samples":30})",
         "Free space is not shrinking over this range, so it is not heading toward full."},
        {R"({"status":"ok","freeBytesNow":5e9,"slopeBytesPerDay":-1e6,"samples":30,"limitation":"Too noisy."})",
         "Vorn could not put a range of days on this trend. See the limitation below."},
    };
    for (const auto& c : cases) {
        ScriptedHistory h;
        const QByteArray reply = c.reply;
        h.handler = [reply](const OrderedJson& r) -> QJsonObject {
            if (r.value("op").toString() == "forecast.storage") return json(reply.constData());
            if (r.value("op").toString() == "mounts") return QJsonObject{{"mounts", QJsonArray{"/"}}};
            return json(R"({"unit":"bytes","series":{"buckets":[],"gaps":[],"raw_samples":0}})");
        };
        StorageForecastController ctl(borrow(h), fixedClock());
        awaitFuture(ctl.load());
        const QVariantMap v = ctl.view();
        EXPECT_FALSE(v.value("hasDays").toBool()) << c.reply;
        EXPECT_EQ(v.value("noDaysText").toString(), c.why) << c.reply;
        EXPECT_FALSE(v.value("noDaysText").toString().contains("engine")) << c.reply;
    }
}

TEST(StorageForecast, AHorizonOfZeroOrBelowHidesTheProjection) {
    auto forecast = [](const char* days) {
        // The joined bytes are a temporary that lives to the end of the full expression, so
        // constData() stays valid while json() reads it.
        return StorageForecast::fromJson(json((QByteArray(R"({"status":"ok","freeBytesNow":1,"slopeBytesPerDay":-1,"ci95":[-2,0],"daysToFull":)") + days + "}").constData()));
    };
    // When high is present it decides, so its 0 hides the projection although expected is 5.
    EXPECT_FALSE(projectionOf(forecast(R"({"expected":5,"high":0})")));
    EXPECT_FALSE(projectionOf(forecast(R"({"expected":-4})")));
    EXPECT_FALSE(projectionOf(forecast(R"({"high":9})")));  // no expected: no projection
    // Without high the horizon comes from expected, with the same 5% added: 10 × 1.05 = 10.5. The
    // ASSERT stops the test before the next line dereferences an empty result.
    ASSERT_TRUE(projectionOf(forecast(R"({"expected":10})")));
    EXPECT_DOUBLE_EQ(projectionOf(forecast(R"({"expected":10})"))->horizonDays, 10.5);
}

TEST(AppCostController, RanksByTheChosenSortWithoutAskingAgain) {
    ScriptedHistory h;
    h.handler = [](const OrderedJson&) {
        return json(R"({"apps":[{"name":"beta","avgCpuPct":5,"avgRssBytes":10,"peakCpuPct":20},
            {"name":"Alpha","avgCpuPct":5,"avgRssBytes":30,"peakCpuPct":80},{"name":"alpha","avgCpuPct":9,"avgRssBytes":20}]})");
    };
    AppCostController c(borrow(h), fixedClock());
    awaitFuture(c.load());
    EXPECT_EQ(h.text(0), R"({"op":"appcost.apps","fromMs":999395200000,"toMs":1000000000001})");
    auto names = [&] {
        QStringList out;
        for (const AppCostRow& r : c.ranked()) out.append(r.name);
        return out;
    };
    // alpha leads with 9. Alpha and beta tie at 5 and do not keep the reply's order, where beta
    // came first.
    EXPECT_EQ(names(), (QStringList{"alpha", "Alpha", "beta"}));
    c.setSort(AppCostSort::memory);
    EXPECT_EQ(names(), (QStringList{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(h.calls.size(), 1);
    QVariantList rows = c.rows();
    // Peaks are scaled to the largest in the list: Alpha's 80 / 80 = 1.0 and beta's 20 / 80 =
    // 0.25. The rows follow the memory sort set above, so index 2 is beta.
    EXPECT_DOUBLE_EQ(rows[0].toMap().value("cpuPeak").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(rows[2].toMap().value("cpuPeak").toDouble(), 0.25);
    // A maximum of zero gives an empty bar instead of a division by zero.
    EXPECT_EQ(barFraction(5, 0), 0);
    // Presence may come as a share of 1 or as a percentage; 0.4567 and 45.67 both read 46%.
    EXPECT_EQ(presenceChip(0.4567), "Present in 46% of recorded samples");
    EXPECT_EQ(presenceChip(45.67), "Present in 46% of recorded samples");
}

TEST(SlowdownController, ChangePointLinesSayWhatMovedInPlainWords) {
    // Percentages are rounded to whole numbers, 37.9 to 38 and 99.8 to 100. Disk values are free
    // bytes: 107,374,182,400 / 1024³ = 100.0 GB. Without before and after, the line says only that
    // the metric changed.
    const struct {
        const char* json;
        const char* words;
    } cases[] = {
        {R"({"atMs":1,"metric":"cpu","before":37.9,"after":99.8,"significance":58.5})", "CPU use moved from 38% to 100%"},
        {R"({"atMs":1,"metric":"memory","before":52.2,"after":71.0})", "memory use moved from 52% to 71%"},
        {R"({"atMs":1,"metric":"disk","before":107374182400,"after":64424509440})", "free space moved from 100.0 GB to 60.0 GB"},
        {R"({"atMs":1,"metric":"cpu"})", "CPU use changed"},
    };
    for (const auto& c : cases) EXPECT_EQ(changePointWords(ChangePoint::fromJson(json(c.json))), c.words) << c.json;

    ScriptedHistory h;
    SlowdownController s(borrow(h), fixedClock());
    s.setRange(SlowdownRange::day);
    // The point lies 1,000,000 ms before kNow, inside the day's window. No series reply is given,
    // so the lines cannot depend on one.
    h.reply(0, json(R"({"changePoints":[{"atMs":999999000000,"metric":"cpu","before":10,"after":40,"significance":12.5}]})"));
    // The time is built with the app's own formatter, so this pins how the line is joined, not how
    // a clock time looks.
    EXPECT_EQ(s.view().value("changePoints").toStringList(),
              QStringList{formatClockTime(999999000000, true) + " · CPU use moved from 10% to 40%"});
}

TEST(StorageForecast, RecordingWordsSayNothingWasRecordedRatherThanZeroDays) {
    StorageForecast none;
    StorageForecast some;
    // A single sample also checks the singular "1 sample".
    some.samples = 1;
    some.coverageDays = 0.5;
    const struct {
        const StorageForecast* forecast;
        // Empty when it is not known whether recording is on; the sentence then leaves that out.
        std::optional<bool> recording;
        const char* words;
    } cases[] = {
        {&none, std::nullopt, "Nothing has been recorded so far."},
        {&none, true, "Recording is on, but nothing has been recorded yet."},
        {&none, false, "Recording is off and nothing has been recorded. Turn recording on in Settings to build this up."},
        {&some, true, "Recording is on, with 0.5 days (1 sample) recorded so far."},
    };
    for (const auto& c : cases) EXPECT_EQ(recordingWords(*c.forecast, c.recording), c.words) << c.words;
}
