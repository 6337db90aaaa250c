// The care overview's computations and controller: trend runs from a history series, the busiest apps
// merged by name, the main volume and the storage card, the health card's texts, the history lines' loading
// and the controller's relaying and disposal.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "fake_diagnostics.h"
#include "history_fakes.h"
#include "scripted_control.h"
#include "simple/care_storage.h"
#include "simple/health_summary.h"
#include "simple/overview_controller.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Times here are in milliseconds. The helpers below take minutes and multiply by this, so
// bucket(15, 15, 2) runs from 900,000 to 1,800,000.
constexpr qint64 kMin = 60'000;
// The fixed clock handed to HealthHistory. The request texts expected further down are computed
// from it, so changing it means changing those literals too.
constexpr qint64 kNow = 1'765'000'000'000;

// Takes start and length in minutes. Only the mean is given a value, because the runs are compared
// by their means.
ChartBucket bucket(qint64 startMin, qint64 spanMin, double mean) {
    ChartBucket b;
    b.start = startMin * kMin;
    b.end = (startMin + spanMin) * kMin;
    b.mean = mean;
    b.samples = 1;
    return b;
}

// Builds the answer to a "series" request from start minutes and means. Buckets are 15 minutes
// long, so under the run rules a pause of more than 45 minutes between two of them starts a new
// run.
QJsonObject seriesReply(std::initializer_list<std::pair<qint64, double>> startsAndMeans) {
    QJsonArray buckets;
    for (auto [startMin, mean] : startsAndMeans)
        buckets.append(QJsonObject{{"start", startMin * kMin}, {"end", (startMin + 15) * kMin}, {"samples", 3},
                                   {"min", mean}, {"mean", mean}, {"max", mean}});
    return QJsonObject{{"unit", "percent"}, {"series", QJsonObject{{"buckets", buckets}, {"gaps", QJsonArray{}}, {"raw_samples", 9}}}};
}

}  // namespace

// A pause is measured from one bucket's end to the next one's start, and splits only when it is
// longer than three times the typical interval or, without one, the middle bucket span. With
// 15-minute buckets, 15 to 60 is exactly 45 and holds, while 30 to 150 is 120 and splits. A
// recorded gap splits on its own, however short the pause, but only when it lies wholly between
// two neighbours: 31 to 34 fits between 30 and 35, where the 5-minute pause alone would hold.
TEST(HealthTrend, RunsBreakAtLongPausesAndRecordedGaps) {
    struct Case {
        const char* what;
        QList<ChartBucket> buckets;
        QList<ChartGap> gaps;
        std::optional<qint64> typicalMs;
        QList<QList<double>> runs;
    } cases[] = {
        {"no buckets", {}, {}, std::nullopt, {}},
        {"out of order, back to back", {bucket(30, 15, 3), bucket(0, 15, 1), bucket(15, 15, 2)}, {}, std::nullopt, {{1, 2, 3}}},
        // Threshold 45 minutes: a 2-hour pause splits, 45 minutes exactly does not.
        {"a 2-hour pause", {bucket(0, 15, 1), bucket(15, 15, 2), bucket(150, 15, 3)}, {}, std::nullopt, {{1, 2}, {3}}},
        {"a pause of exactly the threshold", {bucket(0, 15, 1), bucket(60, 15, 2)}, {}, std::nullopt, {{1, 2}}},
        // A typical interval of an hour lifts the threshold to 3 hours.
        {"a pause under the sampling threshold", {bucket(0, 15, 1), bucket(135, 15, 2)}, {}, 60 * kMin, {{1, 2}}},
        // The middle span is the upper one of two: 10 minutes, threshold 30, so a 20-minute pause holds.
        {"the middle of two spans", {bucket(0, 1, 1), bucket(21, 10, 2)}, {}, std::nullopt, {{1, 2}}},
        {"a recorded gap between buckets", {bucket(0, 15, 1), bucket(15, 15, 2), bucket(35, 15, 3)}, {{31 * kMin, 34 * kMin}}, std::nullopt, {{1, 2}, {3}}},
        {"a gap ending before the previous bucket's end", {bucket(0, 15, 1), bucket(15, 15, 2)}, {{5 * kMin, 10 * kMin}}, std::nullopt, {{1, 2}}},
        {"a gap ending after this bucket's start", {bucket(0, 15, 1), bucket(15, 15, 2)}, {{14 * kMin, 20 * kMin}}, std::nullopt, {{1, 2}}},
        // Zero-length buckets and no interval: no threshold at all, so even a long pause holds.
        {"no threshold", {bucket(0, 0, 1), bucket(600, 0, 2)}, {}, std::nullopt, {{1, 2}}},
    };
    for (const Case& c : cases) {
        ChartData chart;
        chart.buckets = c.buckets;
        chart.gaps = c.gaps;
        chart.typicalIntervalMs = c.typicalMs;
        EXPECT_EQ(HealthTrend::fromChart(chart).runs, c.runs) << c.what;
    }
}

// The third bucket starts 120 minutes after the second ends, past the 45-minute threshold, so the
// latest run is {30} alone and the earlier pair does not make the trend drawable.
TEST(HealthTrend, OnlyTheLatestRunIsDrawnAndItNeedsTwoValues) {
    ChartData chart;
    chart.buckets = {bucket(0, 15, 10), bucket(15, 15, 20), bucket(150, 15, 30)};
    HealthTrend t = HealthTrend::fromChart(chart);
    EXPECT_EQ(t.latestRun(), QList<double>{30});
    EXPECT_FALSE(t.drawable());
    // Starts at 165, exactly where the bucket from 150 ends, so it joins the latest run and gives
    // it the second value a line needs.
    chart.buckets.append(bucket(165, 15, 40));
    t = HealthTrend::fromChart(chart);
    EXPECT_EQ(t.latestRun(), (QList<double>{30, 40}));
    EXPECT_TRUE(t.drawable());
    EXPECT_FALSE(HealthTrend{}.drawable());
    EXPECT_TRUE(HealthTrend{}.latestRun().isEmpty());
}

// Merging has to come before sorting: beta's 30 beats both alpha entries taken singly (10 and 25),
// but their sum of 35 puts alpha first. Memory is summed the same way, while the pid is not
// combined.
TEST(BusiestByName, MergesByNameAndSortsByProcessorShare) {
    const QList<ProcessMetrics> merged = busiestByName({processWith(7, "alpha", 10, 100'000'000), processWith(8, "beta", 30, 0),
                                                        processWith(9, "alpha", 25, 50'000'000)});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].name, "alpha");
    EXPECT_EQ(merged[0].pid, 7);  // the first of the name
    EXPECT_DOUBLE_EQ(merged[0].cpuPercent, 35);
    EXPECT_EQ(merged[0].memoryBytes, 150'000'000);
    EXPECT_EQ(merged[1].name, "beta");

    // Equal shares keep the order in which they came in; the names are deliberately not
    // alphabetical, so a sort that fell back on the name would show up here.
    const QList<ProcessMetrics> tied = busiestByName({processWith(1, "c", 5, 0), processWith(2, "a", 5, 0), processWith(3, "b", 5, 0)});
    EXPECT_EQ((QStringList{tied[0].name, tied[1].name, tied[2].name}), (QStringList{"c", "a", "b"}));
    EXPECT_TRUE(busiestByName({}).isEmpty());
}

// The order of preference is "/", then "/System/Volumes/Data", then "/data", and failing those the
// first report. In the first three cases the expected mount is not first in the list, so its
// position cannot be what selects it.
TEST(CareStorage, MainVolumeOfTheReports) {
    // Only the mount differs between reports; the sizes are fillers that the choice must not
    // depend on.
    auto report = [](const char* mount) { return VolumeReport{QString::fromLatin1(mount), 1, 0, 0}; };
    struct Case {
        QList<VolumeReport> reports;
        const char* main;
    } cases[] = {
        {{report("/Volumes/USB"), report("/System/Volumes/Data"), report("/")}, "/"},
        {{report("/Volumes/USB"), report("/data"), report("/System/Volumes/Data")}, "/System/Volumes/Data"},
        {{report("/Volumes/USB"), report("/data"), report("/srv")}, "/data"},
        {{report("/Volumes/A"), report("/Volumes/B")}, "/Volumes/A"},
        {{report("/System/Volumes/Data/x"), report("//")}, "/System/Volumes/Data/x"},  // exact paths only
    };
    for (const Case& c : cases) EXPECT_EQ(mainVolume(c.reports).mount, c.main);
}

TEST(CareStorage, NumbersFromReportsBeforeTheReading) {
    Snapshot s;
    s.disks = {diskWith("C:\\", 500'000'000'000, 120'000'000'000)};
    // With no reports the numbers come from the snapshot's disk, which gives no "available"
    // figure. Used is total minus free: 500 − 120 = 380 billion bytes, a share of 0.76.
    const StorageNumbers live = storageNumbers({}, s);
    EXPECT_EQ(live.total, 500'000'000'000);
    EXPECT_EQ(live.free, 120'000'000'000);
    EXPECT_FALSE(live.available);
    EXPECT_EQ(live.used(), 380'000'000'000);
    EXPECT_DOUBLE_EQ(*live.usedShare(), 0.76);

    // The same snapshot is passed again, so a total of 1,000 billion shows that a report takes
    // precedence over the reading. The card divides by 1024 three times: 800,000,000,000 bytes
    // used become 745.1 GB.
    const StorageNumbers reported = storageNumbers({VolumeReport{"/", 1'000'000'000'000, 200'000'000'000, 260'000'000'000}}, s);
    EXPECT_EQ(reported.total, 1'000'000'000'000);
    const QVariantMap card = storageCard(reported, true);
    EXPECT_EQ(card["used"].toString(), "745.1 GB used of 931.3 GB");
    EXPECT_EQ(card["available"].toString(), "242.1 GB is available when Windows makes room for important things.");
    EXPECT_FALSE(storageCard(live, true).contains("available"));

    // A report without a total still wins over the snapshot, whose 500 billion is not borrowed to
    // fill the hole. Used then has no value, and the card's state is "unknown" rather than a
    // made-up figure.
    EXPECT_FALSE(storageNumbers({VolumeReport{"/", std::nullopt, 5, 5}}, s).used());  // no total reported
    EXPECT_EQ(storageCard(storageNumbers({VolumeReport{"/", std::nullopt, 5, 5}}, s), true)["state"], "unknown");
    // A total of zero gives no share at all, as there is nothing to divide by.
    EXPECT_FALSE((StorageNumbers{0, 0, std::nullopt}.usedShare()));
    // More free than total, as in 250 of 100, is held at 0 used instead of going to −150.
    EXPECT_EQ((StorageNumbers{100, 250, std::nullopt}.used()), 0);
}

// Used is total minus free, so 875 free of 1000 is 12.5 percent and reads 13; rounding halves to
// the even number would give 12. 996 free is 0.4 percent and reads 0.
TEST(CareStorage, PercentagesRoundHalvesAwayFromZero) {
    struct Case {
        qint64 total, free;
        const char* spoken;
    } cases[] = {{1000, 875, "13 percent of the disk is used"},  // 12.5
                 {1000, 125, "88 percent of the disk is used"},  // 87.5
                 {1000, 996, "0 percent of the disk is used"},
                 {1000, 0, "100 percent of the disk is used"}};
    for (const Case& c : cases)
        EXPECT_EQ(storageCard(StorageNumbers{c.total, c.free, std::nullopt}, true)["spoken"].toString(), c.spoken) << c.free;
}

// The texts differ on purpose: processor and memory are still expected and say "Reading…", while a
// missing free-space figure says "Not measured". The lists are empty, so a caller can go through
// them without checking for a reading first.
TEST(HealthView, WithoutAReadingEverythingWaits) {
    const QVariantMap v = healthView(std::nullopt, std::nullopt, 1, false);
    EXPECT_EQ(v["cpu"], "Reading…");
    EXPECT_EQ(v["mem"], "Reading…");
    EXPECT_EQ(v["free"], "Not measured");
    EXPECT_FALSE(v["hasReading"].toBool());
    EXPECT_TRUE(v["apps"].toList().isEmpty());
    EXPECT_TRUE(v["badges"].toList().isEmpty());
}

TEST(HealthView, TilesAppsAndBadgesOfAReading) {
    Snapshot s = snapshotWith(12.5, 3, 8);
    s.cpu.brand = "Ryzen 7";
    s.osName = "Windows";
    s.osVersion = "11 (26100)";
    // Five processes with four names, not in order of load. After merging, the list stops at
    // three, so delta with 0.5 drops out.
    s.topProcessesByCpu = {processWith(1, "alpha", 10, 100'000'000), processWith(2, "beta", 30, 2'000'000), processWith(3, "alpha", 25, 50'000'000),
                           processWith(4, "gamma", 1, 0), processWith(5, "delta", 0.5, 0)};
    const QVariantMap v = healthView(s, 120'000'000'000, 2, true);
    EXPECT_EQ(v["cpu"], "13% busy");
    EXPECT_EQ(v["mem"], "38% used");  // 37.5
    EXPECT_EQ(v["free"], "111.8 GB");
    EXPECT_EQ(v["liveCaption"], "The last 8 seconds of real readings, taken on this computer.");
    const QVariantList apps = v["apps"].toList();
    ASSERT_EQ(apps.size(), 3);
    EXPECT_EQ(apps[0].toMap()["name"], "alpha");
    EXPECT_EQ(apps[0].toMap()["detail"], "4% processor · 143.1 MB");  // 35 % of one core, of eight
    EXPECT_EQ(apps[1].toMap()["name"], "beta");
    EXPECT_EQ(apps[2].toMap()["name"], "gamma");
    const QVariantList badges = v["badges"].toList();
    ASSERT_EQ(badges.size(), 2);  // no swap
    EXPECT_EQ(badges[0].toMap()["text"], "Ryzen 7 · 8 cores");
    EXPECT_EQ(badges[1].toMap()["text"], "Windows 11 (26100)");

    // A total of zero means no percentage can be formed, so memory goes back to "Reading…"
    // although the snapshot itself is there.
    s.memory.totalBytes = 0;
    EXPECT_EQ(healthView(s, std::nullopt, 0, true)["mem"], "Reading…");
    // The system's reported name is translated for display: "Darwin" is shown as "macOS", whereas
    // "Windows" above passes through unchanged.
    s.osName = "Darwin";
    s.osVersion = "24.1";
    EXPECT_EQ(healthView(s, std::nullopt, 0, true)["badges"].toList()[1].toMap()["text"], "macOS 24.1");
}

// The last argument says whether the processor figures may be shown. While it is false, the 100
// percent and alpha's 400 are held back, and memory, free space and badges appear at once because
// they do not depend on it.
TEST(HealthView, AReadingNotYetMeasuredShowsAllButTheProcessor) {
    Snapshot s = snapshotWith(100, 3, 8);
    s.topProcessesByCpu = {processWith(1, "alpha", 400, 100'000'000)};
    const QVariantMap waiting = healthView(s, 120'000'000'000, 1, false);
    EXPECT_TRUE(waiting["hasReading"].toBool());
    EXPECT_EQ(waiting["cpu"], "Reading…");
    EXPECT_TRUE(waiting["apps"].toList().isEmpty());
    EXPECT_EQ(waiting["appsNote"], "Reading…");
    EXPECT_EQ(waiting["mem"], "38% used");
    EXPECT_EQ(waiting["free"], "111.8 GB");
    EXPECT_EQ(waiting["badges"].toList().size(), 2);
    // The snapshot is the same as above, so the figures that now appear were in it all along and
    // had only been withheld.
    const QVariantMap measured = healthView(s, 120'000'000'000, 2, true);
    EXPECT_EQ(measured["cpu"], "100% busy");
    EXPECT_EQ(measured["apps"].toList().size(), 1);
    EXPECT_EQ(measured["appsNote"], "");
}

// The limit itself is still neutral; caution starts one byte above it, at 2,000,000,001. A swap
// total of zero leaves the badge out altogether.
TEST(HealthView, SwapBadgeTurnsToCautionPastAQuarterOfMemory) {
    struct Case {
        qint64 swapTotal, swapUsed;
        const char* tone;  // none: no badge
    } cases[] = {{0, 0, nullptr}, {8'000'000'000, 2'000'000'000, "neutral"}, {8'000'000'000, 2'000'000'001, "caution"}};
    for (const Case& c : cases) {
        Snapshot s = snapshotWith(1, 1, 8'000'000'003);  // a quarter, in whole bytes: 2,000,000,000
        s.memory.swapTotalBytes = c.swapTotal;
        s.memory.swapUsedBytes = c.swapUsed;
        const QVariantList badges = healthView(s, std::nullopt, 0, true)["badges"].toList();
        if (!c.tone) {
            EXPECT_EQ(badges.size(), 2);
            continue;
        }
        // This must be an ASSERT: it leaves the test when the third badge is missing, where an
        // EXPECT would go on to read index 2 of a shorter list.
        ASSERT_EQ(badges.size(), 3);
        EXPECT_EQ(badges[2].toMap()["tone"], c.tone) << c.swapUsed;
        // Both sizes round to the same 1.9 GB, so the tone is the only thing that tells the two
        // cases apart.
        EXPECT_EQ(badges[2].toMap()["text"], "Swap 1.9 GB used");
    }
}

namespace {
// The history comes through a function that looks at `open` when it is called, so a test can open
// the history after HealthHistory has been built. That function captures `this`, so a Lines must
// stay where it was made and not be copied or moved.
struct Lines {
    std::shared_ptr<ScriptedHistory> history = std::make_shared<ScriptedHistory>();
    bool open = true;
    HealthHistory lines{[this]() -> std::shared_ptr<HistoryService> { return open ? history : nullptr; }, [] { return kNow; }};
    // `i` is the position of the request in the order sent, counted over all callers of this
    // history, not only over the status requests.
    void status(int i, qint64 samples) {
        history->reply(i, QJsonObject{{"path", "/d/history.sqlite"}, {"db_bytes", 4096}, {"samples", samples}});
    }
};
}  // namespace

// load() sends the status request alone; each later request goes out only when the one before it
// has been answered, so the replies must be given in the order 0, 1, 2.
TEST(HealthHistory, ReadsTheDayOfBothSeriesOneAfterTheOther) {
    Lines f;
    f.lines.load();
    ASSERT_EQ(f.history->ops(), QStringList{"status"});
    EXPECT_EQ(f.history->text(0), R"({"op":"status"})");
    f.status(0, 40);
    ASSERT_EQ(f.history->ops(), (QStringList{"status", "series"}));
    // The range starts 86,400,000 ms before kNow and ends 1 ms after it. A day in 96 buckets makes
    // 15 minutes each, the length seriesReply uses.
    EXPECT_EQ(f.history->text(1), R"({"op":"series","metric":"cpu","from":1764913600000,"to":1765000000001,"max_buckets":96})");
    f.history->reply(1, seriesReply({{0, 10}, {15, 20}}));
    ASSERT_EQ(f.history->ops(), (QStringList{"status", "series", "series"}));
    EXPECT_EQ(f.history->text(2), R"({"op":"series","metric":"memory","from":1764913600000,"to":1765000000001,"max_buckets":96})");
    // Attached only before the last reply, so the count of one belongs to the end of the load and
    // not to its earlier steps.
    QSignalSpy spy(&f.lines, &HealthHistory::changed);
    // From the first bucket's end at 15 to 150 is 135 minutes, over the 45-minute threshold.
    // Memory thus has two runs, and its trend stays empty although data was read.
    f.history->reply(2, seriesReply({{0, 50}, {150, 60}}));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(f.lines.cpuTrend(), (QList<qreal>{10, 20}));
    EXPECT_TRUE(f.lines.memTrend().isEmpty());  // the run after the pause holds one bucket
    EXPECT_EQ(f.lines.memory()->runs.size(), 2);
    EXPECT_EQ(f.lines.note(), "Lines show the last 24 hours of what Vorn recorded. Where nothing was recorded, no line is drawn.");
    f.lines.load();  // once per showing
    EXPECT_EQ(f.history->calls.size(), 3);
}

TEST(HealthHistory, NoSamplesOrAnyFailureLeavesNoLinesAndSaysSoQuietly) {
    const QString without = "Live readings. A 24-hour line appears here once you turn on recording in Settings; Vorn never records until you do.";
    {
        Lines f;
        f.lines.load();
        // Zero samples ends the load after the status reply: no series is requested and loading()
        // is false again.
        f.status(0, 0);
        EXPECT_EQ(f.history->ops(), QStringList{"status"});
        EXPECT_FALSE(f.lines.cpu());
        EXPECT_FALSE(f.lines.loading());
        EXPECT_EQ(f.lines.note(), without);
    }
    // The number is the position of the request that goes wrong: status, the processor series or
    // the memory series. The requests before it get good answers, so the load really reaches that
    // step.
    for (int failing : {0, 1, 2}) {
        Lines f;
        f.lines.load();
        if (failing == 0) f.history->fail(0, "history is closed");
        else f.status(0, 9);
        if (failing >= 1) {
            if (failing == 1) f.history->reply(1, QJsonObject{{"series", "not a series"}});  // unreadable
            else f.history->reply(1, seriesReply({{0, 10}, {15, 20}}));
        }
        // By now the processor series has been read successfully, yet cpu() must be empty below:
        // one failure discards both series, so the card does not show half a day's lines.
        if (failing == 2) f.history->fail(2, "database is locked");
        EXPECT_FALSE(f.lines.cpu()) << failing;
        EXPECT_FALSE(f.lines.memory()) << failing;
        EXPECT_FALSE(f.lines.loading()) << failing;
        EXPECT_EQ(f.lines.note(), without) << failing;
    }
}

TEST(HealthHistory, WaitsForHistoryToOpenAndDropsARepliesAfterItIsGone) {
    Lines f;
    f.open = false;
    // A load while the history is closed sends nothing and does not use up the one load per
    // showing; otherwise the second load() below would be ignored.
    f.lines.load();
    EXPECT_TRUE(f.history->calls.isEmpty());
    f.open = true;
    f.lines.load();
    EXPECT_EQ(f.history->ops(), QStringList{"status"});

    // Shares the history with `f.lines`, whose own status request is still waiting at index 0, so
    // this object's request is number 1.
    auto gone = std::make_unique<HealthHistory>([&f]() -> std::shared_ptr<HistoryService> { return f.history; }, [] { return kNow; });
    gone->load();
    gone.reset();
    f.status(1, 40);  // its continuation had the gone object as context: nothing more is sent
    EXPECT_EQ(f.history->ops(), (QStringList{"status", "status"}));
}

namespace {
// The order of the members matters: `overview` holds a pointer to `live`, so `live` has to be
// built before it and destroyed after it.
struct Overview {
    std::shared_ptr<FakeDiagnostics> diagnostics = std::make_shared<FakeDiagnostics>();
    std::shared_ptr<ScriptedControl> control = std::make_shared<ScriptedControl>();
    LiveController live{diagnostics};
    OverviewController overview{control, &live};
    // Asks for a sample and answers the newest pending request, hence size − 1 after sampleNow().
    // Settling comes last, so that the reading has arrived when the caller checks its effects.
    void reading(const Snapshot& s) {
        live.sampleNow();
        diagnostics->answer(int(diagnostics->pending.size()) - 1, s);
        ScriptedHistory::settle();
    }
};
}  // namespace

// Asking for the emptier twice must give the same object, so that callers share one state.
TEST(OverviewController, OwnsAPlainCleanupACareControllerAndOneEmptier) {
    Overview f;
    ASSERT_TRUE(f.overview.cleanup());
    EXPECT_EQ(f.overview.care()->phaseText(), "CarePhase.idle");
    EXPECT_EQ(carePhaseText(CarePhase::idle), "CarePhase.idle");
    TrashEmptier* emptier = f.overview.emptier();
    ASSERT_TRUE(emptier);
    EXPECT_EQ(f.overview.emptier(), emptier);
    // No category limit: a scan asks for every category.
    f.control->answer("cleanup.scan", R"({"planId":"p","items":[],"totals":{},"skipped":[]})");
    f.overview.cleanup()->scan();
    ScriptedHistory::settle();
    EXPECT_FALSE(f.control->last("cleanup.scan").contains("categories"));

    // Without a control client there is nothing to clean up with, so cleanup() and emptier() are
    // null and callers must check them; care() exists either way.
    OverviewController none{nullptr, &f.live};
    EXPECT_FALSE(none.cleanup());
    EXPECT_FALSE(none.emptier());
    EXPECT_TRUE(none.care());
}

// Changes of the care and cleanup controllers arrive as changed(), new readings as
// readingChanged(). They are counted apart, so a reading that also raised changed() would fail the
// later count of 2.
TEST(OverviewController, RelaysItsControllersUntilDisposed) {
    Overview f;
    QSignalSpy changed(&f.overview, &OverviewController::changed);
    QSignalSpy reading(&f.overview, &OverviewController::readingChanged);
    emit f.overview.care()->changed();
    f.overview.cleanup()->setApproved(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(reading.count(), 0);
    f.reading(snapshotWith(5, 1, 2));
    EXPECT_EQ(reading.count(), 1);

    f.overview.dispose();
    EXPECT_TRUE(f.overview.disposed());
    EXPECT_TRUE(f.overview.care()->disposed());
    // Approval was set to true above, so this is a real change; the counts stay as they were
    // because the relaying has stopped, not because nothing happened. The cleanup object can still
    // be reached after dispose().
    f.overview.cleanup()->setApproved(false);
    f.reading(snapshotWith(6, 1, 2));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(reading.count(), 1);
    f.overview.dispose();  // once only
}

// Two kinds of missing disk are told apart: before a reading the card says it is still reading,
// and after a reading that lists no disk it says the size was not reported.
TEST(OverviewController, DiskComesFromTheLatestReading) {
    Overview f;
    EXPECT_FALSE(f.overview.disk().total);
    EXPECT_EQ(f.overview.storageView()["text"], "Reading your disk…");
    Snapshot none = snapshotWith(5, 1, 2);
    f.reading(none);
    EXPECT_EQ(f.overview.storageView()["text"], "Disk size was not reported on this computer.");
    EXPECT_EQ(f.overview.healthView()["free"], "Not measured");
    Snapshot s = snapshotWith(5, 1, 2);
    // D: is listed before C: so that the test shows the list's order deciding, not the drive
    // letter.
    s.disks = {diskWith("D:\\", 2'000'000'000'000, 1'000'000'000'000), diskWith("C:\\", 500'000'000'000, 120'000'000'000)};
    f.reading(s);
    EXPECT_EQ(f.overview.disk().total, 2'000'000'000'000);  // the first distinct volume
    EXPECT_EQ(f.overview.healthView()["free"], "931.3 GB");  // steps of 1024
    QSignalSpy changed(&f.overview, &OverviewController::changed);
    // In this setup the refresh is complete on return and raises no changed(); the spy is made
    // after the readings, so it counts the refresh alone.
    QFuture<void> refreshed = f.overview.refreshStorage();
    EXPECT_TRUE(refreshed.isFinished());
    EXPECT_EQ(changed.count(), 0);
}
