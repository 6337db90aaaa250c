// Emptying several runs: previews in order, empty runs dropped, figures folded, a failure part way that
// keeps what was already emptied, and the one question asked before anything is emptied.
#include <gtest/gtest.h>

#include <QPromise>

#include "control/trash_emptier.h"
#include "scripted_control.h"
#include "startup/await.h"

using namespace vorn;
using vorn::test::ScriptedControl;

// Checks the pairing of replies with runs: the scripted replies are used up in the order they were
// queued, so the three previews belong to r1, r2 and r3.
TEST(TrashEmptier, PreviewDropsRunsWithNothingLeftAndEmptyFoldsTheFigures) {
    auto engine = std::make_shared<ScriptedControl>();
    // The emptier reads the time through this variable. At 100, r1's approval, which runs out at
    // 200, still holds, and r3's reply names no expiry at all.
    qint64 clock = 100;
    TrashEmptier emptier(engine, [&clock] { return clock; });
    engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"a","bytes":5}],"approvalToken":"t1","expiresAt":200})");
    // Nothing accepted and no token, so r2 leaves the plan. What remains is 2 runs with 1 + 2 = 3
    // items and 5 + 7 + 1 = 13 bytes.
    engine->answer("cleanup.purge_preview", R"({"accepted":[]})");
    engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"c","bytes":7},{"id":"d","bytes":1}],"approvalToken":"t3"})");
    const TrashPlan plan = awaitFuture(emptier.preview({"r1", "r2", "r3"}));
    ASSERT_EQ(plan.runs.size(), 2);
    EXPECT_EQ(plan.itemCount(), 3);
    EXPECT_EQ(plan.bytes(), 13);
    // The first purge reply has no figures, so the free space and reclaimed values checked below
    // come from the second one. The failed lists are joined: none from r1 and one from r3.
    engine->answer("cleanup.purge", R"({"failed":[]})");
    engine->answer("cleanup.purge", R"({"freeBefore":10,"freeAfter":23,"reclaimed":8,"failed":[{"id":"d","reason":"in use"}]})");
    const TrashEmptyOutcome out = awaitFuture(emptier.empty(plan));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.result.freeBefore, 10);
    EXPECT_EQ(out.result.freeAfter, 23);
    EXPECT_EQ(out.result.reclaimed, 8);
    EXPECT_EQ(out.result.failed.size(), 1);
    // The last request must be r3's, with the item ids and the token from r3's own preview. A
    // token sent with another run's items would break that pairing.
    EXPECT_EQ(engine->last("cleanup.purge").toJson(),
              QByteArray(R"({"op":"cleanup.purge","runId":"r3","itemIds":["c","d"],"approvalToken":"t3","dataDir":"/data/Vorn"})"));
}

// Builds the plan by hand so that the approvals can be set freely: the third preview expired at
// 50, while the clock stands at 100.
TEST(TrashEmptier, AFailurePartWayKeepsWhatWasEmptied) {
    auto engine = std::make_shared<ScriptedControl>();
    qint64 clock = 100;
    TrashEmptier emptier(engine, [&clock] { return clock; });
    TrashPlan plan;
    PurgePreview one, two, three;
    one.items = {PathBytes{"a", "/t/a", 5}};
    one.approvalToken = "t1";
    two.items = {PathBytes{"b", "/t/b", 6}};
    two.approvalToken = "t2";
    three.items = {PathBytes{"c", "/t/c", 6}};
    three.expiresAt = 50;
    plan.runs = {{one, "r1"}, {two, "r2"}, {three, "r3"}};
    engine->answer("cleanup.purge", R"({"reclaimed":5})");
    // The second run fails, so r3 is not reached. The failure does not throw: it comes back as a
    // sentence in the outcome, beside r1's result. That sentence goes with the code "io"; the
    // engine's own text is not shown.
    engine->refuse("cleanup.purge", "io", "The disk went away.");
    TrashEmptyOutcome out = awaitFuture(emptier.empty(plan));
    EXPECT_EQ(out.error, QString("Vorn could not read or write what it needed. Nothing was changed unless a result above says so."));
    EXPECT_EQ(out.result.emptiedRuns, QStringList{"r1"});
    EXPECT_EQ(out.result.reclaimed, 5);
    // An approval that ran out stops the emptying before its run is sent.
    plan.runs = {{one, "r1"}, {three, "r3"}};
    // Forgets the earlier requests, so the count of 1 below covers this emptying alone: r1 is
    // sent, and r3 is stopped by its expiry before a request is made.
    engine->sent.clear();
    out = awaitFuture(emptier.empty(plan));
    EXPECT_EQ(engine->count("cleanup.purge"), 1);
    EXPECT_EQ(out.error, QString("That approval is no longer valid (it expired or does not match), so nothing was changed. Review and approve again."));
    EXPECT_EQ(out.result.emptiedRuns, QStringList{"r1"});
    EXPECT_FALSE(out.result.freeBefore);
}

// Unlike emptying, a preview has nothing worth keeping part way, so its future throws. The count
// of 1 shows that r2 is not asked about once r1 has failed.
TEST(TrashEmptier, APreviewFailureFailsThePreview) {
    auto engine = std::make_shared<ScriptedControl>();
    TrashEmptier emptier(engine);
    engine->refuse("cleanup.purge_preview", "busy");
    EXPECT_THROW(awaitFuture(emptier.preview({"r1", "r2"})), ControlException);
    EXPECT_EQ(engine->count("cleanup.purge_preview"), 1);
}

namespace {

// A screen that answers the question as told and remembers it.
struct Asker {
    // Both flags are read when the callbacks run, not when make() is called.
    bool shown = true;
    bool yes = true;
    QList<TrashQuestion> asked;
    // Pairs the two callbacks: whether the screen is still there, and the question itself. Both
    // hold a pointer to this object, so it must outlive the confirmation.
    TrashAsker make() {
        return {[this] { return shown; },
                [this](const TrashQuestion& q) {
                    asked.append(q);
                    QPromise<bool> p;
                    p.start();
                    p.addResult(yes);
                    // The promise is local, and destroying an unfinished QPromise cancels its
                    // future. Finishing it here hands the caller a future that already has its
                    // answer.
                    p.finish();
                    return p.future();
                }};
    }
};

}  // namespace

// Both previews are added up before the single question: 2 items and 1500 + 500 = 2000 bytes,
// which the text gives as 2.0 KB.
TEST(ConfirmAndEmptyTrash, AsksOnceForAllRunsAndGivesTheFoldedResult) {
    auto engine = std::make_shared<ScriptedControl>();
    TrashEmptier emptier(engine, [] { return qint64(100); });
    engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"a","bytes":1500}],"totalBytes":1500,"approvalToken":"t1"})");
    engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"b","bytes":500}],"totalBytes":500,"approvalToken":"t2"})");
    // Only the second run has figures: they are the result's, and nothing adds a reclaimed value of none.
    engine->answer("cleanup.purge", R"({"purged":["a"]})");
    engine->answer("cleanup.purge", R"({"purged":["b"],"freeBefore":1000,"freeAfter":3000})");
    Asker asker;
    QStringList errors;
    QObject context;
    const auto out = awaitFuture(confirmAndEmptyTrash(&context, emptier, {"r1", "r2"}, asker.make(),
                                                      [&](const QString& e) { errors.append(e); }));
    ASSERT_EQ(asker.asked.size(), 1);
    EXPECT_EQ(asker.asked[0].title, "Empty the holding folder for these items?");
    EXPECT_EQ(asker.asked[0].text, "This permanently removes 2 items (2.0 KB) that Vorn moved. It cannot be undone.");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->freeBefore, 1000);
    EXPECT_EQ(out->freeAfter, 3000);
    // Stays unset although the free space grew by 2000: the value is taken from the replies, not
    // worked out from the other figures.
    EXPECT_FALSE(out->reclaimed);
    EXPECT_TRUE(errors.isEmpty());
}

// Files emptied before a failure are gone for good, so their result comes back beside the failure.
TEST(ConfirmAndEmptyTrash, AFailurePartWayGivesWhatWasEmptiedAndTheSentence) {
    auto engine = std::make_shared<ScriptedControl>();
    TrashEmptier emptier(engine, [] { return qint64(100); });
    engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"a","bytes":1500}],"totalBytes":1500,"approvalToken":"t1"})");
    engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"b","bytes":500}],"totalBytes":500,"approvalToken":"t2"})");
    engine->answer("cleanup.purge", R"({"purged":["a"],"freeBefore":1000,"freeAfter":2500,"reclaimed":1500})");
    // Reached after r1 is already emptied, so both outputs are used: the callback gets the
    // sentence once, and the future still gives r1's figures.
    engine->refuse("cleanup.purge", "io", "The holding folder could not be read.");
    Asker asker;
    QStringList errors;
    QObject context;
    const auto out = awaitFuture(confirmAndEmptyTrash(&context, emptier, {"r1", "r2"}, asker.make(),
                                                      [&](const QString& e) { errors.append(e); }));
    EXPECT_EQ(errors, QStringList{"Vorn could not read or write what it needed. Nothing was changed unless a result above says so."});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->emptiedRuns, QStringList{"r1"});
    EXPECT_EQ(out->reclaimed, 1500);
    EXPECT_EQ(out->freeAfter, 2500);
}

// Neither case is a failure: the result is empty, no purge is sent and the error callback stays
// silent. In the first case the screen would have said yes, but it is gone, so the question is not
// put to it.
TEST(ConfirmAndEmptyTrash, NothingIsEmptiedWithoutAYesOnAShownScreen) {
    struct Case {
        const char* name;
        bool shown, yes;
    };
    for (const Case& c : {Case{"screen gone", false, true}, Case{"answered no", true, false}}) {
        SCOPED_TRACE(c.name);
        auto engine = std::make_shared<ScriptedControl>();
        TrashEmptier emptier(engine);
        engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"a","bytes":1}],"totalBytes":1,"approvalToken":"t"})");
        Asker asker;
        asker.shown = c.shown;
        asker.yes = c.yes;
        QStringList errors;
        QObject context;
        const auto out = awaitFuture(confirmAndEmptyTrash(&context, emptier, {"r1"}, asker.make(),
                                                          [&](const QString& e) { errors.append(e); }));
        EXPECT_FALSE(out);
        EXPECT_EQ(engine->count("cleanup.purge"), 0);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(asker.asked.size(), c.shown ? 1 : 0);
    }
}
