// The Slowdown Detective's controller over a scripted history and control client: every phase of a run,
// the saved investigations it records, and the fix flow from preview to measured result and undo. Then the
// page over the real engine and a fixture history.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "engine/atomic_file.h"
#include "engine/native_library.h"
#include "history/history_service.h"
#include "history_fakes.h"
#include "pro/slowdown_detective_controller.h"
#include "qml_engine.h"
#include "quick_find.h"
#include "scripted_control.h"
#include "startup/await.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Milliseconds since the epoch. The runs take this as their present moment, so request bounds and
// printed times can be compared as exact text; the expected strings show it as the UTC clock time,
// 09:07.
constexpr qint64 kNow = 1741165620000;  // 2025-03-05 09:07 UTC

// The change lies 5,620,000 ms before kNow, at 07:33:20 UTC, which the first test expects as
// "07:33". One change point and one contributor are the whole of the processor evidence here.
const char* kCpu = R"({"changePoints":[{"atMs":1741160000000,"metric":"cpu","before":14,"after":38}],
                       "contributors":[{"kind":"process","name":"Indexer","confidence":0.8}],"narrative":"","limitations":[]})";
// The start is 04:46:40 UTC and the end 1,800,000 ms later, which gives the "04:46" and "about 30
// min" of the expected timeline line.
const char* kIncidents = R"({"incidents":[{"metric":"cpu","start_ms":1741150000000,"end_ms":1741151800000,"peak":97,"mean":90,
                            "samples":6,"process_snapshots":6,"apps":[{"name":"Code","snapshots_seen":6,"mean_cpu_percent":40,
                            "mean_memory_bytes":1}]}]})";

// Scripted answers for a whole run, usable as the history's handler. The op is looked at first,
// because an incidents request carries no metric; a series other than cpu gets empty lists, so
// memory adds no evidence.
QJsonObject answerFor(const OrderedJson& r) {
    const QString op = r.value("op").toString();
    if (op == "incidents") return json(kIncidents);
    if (r.value("metric").toString() == "cpu") return json(kCpu);
    return json(R"({"changePoints":[],"contributors":[]})");
}

// Holds a controller together with what it runs on. The controller is declared last and so
// destroyed first, while the folder, the fakes and the clock value still exist. Its clock captures
// this object's address, so a Detective must stay where it was built.
struct Detective {
    QTemporaryDir dir;
    std::shared_ptr<ScriptedHistory> history = std::make_shared<ScriptedHistory>();
    std::shared_ptr<ScriptedControl> control = std::make_shared<ScriptedControl>();
    // Read through the clock at the time of each call, so a test moves time by assigning to it,
    // without building a new controller.
    qint64 now = kNow;
    std::unique_ptr<SlowdownDetectiveController> c;
    explicit Detective(bool withHistory = true) { make(withHistory); }
    // Calling it again stands for reopening the page: the new controller starts from what is on
    // disk in the same folder and keeps the same fakes. Tests that plant a file after construction
    // call it so that the planted state is there when the controller is built.
    void make(bool withHistory = true) {
        c = std::make_unique<SlowdownDetectiveController>(control, withHistory ? history : nullptr, DetectiveStore(dir.path()),
                                                          [this] { return now; });
    }
};

// Built through fromJson, so the action and its arguments take the form a parsed recommendation
// has. The id "r1" later appears as the source of the proposal.
Recommendation suggestion() {
    Recommendation r = Recommendation::fromJson(json(R"({"id":"r1","title":"Pause the indexer","explanation":"It was busy.",
        "risk":"low","reversible":true,"action":{"kind":"process.pause","args":{"name":"Indexer"}}})"));
    return r;
}

// expiresAt is in seconds, unlike the clock's milliseconds: 1741165680 is 60 s after kNow. The
// token must come back in the approval request.
const char* kPreview = R"({"action":{"id":"a1","kind":"process.pause","title":"Pause","state":"previewed","effect":"Pauses it.",
                          "reversible":true,"approvalToken":"tok","expiresAt":1741165680}})";
// One metric improves and the other gets worse, so the verdict drawn from this answer is "mixed"
// rather than a plain success.
const char* kExecuted = R"({"action":{"id":"a1","state":"completed","reversible":true,"result":{"compare":{
                           "cpu":{"before":38,"after":20,"unit":"%","direction":"improved"},
                           "memory":{"before":50,"after":60,"unit":"%","direction":"worse"}}}}})";

}  // namespace

// No handler is set here, so each request waits until the test replies to it by index. That shows
// the order of a run: the cpu series, then memory, then the incidents, each sent only after the
// answer before it.
TEST(SlowdownDetective, ARunReadsBothSeriesAndTheIncidentsThenSavesIt) {
    Detective d;
    d.c->setWindow(DetectiveWindow::hour);
    QFuture<void> run = d.c->investigate();
    EXPECT_EQ(d.c->phase(), DetectivePhase::reading);
    EXPECT_EQ(d.c->runLabel(), "Reading evidence…");
    // A second press while reading starts nothing.
    d.c->investigate();
    ASSERT_EQ(d.history->calls.size(), 1);
    // The hour window starts at 1741165620000 − 3600000 = 1741162020000, and the end is one
    // millisecond past the clock's value. The incidents request below uses the same two bounds
    // under other key names.
    EXPECT_EQ(d.history->text(0),
              R"({"op":"causality.investigate","fromMs":1741162020000,"toMs":1741165620001,"metric":"cpu"})");
    d.history->reply(0, json(kCpu));
    ASSERT_EQ(d.history->calls.size(), 2);
    EXPECT_TRUE(d.history->text(1).contains(R"("metric":"memory")"));
    // An object with neither list still counts as an answer: the report below does not name
    // recorded history among the unavailable sources.
    d.history->reply(1, json("{}"));
    EXPECT_EQ(d.history->text(2), R"({"op":"incidents","from":1741162020000,"to":1741165620001})");
    d.history->reply(2, json(kIncidents));
    ASSERT_TRUE(run.isFinished());

    EXPECT_EQ(d.c->phase(), DetectivePhase::done);
    ASSERT_TRUE(d.c->lastReport());
    EXPECT_EQ(d.c->lastReport()->lead, SlowCause::cpu);
    // Two kinds of signal point at the processor, the change in the metric's history and the
    // process snapshots of the incident. The saved record keeps that number as its signalCount of
    // 2.
    EXPECT_EQ(d.c->lastReport()->confidence, Confidence::medium);
    EXPECT_EQ(d.c->lastReport()->unavailable, QStringList{"live readings (this check reads what Vorn recorded) and Guardian (not in this version of Vorn for Windows)"});
    EXPECT_EQ(d.c->runLabel(), "Look again");
    const QVariantMap report = d.c->reportVariant();
    EXPECT_EQ(report["confidence"], "Confidence: Medium");
    EXPECT_EQ(report["signals"], "Agreeing signals: recorded history of the metric; recorded process snapshots.");
    EXPECT_EQ(report["evidence"].toStringList().first(),
              "• CPU changed from 14.0 to 38.0 around Mar 5, 2025, 07:33.  (Processor work; from recorded history of the metric)");
    EXPECT_EQ(report["timeline"].toStringList().first(), "Mar 5, 2025, 04:46  ·  CPU high for about 30 min, peak 97.0%. Code was the busiest app.");

    ASSERT_EQ(d.c->saved().size(), 1);
    EXPECT_EQ(d.c->savedLines(), QStringList{"Mar 5, 2025, 09:07 (1 h): Processor work, confidence Medium."});
    // Reopening the page reads the same record back.
    d.make();
    ASSERT_EQ(d.c->saved().size(), 1);
    EXPECT_EQ(d.c->saved().first().summary, d.c->saved().first().summary);
    EXPECT_EQ(d.c->saved().first().signalCount, 2);
}

TEST(SlowdownDetective, MissingOrFailingHistoryStillFinishesTheRun) {
    Detective none(false);
    awaitFuture(none.c->investigate());
    // Recorded history is listed before the sources that this check does not use, which is why the
    // cases below need to look only at the first entry.
    EXPECT_EQ(none.c->lastReport()->unavailable,
              (QStringList{"recorded history", "live readings (this check reads what Vorn recorded) and Guardian (not in this version of Vorn for Windows)"}));
    EXPECT_EQ(none.c->lastReport()->summary,
              "Vorn could not find a clear cause, and some sources were not used (recorded history, live readings (this "
              "check reads what Vorn recorded) and Guardian (not in this version of Vorn for Windows)), so this is not a "
              "clean bill of health.");

    // Both series read, the incidents fail: the change points stay, no incident evidence.
    Detective failing;
    failing.history->handler = [](const OrderedJson& r) {
        if (r.value("op").toString() == "incidents") throw HistoryException("database is locked");
        return answerFor(r);
    };
    awaitFuture(failing.c->investigate());
    const SlowdownReport& r = *failing.c->lastReport();
    EXPECT_EQ(r.unavailable.first(), "recorded history");
    // Two items match the one change point and one contributor in kCpu. The memory answer is
    // empty, so an incident item would make it three.
    EXPECT_EQ(r.evidence.size(), 2);
    EXPECT_TRUE(r.evidence[0].text.startsWith("CPU changed"));

    // An incidents answer of the wrong shape counts the same.
    Detective wrong;
    wrong.history->handler = [](const OrderedJson& r) {
        // This incident has a metric but no times, peak or apps. The answer arrives without an
        // exception, so the failure has to be found while it is being read, and it must not end
        // the run.
        if (r.value("op").toString() == "incidents") return json(R"({"incidents":[{"metric":"cpu"}]})");
        return answerFor(r);
    };
    awaitFuture(wrong.c->investigate());
    EXPECT_EQ(wrong.c->lastReport()->unavailable.first(), "recorded history");
}

TEST(SlowdownDetective, EveryRunIsSavedNewestFirstAndAFailedSaveIsShown) {
    Detective d;
    d.history->handler = answerFor;
    for (int i = 0; i < 12; ++i) {
        // Each run is one minute after the last, so the newest is at 09:07 plus 11 minutes, the
        // 09:18 expected at the top. No window is chosen, which leaves the default of 24 h.
        d.now = kNow + i * 60000;
        awaitFuture(d.c->investigate());
    }
    EXPECT_EQ(d.c->saved().size(), 12);
    // The cap of ten applies to the lines for display only; the list in memory and the file both
    // keep all twelve.
    EXPECT_EQ(d.c->savedLines().size(), 10);
    EXPECT_TRUE(d.c->savedLines().first().startsWith("Mar 5, 2025, 09:18 (24 h)"));
    EXPECT_EQ(DetectiveStore(d.dir.path()).load().size(), 12);
    EXPECT_TRUE(d.c->notice().isEmpty());

    // The data folder's "pro" is a file: the run is shown and listed, and the notice says it was not saved.
    Detective ro;
    // The store's file is pro/detective.json, so a plain file named "pro" stands where its folder
    // would have to be, and the save cannot succeed.
    QFile blocker(ro.dir.filePath("pro"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ro.history->handler = answerFor;
    ro.make();
    awaitFuture(ro.c->investigate());
    EXPECT_EQ(ro.c->notice(), "Vorn could not save this investigation on this computer. It is still shown here.");
    EXPECT_EQ(ro.c->saved().size(), 1);

    // A damaged file is kept aside by the first save, and the notice says so.
    Detective damaged;
    QDir().mkpath(damaged.dir.filePath("pro"));
    QFile bad(damaged.dir.filePath("pro/detective.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(R"([{"atMs":1,"lead":7},{"atMs":2,"window":"1 h"}])");
    bad.close();
    damaged.history->handler = answerFor;
    damaged.make();
    // One of the two planted entries can be read and is listed; the other one is dropped without
    // taking its neighbour with it.
    ASSERT_EQ(damaged.c->saved().size(), 1);
    // Fixes the number in the set-aside name so that it can be compared exactly. It has to be
    // alive during the run, since the old file is moved at the save and not at the load above.
    AsideStampsForTesting stamps([] { return qint64(1700000000000); });
    awaitFuture(damaged.c->investigate());
    EXPECT_TRUE(QFile::exists(damaged.dir.filePath("pro/detective.json.damaged-1700000000000")));
    EXPECT_EQ(damaged.c->notice(), "Some saved investigations could not be read. Vorn kept the old file as "
                                   "detective.json.damaged-1700000000000 and saved the rest.");
    // The entry rescued from the damaged file plus the new run.
    EXPECT_EQ(DetectiveStore(damaged.dir.path()).load().size(), 2);
}

TEST(SlowdownDetective, FixFlowPreviewApproveMeasureAndUndo) {
    Detective d;
    d.history->handler = answerFor;
    awaitFuture(d.c->investigate());
    // Both answers are scripted before prepare is called, because it sends the proposal and then
    // the preview without a further step from the user.
    d.control->answer("actions.propose", R"({"action":{"id":"a1","state":"proposed"}})");
    d.control->answer("actions.preview", kPreview);
    awaitFuture(d.c->prepare(suggestion()));
    EXPECT_EQ(d.control->ops(), (QStringList{"actions.propose", "actions.preview"}));
    // The source is the recommendation's id, which ties the action to the advice it came from. The
    // arguments are passed on as the recommendation gave them.
    EXPECT_EQ(QString::fromUtf8(d.control->sent[0].toJson()),
              R"({"op":"actions.propose","kind":"process.pause","args":{"name":"Indexer"},"source":"r1","dataDir":"/data/Vorn"})");
    ASSERT_TRUE(d.c->previewed());
    // The title is the recommendation's own, not the shorter "Pause" in the preview answer. The
    // undo sentence below goes with that answer's reversible flag.
    EXPECT_EQ(d.c->previewVariant()["title"], "Pause the indexer");
    EXPECT_EQ(d.c->previewVariant()["undoText"], "You can undo this afterwards.");

    d.control->answer("actions.execute", kExecuted);
    awaitFuture(d.c->approveAndRun());
    // The token from the preview is what the approval hands back. Approval and execution both
    // happen inside approveAndRun, so one call takes the flow from preview to result.
    EXPECT_EQ(d.control->last("actions.approve").value("approvalToken"), "tok");
    ASSERT_TRUE(d.c->executed());
    // The preview gives way to the result, so the page does not offer an approval for an action
    // that has already run.
    EXPECT_FALSE(d.c->previewed());
    const QVariantMap result = d.c->resultVariant();
    EXPECT_EQ(result["title"], "Done, and measured");
    // cpu goes from 38 to 20 and is marked improved, memory goes from 50 to 60 and is marked
    // worse; together they read as mixed.
    EXPECT_EQ(result["verdict"], "Before and after: mixed");
    EXPECT_EQ(result["rows"].toList()[0].toMap()["text"], "cpu: 38.0 % → 20.0 %");
    EXPECT_TRUE(result["canUndo"].toBool());
    EXPECT_EQ(d.c->current()->actionTitle, "Pause the indexer");
    EXPECT_EQ(d.c->current()->actionState, "completed");
    EXPECT_EQ(d.c->saved().size(), 1);  // the record replaced its older copy
    EXPECT_TRUE(d.c->savedLines().first().endsWith(" Tried \"Pause the indexer\": mixed."));

    d.control->answer("actions.recover", R"({"action":{"id":"a1","state":"recovered"}})");
    awaitFuture(d.c->undo());
    EXPECT_EQ(d.c->notice(), "Undone. Vorn put things back as they were.");
    EXPECT_EQ(d.c->resultVariant()["title"], "Undone");
    EXPECT_TRUE(d.c->current()->undone);
    // Read through a fresh store, so this checks the file and not the controller's memory: the
    // undo updated the one existing record instead of adding a second.
    const QList<SavedInvestigation> stored = DetectiveStore(d.dir.path()).load();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].actionState, "recovered");
    EXPECT_TRUE(stored[0].undone);
    EXPECT_TRUE(d.c->savedLines().first().endsWith(": undone."));
    // Recovered is not recoverable again.
    awaitFuture(d.c->undo());
    EXPECT_EQ(d.control->count("actions.recover"), 1);
}

TEST(SlowdownDetective, FixFlowRefusalsExpiryAndAFailedExecution) {
    Detective d;
    // Refused by this build: the error is the control error's sentence, nothing is previewed.
    d.control->refuse("actions.propose", "unsupported_platform", "actions.propose is not available on Windows.");
    awaitFuture(d.c->prepare(suggestion()));
    // The sentence differs from the message scripted above, so the text sent by the control side
    // is not shown as it came.
    EXPECT_EQ(d.c->error(), "This version of Vorn for Windows cannot do that yet. Nothing was changed.");
    EXPECT_FALSE(d.c->previewed());
    EXPECT_FALSE(d.c->working());

    // A recommendation without an action is ignored.
    Recommendation bare = suggestion();
    bare.action.reset();
    awaitFuture(d.c->prepare(bare));
    // The one proposal counted is the refused one from before; the recommendation without an
    // action sent none.
    EXPECT_EQ(d.control->count("actions.propose"), 1);

    // An expired approval is not sent: the preview goes without a cancel request.
    d.control->answer("actions.propose", R"({"action":{"id":"a1"}})");
    d.control->answer("actions.preview", kPreview);
    awaitFuture(d.c->prepare(suggestion()));
    // Exactly expiresAt times 1000, so the approval already counts as expired at that very
    // millisecond and not only after it.
    d.now = 1741165680000;
    EXPECT_TRUE(d.c->previewExpired());
    EXPECT_TRUE(d.c->previewVariant()["expired"].toBool());
    awaitFuture(d.c->approveAndRun());
    EXPECT_EQ(d.c->error(), "The approval expired. Review exactly what changes again to continue.");
    EXPECT_FALSE(d.c->previewed());
    EXPECT_EQ(d.control->count("actions.approve"), 0);
    EXPECT_EQ(d.control->count("actions.cancel"), 0);

    // Cancelling a preview cancels its action.
    d.now = kNow;
    d.control->answer("actions.propose", R"({"action":{"id":"a2"}})");
    d.control->answer("actions.preview", R"({"action":{"id":"a2","approvalToken":"t2"}})");
    awaitFuture(d.c->prepare(suggestion()));
    d.c->cancelPreview();
    EXPECT_EQ(d.control->last("actions.cancel").value("id"), "a2");

    // Approved, then the execution fails: the approval is cancelled, not left open.
    d.control->answer("actions.propose", R"({"action":{"id":"a3"}})");
    // With no expiresAt in the answer the preview does not count as expired, and the approval
    // below is sent.
    d.control->answer("actions.preview", R"({"action":{"id":"a3","approvalToken":"t3"}})");
    awaitFuture(d.c->prepare(suggestion()));
    d.control->refuse("actions.execute", "io", "The disk went away.");
    awaitFuture(d.c->approveAndRun());
    // The control keeps the requests of the earlier parts of this test too, so only the last three
    // are compared. Their order matters: the cancel must follow the failed execution.
    EXPECT_EQ(d.control->ops().mid(d.control->ops().size() - 3),
              (QStringList{"actions.approve", "actions.execute", "actions.cancel"}));
    EXPECT_EQ(d.control->last("actions.cancel").value("id"), "a3");
    EXPECT_FALSE(d.c->error().isEmpty());
    EXPECT_FALSE(d.c->executed());
    EXPECT_FALSE(d.c->working());
}

TEST(SlowdownDetective, WorkingRefusesASecondFixOperation) {
    Detective d;
    // Keeps the proposal unanswered, so the controller stays in the middle of its first operation
    // while the calls below are made.
    d.control->hold("actions.propose");
    // The returned future is dropped on purpose of the check: discarding a QFuture does not cancel
    // the work, and the operation stays open until the release.
    d.c->prepare(suggestion());
    EXPECT_TRUE(d.c->working());
    d.c->prepare(suggestion());
    d.c->cancelPreview();
    EXPECT_EQ(d.control->count("actions.propose"), 1);
    d.control->release();
    ScriptedHistory::settle();
    EXPECT_FALSE(d.c->working());
    // Of the two prepare calls only the first was accepted, so after the release a single preview
    // request follows.
    EXPECT_EQ(d.control->count("actions.preview"), 1);
}

namespace {

// False both for a hidden item and for a key that is not found. isVisible also takes the parents
// into account, so an item inside a hidden section counts as not shown.
bool shown(QQuickItem* root, const QString& key) {
    QQuickItem* i = findItem(root, key);
    return i && i->isVisible();
}

QString textOf(QQuickItem* root, const QString& key) {
    QQuickItem* i = findItem(root, key);
    return i ? i->property("text").toString() : QString();
}

}  // namespace

TEST(SlowdownDetectivePage, RunsAgainstTheRealEngineOnFixtureHistory) {
    QTemporaryDir dir;
    const QString db = dir.filePath("history.sqlite");
    QProcess writer;
    // A separate program writes the database. It is given the same kNow that the controller's
    // clock returns below, so the recorded samples and the window asked for refer to the same
    // moment.
    writer.start(QStringLiteral(HISTORY_FIXTURE_TOOL), {db, QString::number(kNow)});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    auto service = FfiHistoryService::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)), db);
    auto control = std::make_shared<ScriptedControl>();
    SlowdownDetectiveController c(control, std::make_shared<HistoryIntelligenceEngine>(service), DetectiveStore(dir.path()),
                                  [] { return kNow; });
    // Set before the page is created, so the selected 7d button shows that the page takes its
    // first state from the controller.
    c.setWindow(DetectiveWindow::week);

    QQmlComponent component(&qml(), QUrl(QStringLiteral("qrc:/Vorn/pro/SlowdownDetectivePage.qml")));
    // The controller is passed as an initial property, so it is in place when the page's bindings
    // are first evaluated.
    std::unique_ptr<QObject> obj(component.createWithInitialProperties({{"controller", QVariant::fromValue<QObject*>(&c)}}));
    ASSERT_TRUE(obj) << component.errorString().toStdString();
    auto* page = qobject_cast<QQuickItem*>(obj.get());
    page->setWidth(900);
    page->setHeight(700);
    EXPECT_TRUE(findItem(page, "det-window-7d")->property("selected").toBool());
    EXPECT_EQ(textOf(page, "det-run"), "Find out why it is slow");
    EXPECT_FALSE(shown(page, "det-lead"));
    EXPECT_FALSE(shown(page, "det-saved"));

    // Emits the button's signal directly, so the page needs no window and no mouse events.
    QMetaObject::invokeMethod(findItem(page, "det-run"), "clicked");
    EXPECT_FALSE(findItem(page, "det-window-1h")->isEnabled());
    // Keeps the event loop running while it waits, so the real engine's answers can reach the
    // controller; a plain sleep would hold them back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.phase() == DetectivePhase::done; }, 20000));
    EXPECT_EQ(textOf(page, "det-run"), "Look again");
    EXPECT_TRUE(shown(page, "det-lead"));
    EXPECT_EQ(textOf(page, "det-lead"), "Processor work");
    EXPECT_TRUE(textOf(page, "det-confidence").startsWith("Confidence: "));
    EXPECT_TRUE(shown(page, "det-evidence"));
    EXPECT_FALSE(shown(page, "det-no-evidence"));
    EXPECT_FALSE(shown(page, "det-no-timeline"));
    EXPECT_TRUE(shown(page, "det-no-actions"));
    // Recorded history is not in this text, so the engine answered both series and the incidents
    // in a form the controller could read.
    EXPECT_EQ(textOf(page, "det-unavailable"), "Not used: live readings (this check reads what Vorn recorded) and Guardian (not in this version of Vorn for Windows).");
    EXPECT_TRUE(shown(page, "det-saved"));
    EXPECT_FALSE(shown(page, "det-rule-text"));
    QMetaObject::invokeMethod(findItem(page, "det-rule"), "clicked");
    EXPECT_TRUE(shown(page, "det-rule-text"));
    EXPECT_TRUE(control->sent.isEmpty());  // reading sends no control request
    // The page is destroyed while its controller still exists, and only then is the service
    // closed, so no binding is left that could reach a closed history.
    obj.reset();
    service->close();
}
