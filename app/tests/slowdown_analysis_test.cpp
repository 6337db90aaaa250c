// The slowdown detective's core: the evidence rules, the lead and its confidence, the before/after record
// built from an executed action, and the saved investigations with their file, including damaged ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QTemporaryDir>

#include "engine/atomic_file.h"
#include "history_fakes.h"
#include "pro/before_after.h"
#include "pro/detective_store.h"
#include "pro/slowdown_detective_controller.h"
#include "pro/slowdown_analysis.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Falls on a whole minute, so an offset under 60000 ms keeps the text at 09:07 and an offset of
// 60000 moves it to 09:08.
constexpr qint64 kT = 1741165620000;  // 2025-03-05 09:07 UTC

// Either side may be nullopt, meaning no value is known there; the report then says only that the
// metric changed and leaves out the numbers.
ChangePoint change(qint64 at, std::optional<double> before, std::optional<double> after) {
    ChangePoint p;
    p.atMs = at;
    p.before = before;
    p.after = after;
    return p;
}

Contributor contributor(const QString& kind, const QString& name, std::optional<QString> confidence = std::nullopt) {
    Contributor c;
    c.kind = kind;
    c.name = name;
    c.confidence = confidence;
    return c;
}

// The end is derived from the length, so a test states a duration directly. Without an app name
// the apps list stays empty instead of holding a nameless entry.
Incident incident(const QString& metric, qint64 start, qint64 lengthMs, double peak, const QString& app = {}) {
    Incident i;
    i.metric = metric;
    i.startMs = start;
    i.endMs = start + lengthMs;
    i.peak = peak;
    if (!app.isEmpty()) i.apps.append({app, 0, 0});
    return i;
}

// Keeps the report's own order, so comparing against a list checks the order of the evidence as
// well as its wording.
QStringList texts(const SlowdownReport& r) {
    QStringList out;
    for (const Evidence& e : r.evidence) out << e.text;
    return out;
}

}  // namespace

TEST(SlowdownAnalysis, NumbersAndClock) {
    // One decimal below 100 and none from there on, with halves rounded away from zero. The format
    // is chosen before rounding: 99.96 is still below 100 and so prints as 100.0, while 100 itself
    // prints as 100. The sign does not count towards the size, so -250.5 gives -251.
    EXPECT_EQ(shortNumber(45.25), "45.3");
    EXPECT_EQ(shortNumber(100), "100");
    EXPECT_EQ(shortNumber(0), "0.0");
    EXPECT_EQ(shortNumber(99.96), "100.0");
    EXPECT_EQ(shortNumber(-250.5), "-251");
    EXPECT_EQ(clockText(kT), "Mar 5, 2025, 09:07");
}

TEST(SlowdownAnalysis, NothingGatheredGivesNoCause) {
    const SlowdownReport r = analyzeSlowdown({});
    EXPECT_TRUE(r.evidence.isEmpty());
    EXPECT_TRUE(r.timeline.isEmpty());
    EXPECT_FALSE(r.lead);
    EXPECT_EQ(r.confidence, Confidence::none);
    EXPECT_TRUE(r.agreeing.isEmpty());
    EXPECT_TRUE(r.summary.startsWith("Vorn found no clear cause"));

    DetectiveInputs in;
    // With no evidence, the names of unused sources are listed in the summary, so that an empty
    // result is not read as proof that nothing is wrong.
    in.unavailable = {"recorded history", "live readings"};
    EXPECT_EQ(analyzeSlowdown(in).summary,
              "Vorn could not find a clear cause, and some sources were not used (recorded history, live readings), "
              "so this is not a clean bill of health.");
}

TEST(SlowdownAnalysis, ChangePointsAndContributors) {
    CausalityResult cpu;
    // Deliberately out of time order: the evidence keeps this order, while the timeline sorts by
    // time. The middle point has no earlier value, so its text carries no numbers.
    cpu.changePoints = {change(kT + 60000, 14, 38.04), change(kT, std::nullopt, 5), change(kT + 120000, 1, 2)};
    // Only two of these four reach the evidence: the one with an empty name and the one of kind
    // "storage" are left out. The confidence text is quoted as it stands, and its clause
    // disappears when there is none.
    cpu.contributors = {contributor("process", "Indexer", "high (0.81)"), contributor("process", ""),
                        contributor("startup", "Updater"), contributor("storage", "Never shown")};
    DetectiveInputs in;
    in.causalityByMetric = {{"cpu", cpu}};
    const SlowdownReport r = analyzeSlowdown(in);
    EXPECT_EQ(texts(r), (QStringList{"CPU changed from 14.0 to 38.0 around Mar 5, 2025, 09:08.", "CPU changed around Mar 5, 2025, 09:07.",
                                     "CPU changed from 1.0 to 2.0 around Mar 5, 2025, 09:09.",
                                     "Indexer was recorded active around the cpu change (high (0.81) confidence from the recording).",
                                     "Updater was recorded active around the cpu change."}));
    // The cause comes from the contributor's own kind, not from the metric it was found under:
    // Updater is listed for cpu but counts towards startup.
    EXPECT_EQ(r.evidence[4].cause, SlowCause::startup);
    ASSERT_EQ(r.timeline.size(), 3);  // oldest first
    EXPECT_EQ(r.timeline[0].text, "CPU changed.");
    EXPECT_EQ(r.timeline[1].text, "CPU changed from 14.0 to 38.0.");
    // Processor work: metric history and process snapshots; startup: one family.
    EXPECT_EQ(r.lead, SlowCause::cpu);
    EXPECT_EQ(r.confidence, Confidence::medium);
    // Confidence rests on distinct signal families, not on the number of evidence lines. Three
    // change points and Indexer make four lines for processor work, but only two families, which
    // gives medium.
    EXPECT_EQ(r.agreeing, (QList<SignalFamily>{SignalFamily::historyMetrics, SignalFamily::historyProcesses}));
    EXPECT_EQ(r.summary, "Processor work is the best supported explanation, backed by 2 independent signals. This is an "
                         "association from recorded evidence, not proof of cause.");
}

TEST(SlowdownAnalysis, OneFamilyIsLowAndATieCapsAtLow) {
    CausalityResult cpu;
    // Three changes of one metric still belong to a single family, so repetition alone cannot lift
    // the confidence above low.
    cpu.changePoints = {change(kT, 1, 2), change(kT + 1, 2, 3), change(kT + 2, 3, 4)};
    DetectiveInputs one;
    one.causalityByMetric = {{"cpu", cpu}};
    const SlowdownReport single = analyzeSlowdown(one);
    EXPECT_EQ(single.confidence, Confidence::low);
    EXPECT_TRUE(single.summary.contains("backed by 1 independent signal."));

    DetectiveInputs tie;
    // The two incidents are built to support their causes equally, each with a metric line and a
    // busiest app line. Lengths are rounded to minutes: 90000 ms is 1.5 and reads as 2 min, 20000
    // ms reads as "about a minute".
    tie.incidents = {incident("cpu", kT, 90000, 99.96, "Code"), incident("memory", kT + 5000, 20000, 100, "Browser")};
    const SlowdownReport r = analyzeSlowdown(tie);
    EXPECT_EQ(texts(r), (QStringList{"CPU stayed high for about 2 min (peak 100.0%) from Mar 5, 2025, 09:07. Code was the busiest app.",
                                     "Code was the busiest app during that period.",
                                     "Memory stayed high for about a minute (peak 100%) from Mar 5, 2025, 09:07. Browser was the busiest app.",
                                     "Browser was the busiest app during that period."}));
    EXPECT_EQ(r.timeline[0].text, "CPU high for about 2 min, peak 100.0%. Code was the busiest app.");
    EXPECT_EQ(r.lead, SlowCause::cpu);
    // Two families gave medium in the test above; here the equally supported memory cause holds
    // the result at low, and the summary has to name that rival.
    EXPECT_EQ(r.confidence, Confidence::low);
    EXPECT_TRUE(r.summary.contains("backed by 2 independent signals; memory pressure is supported just as much. This is"));
}

TEST(SlowdownAnalysis, LiveReadingsAndGuardian) {
    struct Case {
        std::optional<QString> level;
        qint64 swap;
        QString expected;  // empty: no evidence
    };
    // The same 3,000,000,000 bytes count when no level is known but not when the level is
    // "normal", so a normal level demands more spilled memory before it is reported. 5,368,709,120
    // is exactly 5 times 1024 cubed.
    const Case cases[] = {{"Warning", 0, "Windows reports memory pressure as warning right now."},
                          {"normal", 3'000'000'000, ""},
                          {std::nullopt, 3'000'000'000, "About 2.8 GB of memory is spilled to disk right now."},  // steps of 1024
                          {"normal", 5'368'709'120, "About 5.0 GB of memory is spilled to disk right now."}};
    for (const Case& c : cases) {
        DetectiveInputs in;
        in.memory = MemoryReading{c.level, c.swap};
        EXPECT_EQ(texts(analyzeSlowdown(in)), c.expected.isEmpty() ? QStringList{} : QStringList{c.expected}) << c.swap;
    }

    DetectiveInputs disk;
    disk.volumes = {{"C:", 100'000'000'000, 20'000'000'000, 20'000'000'000}};
    EXPECT_TRUE(analyzeSlowdown(disk).evidence.isEmpty());
    // 14 of 1000 billion bytes is 1.4%, shown as 1%, and dividing by 1024 cubed gives 13.0 and
    // 931.3 GB. The second volume has nothing free yet adds no line. The earlier case, with 20%
    // free, stays silent.
    disk.volumes = {{"C:", 1'000'000'000'000, 14'000'000'000, 14'000'000'000}, {"D:", 1, 0, 0}};
    EXPECT_EQ(texts(analyzeSlowdown(disk)),
              QStringList{"Only 13.0 GB of 931.3 GB is free on the main disk (1%). A nearly full disk slows everything."});

    DetectiveInputs login;
    // Seven items that count plus two that do not: an item counts only with its first flag true
    // and its second false. Nine entries therefore still fall short, and the next counted item
    // makes eight, where the evidence appears.
    login.startupItems = QList<StartupItem>(7, {true, false}) + QList<StartupItem>{{true, true}, {false, false}};
    EXPECT_TRUE(analyzeSlowdown(login).evidence.isEmpty());
    login.startupItems.append({true, false});
    EXPECT_EQ(texts(analyzeSlowdown(login)), QStringList{"8 non-Microsoft items start at login."});

    DetectiveInputs g;
    g.fromMs = kT;
    g.toMs = kT + 10000;
    // Only the first finding may become evidence. The others each fail one condition: not flagged,
    // too little data as the finding's own status, too little data in its baseline, and a check
    // name the analysis does not know.
    g.guardianFindings = {{"memory_pressure_recurring", "flagged", "warn", {}},
                          {"storage_growth", "ok", "info", {}},
                          {"bg_cpu_anomaly", "flagged", "insufficient_data", {}},
                          {"startup_regression", "flagged", "warn", {{"baseline", "insufficient_data"}}},
                          {"unknown_check", "flagged", "warn", {}}};
    // Log times are in seconds while the window is in milliseconds. The window's end is inclusive,
    // so the first entry stays; one second later is out, and an entry without a time cannot be
    // placed. Log lines feed the timeline, never the evidence in this case.
    g.guardianLog = {{(kT + 10000) / 1000, "at the end"}, {(kT + 11000) / 1000, "too late"}, {std::nullopt, "no time"}};
    const SlowdownReport r = analyzeSlowdown(g);
    EXPECT_EQ(texts(r), QStringList{"Guardian's check \"memory pressure recurring\" is flagged (flagged)."});
    ASSERT_EQ(r.timeline.size(), 1);
    EXPECT_EQ(r.timeline[0].text, "Guardian: at the end");
}

TEST(BeforeAfter, VerdictFollowsFlagsThenEveryRow) {
    struct Case {
        const char* result;
        const char* verdict;
    };
    // Explicit flags win over the rows: "inconclusive" beats "improved", and "regressed" beats a
    // row that improved. Without flags the rows decide, and an unchanged row neither hides a worse
    // one nor counts as an improvement.
    const Case cases[] = {
        {R"({"inconclusive":true,"improved":true})", "inconclusive"},
        {R"({"regressed":true,"compare":{"cpu":{"direction":"improved"}}})", "regressed"},
        {R"({"compare":{"cpu":{"direction":"improved"}}})", "improved"},
        // One row better and one worse is mixed, never improved.
        {R"({"compare":{"cpu":{"direction":"improved"},"memory":{"direction":"worse"}}})", "mixed"},
        {R"({"compare":{"memory":{"direction":"worse"},"disk":{"direction":"same"}}})", "regressed"},
        {R"({"compare":{"disk":{"direction":"same"}}})", "inconclusive"},
        {R"({})", "inconclusive"},
    };
    for (const Case& c : cases) {
        ActionRecord a;
        a.result = json(c.result);
        EXPECT_EQ(BeforeAfter::fromAction(a).verdict, c.verdict) << c.result;
    }
}

TEST(BeforeAfter, RowsStatementAndStoredForm) {
    ActionRecord a;
    a.result = json(R"({"compare":{"cpu":{"before":40,"after":"x","unit":"%","direction":"improved"},"skip":3},
                        "measured":{"freeBefore":1000000,"freeAfter":null},"honest":{"text":"Measured twice."}})");
    const BeforeAfter ba = BeforeAfter::fromAction(a);
    // The entry "skip" is no object and makes no row. The "measured" block adds a row of its own
    // after the compared ones, in bytes and without a direction.
    ASSERT_EQ(ba.rows.size(), 2);
    EXPECT_EQ(ba.rows[0], (MeasuredRow{"cpu", 40, std::nullopt, "%", "improved"}));
    EXPECT_EQ(ba.rows[1], (MeasuredRow{"Free space", 1000000, std::nullopt, "bytes", std::nullopt}));
    EXPECT_EQ(ba.statement, "Measured twice.");
    // Compared as exact text, so key order matters, and a missing value must be written as null
    // rather than left out or turned into 0.
    EXPECT_EQ(ba.toJson(), R"({"verdict":"improved","statement":"Measured twice.","rows":[)"
                           R"({"name":"cpu","before":40,"after":null,"unit":"%","direction":"improved"},)"
                           R"({"name":"Free space","before":1000000,"after":null,"unit":"bytes","direction":null}]})");
    EXPECT_EQ(BeforeAfter::fromJson(QJsonDocument::fromJson(ba.toJson()).object()), ba);

    ActionRecord none;
    EXPECT_EQ(BeforeAfter::fromAction(none).statement,
              "The measurement afterwards was inconclusive, so Vorn does not claim any improvement.");
    none.result = json(R"({"improved":true})");
    EXPECT_EQ(BeforeAfter::fromAction(none).statement, "Measured by Vorn before and after the change.");
    // A unit of the wrong type throws, whereas the unusable "after" value above was simply taken
    // as not measured.
    none.result = json(R"({"compare":{"cpu":{"unit":5}}})");
    EXPECT_THROW(BeforeAfter::fromAction(none), ReplyTypeError);

    EXPECT_EQ(detectiveValueText(std::nullopt, QString("%")), "not measured");
    // Bytes are scaled in steps of 1024: 1572864 is 1.5 times 1024 times 1024. Other units follow
    // the number unchanged.
    EXPECT_EQ(detectiveValueText(1572864, QString("bytes")), "1.5 MB");
    EXPECT_EQ(detectiveValueText(45.25, QString("%")), "45.3 %");
    EXPECT_EQ(detectiveValueText(120, std::nullopt), "120");
}

namespace {

SavedInvestigation investigation(qint64 at) {
    SavedInvestigation s;
    s.atMs = at;
    s.window = "24 h";
    s.lead = "Processor work";
    s.confidence = "Medium";
    s.signalCount = 2;
    s.summary = "Summary \"quoted\".";
    return s;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it; a failure ends this helper only, not the calling
// test. The file is closed when f goes out of scope, so the bytes are there for the next reader.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

}  // namespace

TEST(DetectiveStore, RoundTripInStoredOrderAndKeepsFifty) {
    QTemporaryDir dir;
    DetectiveStore store(dir.path());
    EXPECT_TRUE(store.load().isEmpty());  // no file yet
    SavedInvestigation tried = investigation(2);
    tried.lead.reset();
    tried = tried.copyWith("completed", {"Close the indexer", "a1", BeforeAfter{}, std::nullopt});
    // Empty optionals leave the earlier values alone: this second step sets only the state and the
    // undone mark, and the title from the first step survives.
    tried = tried.copyWith("recovered", {std::nullopt, std::nullopt, std::nullopt, true});
    EXPECT_EQ(tried.actionTitle, "Close the indexer");
    EXPECT_TRUE(tried.undone);
    QList<SavedInvestigation> list{tried};
    // Makes 60 entries with the tried one in front. Saving keeps the first 50, so the tried one
    // and those from 1000 to 1048 remain.
    for (int i = 0; i < 59; ++i) list << investigation(1000 + i);
    ASSERT_TRUE(store.save(list));
    EXPECT_EQ(store.path(), dir.filePath("pro/detective.json"));
    EXPECT_FALSE(QFile::exists(store.path() + ".tmp"));
    const QByteArray text = readAll(store.path());
    EXPECT_TRUE(text.startsWith(R"([{"atMs":2,"window":"24 h","lead":null,"confidence":"Medium","signals":2,)"
                                R"("summary":"Summary \"quoted\".","actionTitle":"Close the indexer","actionId":"a1",)"
                                R"("actionState":"recovered","beforeAfter":{"verdict":"inconclusive","statement":"","rows":[]},)"
                                R"("undone":true},{"atMs":1000,)"))
        << text.left(400).toStdString();
    // Reads through a new store, so the result must come from the file and not from anything the
    // first store remembers.
    const QList<SavedInvestigation> back = DetectiveStore(dir.path()).load();
    ASSERT_EQ(back.size(), 50);
    EXPECT_EQ(back.first(), tried);
    EXPECT_EQ(back[1], investigation(1000));
}

TEST(DetectiveStore, ABadEntryIsDroppedAloneAndTheFileIsSetAsideBeforeTheNextSave) {
    QTemporaryDir dir;
    DetectiveStore store(dir.path());
    // A lead of the wrong kind, an entry without "atMs" and a row list that is not a list: each drops only
    // its own entry.
    const QByteArray damaged = R"([{"atMs":5,"lead":3},{"window":"1 h"},{"atMs":4,"beforeAfter":{"rows":1}},
        {"atMs":3.9,"window":"7 d","confidence":"Low","signals":1,"undone":1},"text"])";
    writeAll(store.path(), damaged);
    const QList<SavedInvestigation> kept = store.load();
    ASSERT_EQ(kept.size(), 1);
    // The surviving entry is read leniently: 3.9 is cut to 3, and an "undone" of 1 is not a
    // boolean, so it counts as false.
    EXPECT_EQ(kept[0].atMs, 3);
    EXPECT_EQ(kept[0].window, "7 d");
    EXPECT_FALSE(kept[0].undone);
    AsideStampsForTesting stamps([] { return qint64(1700000000000); });
    // Loading damage does not yet move anything; the copy is made by the next save, just before
    // the file would be overwritten.
    EXPECT_EQ(store.setAside(), std::nullopt);
    ASSERT_TRUE(store.save(QList<SavedInvestigation>{investigation(9)} + kept));
    EXPECT_EQ(store.setAside(), std::optional<QString>("detective.json.damaged-1700000000000"));
    EXPECT_EQ(readAll(store.path() + ".damaged-1700000000000"), damaged);
    EXPECT_EQ(DetectiveStore(dir.path()).load().size(), 2);

    // Each later damage is kept under a name of its own; none replaces an older copy.
    int n = 1;
    for (const QByteArray& unreadable : {QByteArray("not json"), QByteArray(R"({"atMs":1})")}) {
        writeAll(store.path(), unreadable);
        DetectiveStore again(dir.path());
        EXPECT_TRUE(again.load().isEmpty());
        ASSERT_TRUE(again.save({investigation(10)}));
        // The time is still fixed, so only the counter keeps names apart: the first copy has no
        // suffix, and these two get -2 and -3. The second input is valid JSON but not a list,
        // which counts as damage too.
        const QString name = QStringLiteral("detective.json.damaged-1700000000000-%1").arg(++n);
        EXPECT_EQ(again.setAside(), std::optional<QString>(name));
        EXPECT_EQ(readAll(QFileInfo(store.path()).dir().filePath(name)), unreadable);
    }
    EXPECT_EQ(readAll(store.path() + ".damaged-1700000000000"), damaged);

    // A readable file is replaced without a copy.
    DetectiveStore clean(dir.path());
    ASSERT_EQ(clean.load().size(), 1);
    ASSERT_TRUE(clean.save({investigation(11)}));
    EXPECT_EQ(clean.setAside(), std::nullopt);
}

TEST(DetectiveStore, AFailedWriteLeavesTheFileAndSaysSo) {
    QTemporaryDir dir;
    // "pro" is a file, so neither the folder nor the temporary file can be made.
    writeAll(dir.filePath("pro"), "x");
    DetectiveStore store(dir.path());
    EXPECT_TRUE(store.load().isEmpty());
    EXPECT_FALSE(store.save({investigation(1)}));
    EXPECT_EQ(readAll(dir.filePath("pro")), "x");
}
