// Emptying several runs: previews in order, empty runs dropped, figures folded, and a failure part way that
// keeps what was already emptied.
#include <gtest/gtest.h>

#include "control/trash_emptier.h"
#include "scripted_control.h"
#include "startup/await.h"

using namespace vorn;
using vorn::test::ScriptedControl;

TEST(TrashEmptier, PreviewDropsRunsWithNothingLeftAndEmptyFoldsTheFigures) {
    auto engine = std::make_shared<ScriptedControl>();
    qint64 clock = 100;
    TrashEmptier emptier(engine, [&clock] { return clock; });
    engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"a","bytes":5}],"approvalToken":"t1","expiresAt":200})");
    engine->answer("cleanup.purge_preview", R"({"accepted":[]})");
    engine->answer("cleanup.purge_preview", R"({"accepted":[{"id":"c","bytes":7},{"id":"d","bytes":1}],"approvalToken":"t3"})");
    const TrashPlan plan = awaitFuture(emptier.preview({"r1", "r2", "r3"}));
    ASSERT_EQ(plan.runs.size(), 2);
    EXPECT_EQ(plan.itemCount(), 3);
    EXPECT_EQ(plan.bytes(), 13);
    engine->answer("cleanup.purge", R"({"failed":[]})");
    engine->answer("cleanup.purge", R"({"freeBefore":10,"freeAfter":23,"reclaimed":8,"failed":[{"id":"d","reason":"in use"}]})");
    const TrashEmptyOutcome out = awaitFuture(emptier.empty(plan));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.result.freeBefore, 10);
    EXPECT_EQ(out.result.freeAfter, 23);
    EXPECT_EQ(out.result.reclaimed, 8);
    EXPECT_EQ(out.result.failed.size(), 1);
    EXPECT_EQ(engine->last("cleanup.purge").toJson(),
              QByteArray(R"({"op":"cleanup.purge","runId":"r3","itemIds":["c","d"],"approvalToken":"t3","dataDir":"/data/Vorn"})"));
}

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
    engine->refuse("cleanup.purge", "io", "The disk went away.");
    TrashEmptyOutcome out = awaitFuture(emptier.empty(plan));
    EXPECT_EQ(out.error, QString("The disk went away."));
    EXPECT_EQ(out.result.emptiedRuns, QStringList{"r1"});
    EXPECT_EQ(out.result.reclaimed, 5);
    // An approval that ran out stops the emptying before its run is sent.
    plan.runs = {{one, "r1"}, {three, "r3"}};
    engine->sent.clear();
    out = awaitFuture(emptier.empty(plan));
    EXPECT_EQ(engine->count("cleanup.purge"), 1);
    EXPECT_EQ(out.error, QString("That approval is no longer valid (it expired or does not match), so nothing was changed. Review and approve again."));
    EXPECT_EQ(out.result.emptiedRuns, QStringList{"r1"});
    EXPECT_FALSE(out.result.freeBefore);
}

TEST(TrashEmptier, APreviewFailureFailsThePreview) {
    auto engine = std::make_shared<ScriptedControl>();
    TrashEmptier emptier(engine);
    engine->refuse("cleanup.purge_preview", "busy");
    EXPECT_THROW(awaitFuture(emptier.preview({"r1", "r2"})), ControlException);
    EXPECT_EQ(engine->count("cleanup.purge_preview"), 1);
}
