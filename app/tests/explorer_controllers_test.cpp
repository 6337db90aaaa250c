// What changed, Incidents and Detective against a scripted history whose replies arrive in any order.
#include <gtest/gtest.h>

#include "history/explorer_controllers.h"
#include "history_fakes.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// This clock counts milliseconds, so a day is 86,400,000. Fixing it lets the tests compare request
// windows as exact text.
constexpr qint64 kNow = 1'000'000'000'000;
MsClock fixedClock() {
    return [] { return kNow; };
}

// A minimal reply with one bucket that the chart reader accepts; used wherever the values
// themselves do not matter.
const char* kSeries = R"({"unit":"percent","series":{"buckets":[{"start":1,"end":2,"min":1,"mean":2,"max":3,"samples":1}],
    "gaps":[],"raw_samples":1}})";
const char* kCompare = R"({"findings":[],"min_samples_per_window":20,"shifts":[{"metric":"cpu","before_median":10.4,
    "after_median":30.6,"delta":20.2,"robust_z":4.1,"before_samples":30,"after_samples":31}]})";

// The incident lasts 600,000 ms, ten minutes, which the replay request and the duration text below
// rely on. Its own peak of 99 differs from the chart maxima, so a test can tell which source was
// used.
QJsonObject incident(qint64 start, const char* metric = "cpu") {
    return QJsonObject{{"metric", metric}, {"start_ms", start}, {"end_ms", start + 600000}, {"peak", 99},
                       {"mean", 95}, {"samples", 10}, {"process_snapshots", 10}, {"apps", QJsonArray{}}};
}

// A replay carries the inner series objects directly, so the wrapper with the unit is removed
// first.
QJsonObject replayReply() {
    QJsonObject series = json(kSeries).value("series").toObject();
    return QJsonObject{{"cpu", series}, {"memory", series}, {"apps", QJsonArray{}}, {"from_ms", 0}, {"to_ms", 9}};
}

}  // namespace

TEST(WhatChangedController, SendsStatusCompareAndBothSeriesInOrder) {
    ScriptedHistory h;
    h.handler = [](const OrderedJson& r) {
        const QString op = r.value("op").toString();
        if (op == "status") return QJsonObject{{"samples", 42.0}};
        if (op == "compare") return json(kCompare);
        return json(kSeries);
    };
    // The empty deleter keeps the shared pointer from deleting h, which lives on the stack. For
    // that reason h is declared before the controller and outlives it.
    WhatChangedController c(std::shared_ptr<HistoryService>(&h, [](auto*) {}), fixedClock());
    awaitFuture(c.run());
    ASSERT_EQ(h.ops(), (QStringList{"status", "compare", "series", "series"}));
    // The earlier window ends where the later one starts, one day back: 1,000,000,000,000 -
    // 86,400,000 = 999,913,600,000. The upper end is one past the clock's time. The two series
    // requests span both windows.
    EXPECT_EQ(h.text(1), R"({"op":"compare","before":[999827200000,999913600000],"after":[999913600000,1000000000001]})");
    EXPECT_EQ(h.text(2), R"({"op":"series","metric":"cpu","from":999827200000,"to":1000000000001,"max_buckets":240})");
    EXPECT_EQ(h.text(3), R"({"op":"series","metric":"memory","from":999827200000,"to":1000000000001,"max_buckets":240})");
    EXPECT_TRUE(c.loaded());
    EXPECT_FALSE(c.loading());
    EXPECT_EQ(c.samples(), 42);
    ShiftTile t = shiftTile(c.result()->shifts[0]);
    EXPECT_EQ(t.value, "10% → 31%");
    EXPECT_EQ(t.detail, "+20.2 points · robust z 4.1 · 30/31 samples");
    EXPECT_TRUE(t.caution);
}

TEST(WhatChangedController, AStalerRunChangesNothingAndAFailureKeepsLoadedAndSamples) {
    ScriptedHistory h;
    WhatChangedController c(std::shared_ptr<HistoryService>(&h, [](auto*) {}), fixedClock());
    int notified = 0;
    QObject::connect(&c, &WhatChangedController::changed, [&] { ++notified; });
    // Without a handler the requests stay open, and the test answers them by their index in the
    // order they were sent.
    c.run();
    c.setPreset(ComparePreset::week);  // supersedes the first run
    ASSERT_EQ(h.ops(), (QStringList{"status", "status"}));
    const int before = notified;
    // Calls 0 and 1 are the two status requests. The superseded run still goes on to send calls 2
    // to 4 once its status is answered, and the current run sends 5 to 7, which makes the eight
    // counted below.
    h.reply(0, QJsonObject{{"samples", 5}});
    h.reply(2, json(kCompare));
    h.reply(3, json(kSeries));
    h.reply(4, json(kSeries));
    EXPECT_EQ(notified, before);  // the superseded run's answers are dropped
    EXPECT_FALSE(c.loaded());

    h.reply(1, QJsonObject{});  // no "samples": counts as 0
    h.reply(5, json(kCompare));
    h.reply(6, json(kSeries));
    h.reply(7, json(kSeries));
    ASSERT_EQ(h.calls.size(), 8);
    EXPECT_TRUE(c.loaded());
    EXPECT_EQ(c.samples(), 0);
    EXPECT_EQ(c.after()->fromMs, kNow - 7 * 86'400'000LL);

    // Status succeeds with 3 and the next request fails. The sample count must not become 3,
    // because it is taken over only when the run succeeds. The old result is cleared although
    // loaded stays true.
    h.handler = [](const OrderedJson& r) -> QJsonObject {
        if (r.value("op") == QJsonValue("status")) return QJsonObject{{"samples", 3}};
        throw HistoryException("history is closed");
    };
    awaitFuture(c.run());
    EXPECT_EQ(c.error(), "history is closed");
    EXPECT_TRUE(c.loaded());
    EXPECT_EQ(c.samples(), 0);  // kept from the last success
    EXPECT_FALSE(c.result());

    // A reply that cannot be read gets a general sentence, while a failure reported by the history
    // service is shown in its own words.
    h.handler = [](const OrderedJson&) { return QJsonObject{{"samples", "many"}}; };
    awaitFuture(c.run());
    EXPECT_EQ(c.error(), "Vorn could not read the recorded history. Try again.");
}

TEST(IncidentsController, ListsNewestFirstAndKeepsOrDropsTheSelection) {
    ScriptedHistory h;
    QJsonArray list{incident(1000), incident(5000), incident(5000, "memory")};
    // The list is captured by reference, so assigning to it later changes what the next load
    // receives.
    h.handler = [&](const OrderedJson& r) {
        if (r.value("op") == QJsonValue("incidents")) return QJsonObject{{"incidents", list}};
        return replayReply();
    };
    IncidentsController c(std::shared_ptr<HistoryService>(&h, [](auto*) {}), fixedClock());
    awaitFuture(c.load());
    // The window reaches back 30 days: 30 * 86,400,000 = 2,592,000,000 ms before the clock's time.
    EXPECT_EQ(h.text(0), QString(R"({"op":"incidents","from":997408000000,"to":1000000000001})"));
    ASSERT_EQ(c.incidents().size(), 3);
    // Two incidents start at 5000. They come out in the reverse of their order in the reply, so
    // memory is first and cpu second.
    EXPECT_EQ(c.incidents()[0].metric, "memory");
    EXPECT_EQ(c.indexOf(5000, "cpu"), 1);

    awaitFuture(c.selectIndex(1));
    EXPECT_EQ(h.text(1), R"({"op":"replay","start_ms":5000,"end_ms":605000,"pad_ms":600000})");
    ASSERT_TRUE(c.replay());

    // The selected incident moves from index 1 to 0, so the selection has to be matched by start
    // and metric, not by position.
    list = QJsonArray{incident(5000)};
    awaitFuture(c.load());
    EXPECT_TRUE(c.selected());  // same start and metric: kept with its replay
    EXPECT_TRUE(c.replay());
    list = QJsonArray{incident(9000)};
    awaitFuture(c.load());
    EXPECT_FALSE(c.selected());
    EXPECT_FALSE(c.replay());
    // One replay was loaded in this test; neither reloading the list nor losing the selection
    // raises the counter.
    EXPECT_EQ(c.replayGeneration(), 1);
}

TEST(IncidentsController, OnlyTheNewestReplayCountsAndFailuresAreWorded) {
    ScriptedHistory h;
    IncidentsController c(std::shared_ptr<HistoryService>(&h, [](auto*) {}), fixedClock());
    Incident a = Incident::fromJson(incident(1000)), b = Incident::fromJson(incident(2000));
    c.select(a);
    c.select(b);
    h.reply(1, replayReply());
    // Both replies have the same content, so the late one must be recognised by the request it
    // belongs to and not by its data.
    h.reply(0, replayReply());  // the first replay answers last
    EXPECT_EQ(c.selected()->startMs, 2000);
    ASSERT_TRUE(c.replay());
    // Selecting the first incident again sends a new request, call 2, because its late reply was
    // dropped and not kept.
    c.select(a);
    h.fail(2, "replay failed: boom");
    EXPECT_EQ(c.replayError(), "replay failed: boom");

    c.load();
    h.reply(3, QJsonObject{{"incidents", "none"}});
    EXPECT_EQ(c.error(), "Vorn could not read the recorded history. Try again.");
    EXPECT_FALSE(c.isLoaded());
}

TEST(IncidentsView, DurationsAndTheEvidenceTimeline) {
    // Below 60 minutes only minutes are shown; from 60 on, hours and the remainder: 125 minutes is
    // 2 h 5 min.
    const std::pair<qint64, const char*> cases[] = {{59 * 60000, "59 min"}, {60 * 60000, "1 h 0 min"}, {125 * 60000, "2 h 5 min"}};
    for (auto [ms, text] : cases) EXPECT_EQ(durationText(ms), text);

    Incident i = Incident::fromJson(incident(10 * 60000));
    ReplayData r;
    // The incident runs from 600,000 to 1,200,000. The buckets with 100 and 96 end at or before
    // its start and are left out. Two buckets tie at 97.4, and the first one's middle, (600,000 +
    // 660,000) / 2 = 630,000, becomes the time of the peak.
    r.cpu = ChartData::fromResponse(json(R"({"buckets":[{"start":0,"end":60000,"min":1,"mean":1,"max":100,"samples":1},
        {"start":540000,"end":600000,"min":1,"mean":1,"max":96,"samples":1},{"start":600000,"end":660000,"min":1,"mean":1,"max":97.4,"samples":1},
        {"start":700000,"end":760000,"min":1,"mean":1,"max":97.4,"samples":1}],"gaps":[],"raw_samples":4})"));
    QList<IncidentStep> steps = incidentTimeline(i, r);
    ASSERT_EQ(steps.size(), 4);
    EXPECT_EQ(steps[1].title, "Peak");
    EXPECT_EQ(steps[1].atMs, 630000);  // the earlier of two equal maxima; the bucket before the window never counts
    EXPECT_EQ(steps[1].text, "Highest recorded CPU value in this period: 97%.");
    EXPECT_EQ(steps[2].text, "No application data was recorded during this period.");
    EXPECT_EQ(steps[3].text, "CPU dropped back below the threshold. Lasted 10 min across 10 samples.");

    r.cpu = ChartData{};
    // The incident's recorded peak of 99 does not stand in for the missing chart value.
    EXPECT_EQ(incidentTimeline(i, r).size(), 3);  // no bucket in the window: no peak step
}

// Recorded processes stand beside the machine's processor chart: once a live reading gave the core count,
// their figures are shares of the machine, as on the live pages; before it, the figure as recorded says so.
TEST(IncidentsView, RecordedAppsReadOnTheScaleOfTheMachine) {
    QJsonObject withApp = incident(10 * 60000);
    withApp["apps"] = QJsonArray{QJsonObject{{"name", "build"}, {"snapshots_seen", 10}, {"mean_cpu_percent", 300.0},
                                             {"mean_memory_bytes", 1000}}};
    const Incident i = Incident::fromJson(withApp);
    // Builds the timeline afresh at each call, so the text follows the core count remembered at
    // that moment. An empty string means the step is absent.
    auto appsStep = [&] {
        for (const IncidentStep& s : incidentTimeline(i, ReplayData{}))
            if (s.title == "Recorded top consumers") return s.text;
        return QString();
    };
    // The remembered core count outlives a single call and is shared by the code under test, so it
    // is set to 0, meaning unknown, at the start and again at the end to keep it out of other
    // tests.
    rememberLogicalCores(0);
    EXPECT_EQ(processCpuText(300.0), "300% of one core");
    EXPECT_TRUE(appsStep().startsWith("build (300% of one core, ")) << appsStep().toStdString();
    rememberLogicalCores(8);
    // 300 / 8 = 37.5, rounded to 38. With one decimal, 12.5 / 8 = 1.5625 becomes 1.6.
    EXPECT_EQ(processCpuText(300.0), "38% CPU");
    EXPECT_EQ(processCpuText(12.5, 1), "1.6% CPU");
    EXPECT_TRUE(appsStep().startsWith("build (38% CPU, ")) << appsStep().toStdString();
    rememberLogicalCores(0);
}

TEST(DetectiveController, ChangingTheQuestionDropsARunningInvestigation) {
    ScriptedHistory h;
    DetectiveController c(std::shared_ptr<HistoryService>(&h, [](auto*) {}), fixedClock());
    const char* report = R"({"question":"Why did my free space shrink?","from_ms":0,"to_ms":1,"samples_in_window":4,
        "hypotheses":[],"cannot_know":[]})";
    c.setWindow(DetectiveWindow::week);
    c.setQuestion(DetectiveQuestion::storageFilled);
    c.investigate();
    // This is call 0, so setting the window and the question sent nothing. The window starts 7 *
    // 86,400,000 = 604,800,000 ms before the clock's time.
    EXPECT_EQ(h.text(0), R"({"op":"detective","question":"storage_filled","from":999395200000,"to":1000000000001})");
    h.reply(0, json(report));
    ASSERT_TRUE(c.report());

    c.investigate();
    EXPECT_TRUE(c.busy());
    EXPECT_TRUE(c.report());  // the previous report stays while the next runs
    // Setting the question it already has counts as a change too: the report is cleared and the
    // running request abandoned at once, so its later reply must not bring a report back.
    c.setQuestion(DetectiveQuestion::storageFilled);
    EXPECT_FALSE(c.busy());
    EXPECT_FALSE(c.report());
    h.reply(1, json(report));
    EXPECT_FALSE(c.report());

    c.investigate();
    h.reply(2, json(report));
    c.investigate();
    // A failed run reports its error but leaves the report of the previous success in place.
    h.fail(3, "detective failed");
    EXPECT_EQ(c.error(), "detective failed");
    EXPECT_TRUE(c.report());
    EXPECT_FALSE(c.busy());
}

TEST(DetectiveView, BadgeAndAgreementTexts) {
    EXPECT_EQ(confidenceBadgeText("high"), "High confidence");
    EXPECT_EQ(confidenceBadgeTone("high"), "good");
    EXPECT_EQ(confidenceBadgeTone("medium"), "caution");
    // An empty level gets a text of its own, so a missing confidence is not passed off as a low
    // one.
    EXPECT_EQ(confidenceBadgeText(""), "Confidence not stated");
    EXPECT_EQ(confidenceBadgeTone("low"), "neutral");
    EXPECT_EQ(agreementText(1, 0), "1 measurement agrees · 0 against");
    // The singular is used for exactly one measurement; zero takes the plural.
    EXPECT_EQ(agreementText(0, 0), "0 measurements agree · 0 against");
    EXPECT_EQ(agreementText(3, 1), "3 measurements agree · 1 against");
}
