// The cleanup result sheet's state over a scripted control client: its three outcomes with their texts and
// facts, the enabling of its actions, undo and emptying with their failures, and that it only moves forward.
#include <gtest/gtest.h>

#include <QTest>

#include "control/result_sheet_model.h"
#include "scripted_control.h"
#include "startup/await.h"

using namespace vorn;
using vorn::test::ScriptedControl;

namespace {

// The two sizes add up to 2000000 bytes, the total that later replies repeat and the sheet shows
// as 1.9 MB. In a raw string the doubled backslashes reach the JSON parser as they stand, and it
// reads each pair as one.
const char* kPlan = R"({"planId":"p1","items":[
  {"id":"a","category":"user_temp","path":"C:\\t\\a.log","bytes":1200000,"risk":"safe"},
  {"id":"b","category":"user_temp","path":"C:\\t\\b.log","bytes":800000,"risk":"safe"}],"totals":{"user_temp":2000000}})";
// The expiry of 5000 lies after the fixture's starting clock of 1000, so the approval still holds
// when the move is executed.
const char* kPreview = R"({"accepted":[{"id":"a","path":"C:\\t\\a.log","bytes":1200000},{"id":"b","path":"C:\\t\\b.log","bytes":800000}],
  "totalBytes":2000000,"approvalToken":"t","expiresAt":5000})";
// Free space is the same before and after because moving files into the holding folder frees
// nothing.
const char* kMovedBoth = R"({"runId":"run-1","moved":[{"id":"a"},{"id":"b"}],"failed":[],"bytesMoved":2000000,
  "freeBefore":120000000000,"freeAfter":120000000000,"note":"Reclaimed 0 B: files wait in the holding folder."})";
// The token differs from the one in kPreview, so a test can tell which approval a purge was sent
// with.
const char* kPurgePreview = R"({"accepted":[{"id":"a","path":"T\\a","bytes":1200000},{"id":"b","path":"T\\b","bytes":800000}],
  "totalBytes":2000000,"approvalToken":"pt","expiresAt":5000})";

// Takes cell `i` of each fact row: 0 gives the labels, 1 the values. A row too short for `i` gives
// an empty string, which then shows up as a mismatch in the comparison.
QStringList column(const QVariantList& facts, int i) {
    QStringList out;
    for (const QVariant& f : facts) out.append(f.toList().value(i).toString());
    return out;
}

// The lambda keeps the pointer and reads through it on each call, so a test can move time on after
// the controller is built. The pointed-to value must outlive the controller.
CleanupController::Options withClock(const qint64* clock) {
    CleanupController::Options o;
    o.clock = [clock] { return *clock; };
    return o;
}

// A result sheet standing on a finished cleanup run, with the controller and the emptier sharing
// one scripted engine and one clock. Member order matters: `engine` and `clock` exist before the
// objects that use them, and `sheet` comes last so that it is destroyed before the controller and
// emptier it points to. The clock is reached by address and through `this`, so the fixture must
// stay where it was built.
struct Sheet {
    std::shared_ptr<ScriptedControl> engine = std::make_shared<ScriptedControl>();
    qint64 clock = 1000;
    CleanupController controller{engine, withClock(&clock)};
    TrashEmptier emptier{engine, [this] { return clock; }};
    std::unique_ptr<ResultSheetModel> sheet;

    // Takes the controller through scan, preview, approval and execution, since the sheet is built
    // from a controller in the result phase. Each reply is scripted before the call that needs it,
    // and each future is awaited before the next step starts. `execution` is the engine's reply to
    // the move, which decides what kind of run the sheet shows.
    explicit Sheet(const char* execution = kMovedBoth) {
        engine->answer("cleanup.scan", kPlan);
        awaitFuture(controller.scan());
        engine->answer("cleanup.preview", kPreview);
        awaitFuture(controller.requestPreview());
        controller.setApproved(true);
        engine->answer("cleanup.execute", execution);
        awaitFuture(controller.execute());
        EXPECT_EQ(controller.phase(), CleanupPhase::result);
        sheet = std::make_unique<ResultSheetModel>(&controller, &emptier);
    }
    // Starts an emptying and answers its question as told once it is asked.
    void emptyAnswering(bool yes) {
        // The wait also ends when the future finishes, because a refused or empty preview can end
        // the emptying without a question. Waiting for the question alone would then use up the
        // full two seconds and fail.
        QFuture<void> f = sheet->empty();
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->asking() || f.isFinished(); }, 2000));
        if (sheet->asking()) sheet->answer(yes);
        awaitFuture(f);
    }
};

}  // namespace

TEST(ResultSheetModel, OpenOutcomeShowsTheMoveAndItsMeasuredSpace) {
    Sheet s;
    EXPECT_EQ(s.sheet->outcome(), "open");
    EXPECT_EQ(s.sheet->title(), "1.9 MB moved to the holding folder");
    EXPECT_EQ(s.sheet->message(), "It is not freed yet: empty the holding folder to get the space back.");
    EXPECT_EQ(column(s.sheet->facts(), 0),
              (QStringList{"Moved to the holding folder", "Free space before", "Free space after", "Space freed right now"}));
    // Sizes are in units of 1024: 2000000 / 1048576 = 1.907 reads 1.9 MB, and 120000000000 /
    // 1073741824 = 111.759 reads 111.8 GB.
    EXPECT_EQ(column(s.sheet->facts(), 1), (QStringList{"1.9 MB", "111.8 GB", "111.8 GB", "None until the holding folder is emptied"}));
    // The note is shown whatever it says, reclaimed space included.
    EXPECT_EQ(s.sheet->note(), "Reclaimed 0 B: files wait in the holding folder.");
    EXPECT_TRUE(s.sheet->canUndo());
    EXPECT_TRUE(s.sheet->canEmpty());
    EXPECT_TRUE(s.sheet->canDone());
    // The sheet keeps the run after the controller has moved on.
    s.controller.finish();
    EXPECT_EQ(s.sheet->title(), "1.9 MB moved to the holding folder");
}

TEST(ResultSheetModel, PartlyDoneAndNothingMovedRuns) {
    {
        // This reply has no free space figures and no note, so the sheet must also cope without
        // them.
        Sheet s(R"({"runId":"run-1","moved":[{"id":"a"}],"failed":[{"id":"b","reason":"a program has it open"}],"bytesMoved":1200000})");
        EXPECT_EQ(s.sheet->title(), "Partly done: 1 item moved, 1 could not be");
        const QVariantList lines = s.sheet->failedLines();
        ASSERT_EQ(lines.size(), 1);
        // The key ends in the item's id, which keeps the lines of different items apart.
        EXPECT_EQ(lines[0].toMap()["key"].toString(), "result-failed-b");
        EXPECT_EQ(lines[0].toMap()["text"].toString(), "Not moved, b: a program has it open");
        EXPECT_TRUE(s.sheet->canEmpty());
    }
    Sheet none(R"({"runId":"run-1","moved":[],"failed":[{"id":"a","reason":"gone"},{"id":"b","reason":"gone"}],"bytesMoved":0})");
    EXPECT_EQ(none.sheet->title(), "Partly done: 0 items moved, 2 could not be");
    EXPECT_FALSE(none.sheet->canEmpty());  // nothing of this run is in the holding folder
    EXPECT_TRUE(none.sheet->canUndo());
    // The future has to finish even though nothing is sent. The count below shows that `empty()`
    // itself refuses, not just the flag that enables its button.
    awaitFuture(none.sheet->empty());
    EXPECT_EQ(none.engine->count("cleanup.purge_preview"), 0);
}

TEST(ResultSheetModel, UndoPutsBackAndLeavesOnlyDone) {
    Sheet s;
    // Holding the reply keeps the undo in flight, so the busy state can be checked before
    // `release()` lets it finish.
    s.engine->hold("cleanup.undo");
    s.engine->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"C:\\t\\a.log"},{"id":"b","to":"C:\\t\\b.log"}],"failed":[]})");
    QFuture<void> f = s.sheet->undo();
    EXPECT_TRUE(s.sheet->busy());
    EXPECT_TRUE(s.sheet->undoing());
    EXPECT_FALSE(s.sheet->canUndo());
    EXPECT_FALSE(s.sheet->canEmpty());
    EXPECT_FALSE(s.sheet->canDone());
    awaitFuture(s.sheet->undo());  // a second press while busy sends nothing
    s.engine->release();
    awaitFuture(f);
    EXPECT_EQ(s.engine->count("cleanup.undo"), 1);
    // The run id comes from the reply to the move, kMovedBoth by default.
    EXPECT_EQ(s.engine->last("cleanup.undo").value("runId").toString(), "run-1");
    EXPECT_EQ(s.sheet->outcome(), "put-back");
    EXPECT_EQ(s.sheet->title(), "Put back 2 items");
    EXPECT_EQ(s.sheet->message(), "They are back where they were.");
    EXPECT_TRUE(s.sheet->facts().isEmpty());
    EXPECT_TRUE(s.sheet->note().isEmpty());
    EXPECT_FALSE(s.sheet->canUndo());
    EXPECT_FALSE(s.sheet->canEmpty());
    EXPECT_TRUE(s.sheet->canDone());
    awaitFuture(s.sheet->empty());  // a run put back cannot be emptied from the sheet
    EXPECT_EQ(s.engine->count("cleanup.purge_preview"), 0);
}

TEST(ResultSheetModel, UndoThatCouldNotPutEverythingBackOrFailed) {
    {
        Sheet s;
        // Item c was never part of the run, so the counts in the texts follow the reply's lists:
        // one restored, two failed, with the reasons joined by semicolons.
        s.engine->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"x"}],"failed":[{"id":"b","reason":"the folder is gone"},{"id":"c","reason":"disk full"}]})");
        awaitFuture(s.sheet->undo());
        EXPECT_EQ(s.sheet->title(), "Put back 1 item");
        EXPECT_EQ(s.sheet->message(), "2 could not be put back: the folder is gone; disk full.");
    }
    Sheet s;
    // The sheet shows its own text for the code "io", not the message that the engine sent with
    // it.
    s.engine->refuse("cleanup.undo", "io", "The Trash folder could not be read.");
    awaitFuture(s.sheet->undo());
    EXPECT_EQ(s.sheet->outcome(), "open");
    EXPECT_EQ(s.sheet->error(), "Vorn could not read or write what it needed. Nothing was changed unless a result above says so.");
    EXPECT_TRUE(s.sheet->canUndo());
    EXPECT_FALSE(s.sheet->busy());
}

TEST(ResultSheetModel, EmptyingAsksThenEmptiesAndReloadsTheRuns) {
    Sheet s;
    s.engine->answer("cleanup.purge_preview", kPurgePreview);
    // One item goes and one stays, so 1200000 bytes are reclaimed. That moves free space from
    // 111.7587 to 111.7598 GB; with one decimal both would read 111.8, hence the three decimals
    // expected below.
    s.engine->answer("cleanup.purge", R"({"purged":["a"],"failed":[{"id":"b","reason":"in use"}],"freeBefore":120000000000,"freeAfter":120001200000,"reclaimed":1200000})");
    // Taken as a baseline, so the last check counts just the reload that the emptying causes,
    // whatever the setup has already asked for.
    const int historyBefore = s.engine->count("cleanup.history");
    QFuture<void> f = s.sheet->empty();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.sheet->asking(); }, 2000));
    // While the question is up every action is disabled, but no progress bar runs.
    EXPECT_TRUE(s.sheet->busy());
    EXPECT_FALSE(s.sheet->undoing());
    EXPECT_FALSE(s.sheet->canDone());
    EXPECT_EQ(s.sheet->questionTitle(), "Empty the holding folder for these items?");
    EXPECT_EQ(s.sheet->questionText(), "This permanently removes 2 items (1.9 MB) that Vorn moved. It cannot be undone.");
    // Nothing may be purged before the question is answered with yes.
    EXPECT_EQ(s.engine->count("cleanup.purge"), 0);
    s.sheet->answer(true);
    awaitFuture(f);
    EXPECT_EQ(s.engine->last("cleanup.purge").toJson(),
              QByteArray(R"({"op":"cleanup.purge","runId":"run-1","itemIds":["a","b"],"approvalToken":"pt","dataDir":"/data/Vorn"})"));
    EXPECT_EQ(s.sheet->outcome(), "emptied");
    EXPECT_EQ(s.sheet->title(), "Holding folder emptied");
    EXPECT_EQ(s.sheet->message(), "Those items are gone for good. The numbers below were measured by Vorn.");
    EXPECT_EQ(column(s.sheet->facts(), 0), (QStringList{"Free space before", "Free space after", "Space freed"}));
    // Before and after show the 1.1 MB between them.
    EXPECT_EQ(column(s.sheet->facts(), 1), (QStringList{"111.759 GB", "111.760 GB", "1.1 MB"}));
    EXPECT_EQ(s.sheet->emptiedFailedLines(), QStringList{"b: in use"});
    // Failures of the move and failures of the emptying are separate lists; this run moved both
    // items, so the first stays empty.
    EXPECT_TRUE(s.sheet->failedLines().isEmpty());
    EXPECT_FALSE(s.sheet->canUndo());
    EXPECT_TRUE(s.sheet->canDone());
    EXPECT_EQ(s.engine->count("cleanup.history"), historyBefore + 1);
}

// Cancelling, an empty plan and failures leave the sheet open with its buttons; all but cancelling say why.
TEST(ResultSheetModel, EmptyingThatDoesNotHappenKeepsTheSheetOpen) {
    // Shared by two cases: the engine refusing the approval, and the expiry being noticed before
    // anything is sent.
    const QString expired = "That approval is no longer valid (it expired or does not match), so nothing was changed. Review and approve again.";
    struct Case {
        const char* name;
        std::function<void(ScriptedControl&, qint64& clock)> script;
        bool yes;
        QString error;
    };
    const QList<Case> cases = {
        {"cancelled", [](ScriptedControl& e, qint64&) { e.answer("cleanup.purge_preview", kPurgePreview); }, false, {}},
        {"nothing left",
         [](ScriptedControl& e, qint64&) { e.answer("cleanup.purge_preview", R"({"accepted":[],"totalBytes":0})"); }, true,
         "The holding folder has changed since Vorn last looked, so there is nothing of Vorn's left to empty. The list of runs is up to date again."},
        {"preview refused", [](ScriptedControl& e, qint64&) { e.refuse("cleanup.purge_preview", "busy"); }, true,
         "Another Vorn window is changing files right now. Nothing was changed. Try again in a moment."},
        {"purge refused",
         [](ScriptedControl& e, qint64&) {
             // The preview succeeds here, so the refusal comes only after the user has said yes.
             e.answer("cleanup.purge_preview", kPurgePreview);
             e.refuse("cleanup.purge", "not_approved");
         },
         true, expired},
        // The question stayed up past the approval's expiry: nothing is sent.
        {"approval ran out while asking",
         [](ScriptedControl& e, qint64& clock) {
             e.answer("cleanup.purge_preview", kPurgePreview);
             // Equal to the expiry in kPurgePreview, so the approval counts as over at that very
             // value and not just after it.
             clock = 5000;
         },
         true, expired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sheet s;
        // Runs after the fixture is built: the move's own approval also expires at 5000, so the
        // clock may change only once the move is done.
        c.script(*s.engine, s.clock);
        s.emptyAnswering(c.yes);
        EXPECT_EQ(s.sheet->outcome(), "open");
        // The cancelled case leaves its error as a null QString, which compares equal to an empty
        // one.
        EXPECT_EQ(s.sheet->error(), c.error);
        EXPECT_FALSE(s.sheet->busy());
        EXPECT_TRUE(s.sheet->canEmpty());
        EXPECT_TRUE(s.sheet->canUndo());
        if (QString(c.name) == "approval ran out while asking") EXPECT_EQ(s.engine->count("cleanup.purge"), 0);
    }
}

TEST(ResultSheetModel, ClosingWhileAskingCountsAsNoAndLateRepliesChangeNothing) {
    Sheet s;
    s.engine->answer("cleanup.purge_preview", kPurgePreview);
    QFuture<void> f = s.sheet->empty();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.sheet->asking(); }, 2000));
    // Closing has to settle the pending question, otherwise the future awaited next would never
    // finish.
    s.sheet->close();
    awaitFuture(f);
    EXPECT_EQ(s.engine->count("cleanup.purge"), 0);
    EXPECT_FALSE(s.sheet->asking());

    Sheet late;
    late.engine->hold("cleanup.undo");
    late.engine->answer("cleanup.undo", R"({"restored":[{"id":"a","to":"x"}]})");
    QFuture<void> u = late.sheet->undo();
    // The order is the point: the undo is sent, the sheet closes, and only then does the
    // successful reply arrive. The outcome must stay "open" although the reply lists a restored
    // item.
    late.sheet->close();
    late.engine->release();
    awaitFuture(u);
    EXPECT_EQ(late.sheet->outcome(), "open");
}

TEST(TrashResultFacts, AbsentFiguresReadNotMeasured) {
    TrashEmptyResult r;
    // Only this figure is set. 5000 / 1024 = 4.88 reads 4.9 KB, while the unset ones must not pass
    // for a measured zero.
    r.freeAfter = 5000;
    r.failed = {FailedItem{"x", "locked"}};
    EXPECT_EQ(column(trashResultFacts(r), 1), (QStringList{"not measured", "4.9 KB", "not measured"}));
    EXPECT_EQ(trashResultFailedLines(r), QStringList{"x: locked"});
}
