// The care routines controller over a scripted control client: which recommendations become steps, the
// preview, run, undo and cancel sequences with the requests each sends, the refusals and failures of each
// step, the form's rules, and a damaged routines file kept aside.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "engine/atomic_file.h"
#include "pro/routines_controller.h"
#include "scripted_control.h"
#include "startup/await.h"

using namespace vorn;
using vorn::test::ScriptedControl;

namespace {

// Builds one recommendation as the engine would reply it. The defaults (class B, reversible, no
// permissions) are those a preview accepts, so a test names just what should make it fail. The id
// is repeated in args, which lets a test tell whose arguments were sent.
QJsonObject rec(const QString& id, const QString& kind, const QString& cls = "B", bool reversible = true,
                const QStringList& permissions = {}) {
    return QJsonObject{{"id", id},
                       {"title", "Do " + id},
                       {"explanation", "Because " + id},
                       {"reversible", reversible},
                       {"permissions", QJsonArray::fromStringList(permissions)},
                       {"action", QJsonObject{{"kind", kind}, {"class", cls}, {"args", QJsonObject{{"what", id}}}}}};
}

QJsonObject recs(const QList<QJsonObject>& list) {
    QJsonArray a;
    for (const QJsonObject& o : list) a.append(o);
    return QJsonObject{{"recommendations", a}};
}

// In microseconds. Divided by 1000 it gives the atMs of a run, divided by 1'000'000 the seconds of
// expiresAt, and undivided it is the number in a routine's id.
constexpr qint64 kNowUs = 1'700'000'000'000'000;  // 2023-11-14 22:13:20 UTC

// Holds a controller with its scripted engine, its folder and a clock the test can move. The clock
// function captures this, so a Fixture must stay where it was built, and c is declared last so
// that it is destroyed before what it uses.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<ScriptedControl> engine = std::make_shared<ScriptedControl>();
    // Read anew on each clock call, so adding to it moves the controller's time forward.
    qint64 nowUs = kNowUs;
    std::unique_ptr<RoutinesController> c;

    // Separate from construction so that a test can put files in the folder first. A second call
    // replaces the controller with one that loads the same folder again, as a restart would.
    void make() {
        c = std::make_unique<RoutinesController>(engine, RoutineStore(dir.path()), [this] { return nowUs; });
    }
    // Expects save to answer with no form error and takes the new id from the end of the list,
    // since new routines are appended.
    QString add(const QString& name, const QStringList& checks = {"storage"}) {
        EXPECT_EQ(c->save(checks, {}, name, false), QString());
        return c->routineList().last().id;
    }
    // Proposes answer ids "a<n>" in order; each preview carries a token valid for a minute.
    void previews(int n) {
        // Answers are used up in order, one pair for each step that gets as far as its preview, so
        // the n-th accepted proposal has the id "a<n>" whatever its recommendation was called.
        for (int i = 1; i <= n; ++i) {
            engine->answer("actions.propose", QJsonObject{{"id", QString("a%1").arg(i)}});
            // expiresAt counts from kNowUs and not from nowUs, so moving the clock 60 seconds
            // lands exactly on the expiry. One target has a size and one only a path, which makes
            // two items but just 1500 bytes.
            engine->answer("actions.preview",
                           QJsonObject{{"id", QString("a%1").arg(i)}, {"state", "previewed"}, {"effect", "Moves caches."},
                                       {"targets", QJsonArray{QJsonObject{{"bytes", 1500}}, QJsonObject{{"path", "/x"}}}},
                                       {"approvalToken", "tok"}, {"expiresAt", kNowUs / 1'000'000 + 60}});
        }
    }
    // The ids sent with one operation, in sending order, so a comparison covers both which actions
    // were touched and their sequence.
    QStringList idsSent(const QString& op) const {
        QStringList out;
        for (const OrderedJson& r : engine->sent)
            if (r.value("op").toString() == op) out << r.value("id").toString();
        return out;
    }
    QByteArray file() {
        QFile f(dir.filePath("pro/routines.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST(RoutinesController, PreviewKeepsOnlyReversibleClassBChangesOfTheRoutinesChecks) {
    Fixture f;
    f.make();
    const QString login = f.add("Login only", {"login"});
    // Each of these five differs from an acceptable entry in one respect, its kind, class,
    // reversibility or permissions, so a filter that stopped checking one of them would let its
    // entry through.
    QList<QJsonObject> list = {rec("store", "cleanup.move"), rec("c-class", "optimize.startup.disable", "C"),
                               rec("one-way", "optimize.startup.disable", "B", false),
                               rec("quits", "optimize.startup.disable", "B", true, {"process:quit"}),
                               rec("quit-kind", "optimize.quit")};
    // Eleven entries qualify but a preview takes ten, so s0 to s9 become steps and s10 is left
    // out.
    for (int i = 0; i < 11; ++i) list << rec(QString("s%1").arg(i), "optimize.startup.disable");
    f.engine->answer("recommend.generate", recs(list));
    // One answer more than is needed: an eleventh proposal would succeed and show in the counts,
    // not fail for lack of an answer.
    f.previews(11);
    awaitFuture(f.c->preview(login));

    EXPECT_EQ(f.c->phase(), RoutinePhase::review);
    ASSERT_EQ(f.c->stepList().size(), 10);
    EXPECT_EQ(f.c->stepList().first().recommendation.id, "s0");
    EXPECT_EQ(f.c->stepList().last().recommendation.id, "s9");
    EXPECT_TRUE(f.c->anySelected());
    // Ten and not eleven: the limit applies before anything is proposed, so no proposal is left
    // open for an entry that is not shown.
    EXPECT_EQ(f.engine->count("actions.propose"), 10);
    // sent[0] is the recommend.generate request, which makes sent[1] the first proposal.
    const OrderedJson propose = f.engine->sent[1];
    EXPECT_EQ(propose.value("kind").toString(), "optimize.startup.disable");
    EXPECT_EQ(propose.value("source").toString(), "s0");
    EXPECT_EQ(propose.value("args").toObject(), (QJsonObject{{"what", "s0"}}));
    EXPECT_FALSE(f.engine->last("recommend.generate").contains("mission"));
    // Sizes use steps of 1024: 1500 / 1024 is 1.46, shown as 1.5 KB. The target without a size
    // still counts as an item.
    EXPECT_EQ(RoutinesController::stepSubtitle(f.c->stepList().first()), "Moves caches. 2 items, 1.5 KB. Can be undone.");

    // Nothing that matches: review with no steps.
    f.engine->answer("recommend.generate", recs({rec("store", "cleanup.move")}));
    // A preview may start from the review phase; it replaces the steps on show and has to withdraw
    // their proposals.
    awaitFuture(f.c->preview(login));
    EXPECT_EQ(f.c->phase(), RoutinePhase::review);
    EXPECT_TRUE(f.c->stepList().isEmpty());
    // The second preview withdrew the ten open previews of the first.
    EXPECT_EQ(f.idsSent("actions.cancel").size(), 10);
}

TEST(RoutinesController, RefusalsEndThePreviewOrOnlyTheirStep) {
    Fixture f;
    f.make();
    const QString id = f.add("Tidy");
    // A refusal of the first request leaves nothing to review, so it ends the whole preview and
    // the phase returns to idle.
    f.engine->refuse("recommend.generate", "unsupported_platform", "recommend.generate is not available on Windows.");
    QSignalSpy spy(f.c.get(), &RoutinesController::changed);
    awaitFuture(f.c->preview(id));
    // The sentence for the user is chosen by the refusal's code; the engine's own text and the
    // code go to errorDetail.
    EXPECT_EQ(f.c->error(), "This version of Vorn for Windows cannot do that yet. Nothing was changed.");
    EXPECT_EQ(f.c->errorDetail(), "recommend.generate is not available on Windows. (unsupported_platform)");
    EXPECT_EQ(f.c->phase(), RoutinePhase::idle);
    EXPECT_FALSE(f.c->active());
    EXPECT_FALSE(f.c->busy());
    EXPECT_EQ(f.engine->ops(), QStringList{"recommend.generate"});
    // At least one signal for the start and one for the end. More are allowed, so the test does
    // not depend on how many steps report progress.
    EXPECT_GE(spy.count(), 2);

    f.engine->answer("recommend.generate", recs({rec("a", "cleanup.move"), rec("b", "cleanup.move")}));
    // Queued ahead of the answers from previews(1), so the proposal for "a" is refused and the one
    // for "b" gets the id a1.
    f.engine->refuse("actions.propose", "blocked", "");
    f.previews(1);
    awaitFuture(f.c->preview(id));
    // The new preview has cleared the earlier error, and a refusal that concerns one step is kept
    // on that step.
    EXPECT_TRUE(f.c->error().isEmpty());
    ASSERT_EQ(f.c->stepList().size(), 2);
    const RoutineStep failed = f.c->stepList()[0];
    EXPECT_EQ(failed.previewError, "Vorn refused this because it is a protected item. Nothing was changed.");
    EXPECT_FALSE(failed.selected);
    f.c->toggle(0);
    EXPECT_FALSE(f.c->stepList()[0].selected);  // a step without a preview cannot be ticked
    // "b" starts out ticked, so this unticks it. With "a" impossible to tick, nothing is selected
    // any more.
    f.c->toggle(1);
    EXPECT_FALSE(f.c->anySelected());
}

TEST(RoutinesController, RunApprovesAndExecutesTheTickedStepsAndSavesTheRun) {
    Fixture f;
    f.make();
    const QString id = f.add("Tidy");
    f.engine->answer("recommend.generate", recs({rec("a", "cleanup.move"), rec("b", "cleanup.move"), rec("c", "cleanup.move")}));
    f.previews(3);
    awaitFuture(f.c->preview(id));
    f.c->toggle(1);  // b stays unticked
    // Two answers for three steps: the first goes to a1 and the second to a3, because the unticked
    // a2 is not executed.
    f.engine->answer("actions.execute", R"({"action":{"id":"a1","state":"completed","reversible":true,
        "result":{"compare":{"cpuPct":{"before":40,"after":10,"direction":"improved"}}}}})");
    // Carries no result, so its verdict becomes "inconclusive", as the last run line shows. Being
    // irreversible, it cannot be undone later.
    f.engine->answer("actions.execute", R"({"action":{"id":"a3","state":"completed","reversible":false}})");
    // Five seconds stay within the minute the approvals are valid for and give the run a time
    // different from that of the routine's id.
    f.nowUs += 5'000'000;
    awaitFuture(f.c->confirmAndRun());

    EXPECT_EQ(f.c->phase(), RoutinePhase::finished);
    EXPECT_EQ(f.idsSent("actions.approve"), (QStringList{"a1", "a3"}));
    EXPECT_EQ(f.engine->last("actions.approve").value("approvalToken").toString(), "tok");
    EXPECT_EQ(f.idsSent("actions.execute"), (QStringList{"a1", "a3"}));
    EXPECT_EQ(f.idsSent("actions.cancel"), QStringList{"a2"});  // the unticked preview is withdrawn
    ASSERT_TRUE(f.c->stepList()[0].beforeAfter);
    EXPECT_EQ(f.c->stepList()[0].beforeAfter->verdict, "improved");
    EXPECT_TRUE(f.c->anyUndoable());

    // Read back through a new store, so this checks the file and not what the controller holds in
    // memory.
    const Routine saved = RoutineStore(f.dir.path()).load().routines.value(0);
    ASSERT_TRUE(saved.lastRun);
    // (kNowUs + 5'000'000) / 1000 is 1700000005000, the time of the run and not of the preview.
    EXPECT_EQ(saved.lastRun->atMs, (kNowUs + 5'000'000) / 1000);
    // The record holds the steps that ran, "a" and "c", so index 1 here is index 2 in the
    // controller's list.
    ASSERT_EQ(saved.lastRun->steps.size(), 2);
    EXPECT_EQ(saved.lastRun->steps[0].actionId, "a1");
    EXPECT_EQ(saved.lastRun->steps[1].state, "completed");
    EXPECT_EQ(RoutinesController::lastRunLine(saved).toStdString(), "Last run Nov 14, 2023, 22:13: Do a (improved); Do c (inconclusive).");

    // Undo: only the first step can be put back; its undo rewrites the last run with the new time.
    f.nowUs += 60'000'000;
    // The clock now stands 65 seconds after the preview, past the expiry of its approvals; undoing
    // does not depend on them.
    awaitFuture(f.c->undoAll());
    EXPECT_EQ(f.idsSent("actions.recover"), QStringList{"a1"});
    EXPECT_TRUE(f.c->stepList()[0].undone);
    EXPECT_FALSE(f.c->anyUndoable());
    const Routine undone = RoutineStore(f.dir.path()).load().routines.value(0);
    EXPECT_EQ(undone.lastRun->atMs, (kNowUs + 65'000'000) / 1000);
    EXPECT_TRUE(undone.lastRun->steps[0].undone);
    awaitFuture(f.c->undo(0));
    // The count stays at 1, so the second undo returned without sending a request.
    EXPECT_EQ(f.engine->count("actions.recover"), 1);  // already undone
    f.c->close();
    EXPECT_EQ(f.c->phase(), RoutinePhase::idle);
}

TEST(RoutinesController, EachFailedStepSaysWhatHappenedAndLeavesNoApprovalOpen) {
    // script changes the clock or the engine's answers between preview and run. cancels lists the
    // ids for which a withdrawal must be sent, in order.
    struct Case {
        const char* what;
        std::function<void(Fixture&)> script;
        const char* runError;
        QStringList cancels;
    };
    // A withdrawal is due only once an approval was granted: the expired and the refused step send
    // no cancel, the failed executes do. For the first row the clock moves 60 seconds and equals
    // expiresAt exactly, which already counts as expired.
    const Case cases[] = {
        {"an approval due this very second has expired",
         [](Fixture& f) { f.nowUs += 60'000'000; }, "The approval expired. Nothing was changed for this step.", {}},
        {"a refused approval", [](Fixture& f) { f.engine->refuse("actions.approve", "not_approved"); },
         "That approval is no longer valid (it expired or does not match), so nothing was changed. Review and approve again.", {}},
        {"a failed execute withdraws its approval",
         [](Fixture& f) { f.engine->refuse("actions.execute", "io", "disk full."); },
         "The change was approved, but running it failed: Vorn could not read or write what it needed. Nothing was changed unless a result above says so. Vorn withdrew the approval, so it cannot be used later.",
         {"a1"}},
        {"a failed withdrawal is said too",
         [](Fixture& f) {
             // Both calls fail, so the message has to report the execute and the withdrawal. The
             // cancel for a1 was sent even though it was refused, and is therefore still expected.
             f.engine->refuse("actions.execute", "io", "disk full.");
             f.engine->refuse("actions.cancel", "busy");
         },
         "The change was approved, but running it failed: Vorn could not read or write what it needed. Nothing was changed unless a result above says so. Withdrawing the approval failed too: Another Vorn "
         "window is changing files right now. Nothing was changed. Try again in a moment.",
         {"a1"}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.make();
        const QString id = f.add("Tidy");
        f.engine->answer("recommend.generate", recs({rec("a", "cleanup.move")}));
        f.previews(1);
        awaitFuture(f.c->preview(id));
        // Must come after the preview, so that the step starts with a valid preview and what fails
        // is the run.
        c.script(f);
        awaitFuture(f.c->confirmAndRun());
        ASSERT_EQ(f.c->stepList().size(), 1) << c.what;
        EXPECT_EQ(f.c->stepList()[0].runError.value_or("<none>"), c.runError) << c.what;
        EXPECT_FALSE(f.c->stepList()[0].executed) << c.what;
        EXPECT_EQ(f.idsSent("actions.cancel"), c.cancels) << c.what;
        // A failed step does not stop the sequence halfway; the run still reaches finished, where
        // its message can be read.
        EXPECT_EQ(f.c->phase(), RoutinePhase::finished) << c.what;
        // The expiry is noticed from the controller's own clock, before an approval is requested.
        if (QString(c.what).startsWith("an approval")) EXPECT_EQ(f.engine->count("actions.approve"), 0);
    }
}

TEST(RoutinesController, OneSequenceAtATimeAndCancelChangesNothing) {
    Fixture f;
    f.make();
    const QString id = f.add("Tidy");
    f.engine->answer("recommend.generate", recs({rec("a", "cleanup.move")}));
    f.previews(1);
    // Holds the reply back so that the preview stays in flight and the calls below meet a busy
    // controller.
    f.engine->hold("recommend.generate");
    QFuture<void> first = f.c->preview(id);
    EXPECT_TRUE(f.c->busy());
    EXPECT_EQ(f.c->phase(), RoutinePhase::previewing);
    // A refused call must still return a future that finishes; otherwise this wait could not end,
    // since the held reply is released only further down.
    awaitFuture(f.c->preview(id));  // refused while busy
    awaitFuture(f.c->confirmAndRun());
    EXPECT_EQ(f.engine->count("recommend.generate"), 1);
    f.engine->release();
    awaitFuture(first);
    EXPECT_EQ(f.c->phase(), RoutinePhase::review);

    // Cancelling the review withdraws the open proposal a1, and no approval was requested.
    awaitFuture(f.c->cancel());
    EXPECT_EQ(f.c->phase(), RoutinePhase::idle);
    EXPECT_EQ(f.c->message(), "Cancelled. Nothing was changed.");
    EXPECT_EQ(f.idsSent("actions.cancel"), QStringList{"a1"});
    EXPECT_EQ(f.engine->count("actions.approve"), 0);

    // Deleting the routine under review ends the review.
    f.engine->answer("recommend.generate", recs({}));
    // An empty list still leads to the review phase, so there is a review for remove to end.
    awaitFuture(f.c->preview(id));
    f.c->remove(id);
    EXPECT_EQ(f.c->phase(), RoutinePhase::idle);
    EXPECT_TRUE(f.c->routineList().isEmpty());

    // Created this late so that it counts just the signals from dispose and the save after it;
    // neither may announce a change.
    QSignalSpy spy(f.c.get(), &RoutinesController::changed);
    f.c->dispose();
    f.c->save({"storage"}, {}, "After", false);
    EXPECT_EQ(spy.count(), 0);
}

TEST(RoutinesController, FormRulesAndEditsKeepTheRun) {
    Fixture f;
    f.make();
    const QString id = f.add("Weekly");
    // id is the routine being edited and is empty for a new one. It is what lets a routine keep
    // its own name.
    struct Case {
        QString name;
        QStringList checks;
        QString id;
        QString error;
    };
    // Names are trimmed and compared without regard to case, so " WEEKLY " clashes with "Weekly".
    // The limit is inclusive: 40 characters pass and 41 do not.
    const Case cases[] = {
        {"   ", {"storage"}, {}, "Give the routine a name."},
        {QString(40, u'x'), {"storage"}, {}, {}},
        {QString(41, u'y'), {"storage"}, {}, "Keep the name to 40 characters or fewer."},
        {"Other", {}, {}, "Choose at least one check."},
        {" WEEKLY ", {"login"}, {}, "You already have a routine with that name."},
        {"weekly", {"login"}, id, {}},  // its own name again
    };
    for (const Case& c : cases) EXPECT_EQ(f.c->validate(c.name, c.checks, c.id), c.error) << c.name.toStdString();

    // An edit keeps what the form does not show.
    Routine stored = f.c->routineList()[0];
    // Written straight to the file, since the form has no fields for these two. The make() below
    // loads them into a new controller, and the edit must not lose them.
    stored.lastOfferedDay = "2026-01-02";
    stored.lastRun = RoutineRun{5, {}};
    ASSERT_TRUE(RoutineStore(f.dir.path()).save({stored}));
    f.make();
    EXPECT_EQ(f.c->save({"login", "storage"}, id, "  Renamed ", true), QString());
    const Routine edited = f.c->routineList()[0];
    EXPECT_EQ(edited.name, "Renamed");
    EXPECT_EQ(edited.checks, (QStringList{"login", "storage"}));
    EXPECT_EQ(edited.lastOfferedDay, "2026-01-02");
    EXPECT_EQ(edited.lastRun, stored.lastRun);
    EXPECT_EQ(RoutinesController::checksLine(edited),
              "Checks: Login items, Safe storage cleanup.  Trigger: manual, or offered when you open Vorn.");
    // Two routines made in the same microsecond still get ids of their own.
    const QString a = f.add("A"), b = f.add("B");
    EXPECT_NE(a, b);
    // The clock stands still, so each new id starts from the same number and moves on while it is
    // taken: "Weekly" kept ...000 through its edit and the reload, which leaves ...001 for "A" and
    // a later one for "B".
    EXPECT_EQ(a, "r1700000000000001");  // the first routine holds ...000
}

TEST(RoutinesController, AFailedWriteKeepsTheRoutinesAndSaysSo) {
    Fixture f;
    // Put in place before make(), so the folder can neither be read nor created during the whole
    // test.
    QFile blocker(f.dir.filePath("pro"));  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.make();
    // The check inside add passes even here: save answers only for the form's rules, and the
    // failed write is reported through error().
    f.add("Tidy");
    // The routine stays in memory although nothing reached the disk, which is what the message
    // promises.
    EXPECT_EQ(f.c->routineList().size(), 1);
    EXPECT_EQ(f.c->error(), "Vorn could not save your routines on this computer. They still work until you close Vorn.");
}

TEST(RoutinesController, ADamagedFileIsKeptAsideBeforeAnythingIsSaved) {
    // readable is the number of entries that survive loading; the rest live on only in the file
    // kept aside.
    struct Case {
        const char* what;
        QByteArray text;
        int readable;
        const char* error;
    };
    const Case cases[] = {
        {"unreadable", "[{\"id\":\"r1\",", 0,
         "Vorn could not read your saved routines. It kept the file as routines.json.damaged-1700000000000, so nothing "
         "in it is lost, and starts with no routines."},
        {"one bad entry", R"([{"id":"r1","name":"Bad","checks":7},{"id":"r2","name":"Good","checks":["storage"]}])", 1,
         "Vorn could not read 1 of your saved routines. It kept the file as routines.json.damaged-1700000000000, so "
         "nothing in it is lost; the routines it could read are below."},
    };
    // The expected messages contain the file's name, so its stamp has to be fixed before a
    // controller loads the file.
    AsideStampsForTesting stamps([] { return qint64(1700000000000); });
    for (const Case& c : cases) {
        Fixture f;
        QDir().mkpath(f.dir.filePath("pro"));
        QFile file(f.dir.filePath("pro/routines.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        // The controller loads the file and sets it aside here, which is why the file must be
        // written and closed first and why the error is there before a save.
        f.make();
        EXPECT_EQ(f.c->routineList().size(), c.readable) << c.what;
        EXPECT_EQ(f.c->error(), c.error) << c.what;
        // This save writes a new routines.json. The damaged file must already be out of the way,
        // or its unreadable entries would be gone for good.
        f.add("New");
        QFile bad(f.dir.filePath("pro/routines.json.damaged-1700000000000"));
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly)) << c.what;
        EXPECT_EQ(bad.readAll(), c.text) << c.what;
        // The new file holds what could be read plus "New": 0 + 1 routines for the unreadable file
        // and 1 + 1 for the one with a bad entry.
        EXPECT_EQ(RoutineStore(f.dir.path()).load().routines.size(), c.readable + 1) << c.what;
    }
}

TEST(RoutinesController, MeasuredRowsSayTheirValuesAndASizesChange) {
    // The change is added in brackets only if both sizes are known and differ. 2147483648 is 2 x
    // 1024^3 and 1610612736 is 1.5 x 1024^3, and the difference of 536870912 bytes is 512.0 MB.
    // 5e9 / 1024^3 is 4.66, shown as 4.7. A percent value is shown without its unit.
    const struct {
        MeasuredRow row;
        const char* line;
    } cases[] = {
        {{"cpuPct", 40.5, std::nullopt, "percent", "improved"}, "cpuPct: 40.5 → not measured"},
        {{"Free space", 2147483648.0, 1610612736.0, "bytes", std::nullopt}, "Free space: 2.0 GB → 1.5 GB (512.0 MB less)"},
        {{"Free space", 5e9, 5e9, "bytes", std::nullopt}, "Free space: 4.7 GB → 4.7 GB"},  // steps of 1024
        {{"swap", std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "swap: not measured → not measured"},
    };
    // Compared as std::string, so the arrow is matched by its UTF-8 bytes and a failure prints
    // readable text.
    for (const auto& c : cases) EXPECT_EQ(measuredRowLine(c.row).toStdString(), c.line);
}
