// The live readings controller over a fake engine: one timer, one reading in flight, 45 points, failures
// that keep the last reading, and the rule that decides when it runs.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "fake_diagnostics.h"
#include "live/live_controller.h"
#include "live/live_policy.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Lets the queued continuations of finished readings run.
void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

}  // namespace

TEST(LiveController, StartTwiceMakesOneTimerAndOneReading) {
    auto engine = std::make_shared<FakeDiagnostics>();
    LiveController live(engine);
    EXPECT_FALSE(live.sampling());
    live.start();
    live.start();
    EXPECT_TRUE(live.sampling());
    EXPECT_EQ(engine->pending.size(), 1);
    EXPECT_EQ(live.findChildren<QTimer*>().size(), 1);
    // A tick while that reading is still out adds nothing and queues nothing.
    live.sampleNow();
    EXPECT_EQ(engine->pending.size(), 1);
    engine->answer(0, snapshotWith(12.5, 25, 100));
    settle();
    EXPECT_TRUE(live.hasReading());
    EXPECT_EQ(live.cpuHistory(), (QList<qreal>{12.5}));
    EXPECT_EQ(live.memHistory(), (QList<qreal>{25.0}));
    live.sampleNow();
    EXPECT_EQ(engine->pending.size(), 2);
}

TEST(LiveController, PauseKeepsTheReadingsAndStartReadsAtOnce) {
    auto engine = std::make_shared<FakeDiagnostics>();
    LiveController live(engine);
    live.start();
    engine->answer(0, snapshotWith(40, 1, 2));
    settle();
    live.pause();
    EXPECT_FALSE(live.sampling());
    EXPECT_EQ(live.cpuHistory().size(), 1);
    live.start();
    EXPECT_EQ(engine->pending.size(), 2);
    // A reading that lands after a pause is still kept.
    live.pause();
    engine->answer(1, snapshotWith(50, 1, 2));
    settle();
    EXPECT_EQ(live.cpuHistory(), (QList<qreal>{40, 50}));
}

// The processor figures wait for a tick's reading after an earlier one: neither the first reading nor the
// immediate one of a start after a pause spans a whole interval. Once measured, it stays so.
TEST(LiveController, TheProcessorIsMeasuredFromATicksReadingAfterAnEarlierOne) {
    auto engine = std::make_shared<FakeDiagnostics>();
    LiveController live(engine);
    QSignalSpy changed(&live, &LiveController::changed);
    live.start();
    engine->answer(0, snapshotWith(90, 1, 2));
    settle();
    EXPECT_TRUE(live.hasReading());
    EXPECT_FALSE(live.cpuMeasured());
    live.pause();
    live.start();
    engine->answer(1, snapshotWith(80, 1, 2));
    settle();
    EXPECT_FALSE(live.cpuMeasured());
    live.sampleNow();
    engine->fail(2, "boom");
    settle();
    EXPECT_FALSE(live.cpuMeasured());
    live.sampleNow();
    engine->answer(3, snapshotWith(5, 1, 2));
    settle();
    EXPECT_TRUE(live.cpuMeasured());
    EXPECT_EQ(changed.count(), 4);
    live.pause();
    live.start();
    engine->answer(4, snapshotWith(6, 1, 2));
    settle();
    EXPECT_TRUE(live.cpuMeasured());

    // A tick that brings the very first reading has nothing before it to span from.
    auto other = std::make_shared<FakeDiagnostics>();
    LiveController fresh(other);
    fresh.sampleNow();
    other->answer(0, snapshotWith(5, 1, 2));
    settle();
    EXPECT_FALSE(fresh.cpuMeasured());
}

TEST(LiveController, ListsKeepTheNewest45AndClampEachValue) {
    auto engine = std::make_shared<FakeDiagnostics>();
    LiveController live(engine);
    live.start();
    for (int i = 0; i < 46; ++i) {
        if (i > 0) live.sampleNow();
        engine->answer(i, snapshotWith(i, i, 100));
        settle();
    }
    ASSERT_EQ(live.cpuHistory().size(), 45);
    ASSERT_EQ(live.memHistory().size(), 45);
    EXPECT_EQ(live.cpuHistory().first(), 1.0);
    EXPECT_EQ(live.cpuHistory().last(), 45.0);

    struct Case {
        double cpu;
        qint64 used, total;
        double wantCpu;
        std::optional<double> wantMem;
    } cases[] = {
        {130, 50, 100, 100, 50},
        {-4, 150, 100, 0, 100},
        {std::nan(""), 0, 100, 0, 0},
        {20, 5, 0, 20, std::nullopt},  // no total: a processor point but no memory point
    };
    for (const Case& c : cases) {
        auto e = std::make_shared<FakeDiagnostics>();
        LiveController one(e);
        one.start();
        e->answer(0, snapshotWith(c.cpu, c.used, c.total));
        settle();
        EXPECT_EQ(one.cpuHistory(), (QList<qreal>{c.wantCpu})) << c.cpu;
        EXPECT_EQ(one.memHistory(), c.wantMem ? QList<qreal>{*c.wantMem} : QList<qreal>{}) << c.cpu;
    }
}

TEST(LiveController, AFailureKeepsTheLatestReadingUntilTheNextGoodOne) {
    auto engine = std::make_shared<FakeDiagnostics>();
    LiveController live(engine);
    QSignalSpy notified(&live, &LiveController::changed);
    live.start();
    engine->answer(0, snapshotWith(30, 3, 10));
    settle();
    live.sampleNow();
    engine->fail(1, QStringLiteral("sampler gone"));
    settle();
    EXPECT_EQ(live.error(), QStringLiteral("EngineException: sampler gone"));
    EXPECT_TRUE(live.hasReading());
    EXPECT_EQ(live.cpuPercent(), 30.0);
    EXPECT_EQ(live.cpuHistory().size(), 1);
    EXPECT_TRUE(live.sampling());  // a failure never stops the timer
    EXPECT_EQ(notified.count(), 2);
    live.sampleNow();
    engine->answer(2, snapshotWith(31, 3, 10));
    settle();
    EXPECT_TRUE(live.error().isEmpty());
    EXPECT_EQ(live.cpuHistory().size(), 2);
}

TEST(LiveController, AReadingAfterDisposalIsDropped) {
    auto engine = std::make_shared<FakeDiagnostics>();
    LiveController live(engine);
    QSignalSpy notified(&live, &LiveController::changed);
    live.start();
    live.dispose();
    EXPECT_FALSE(live.sampling());
    engine->answer(0, snapshotWith(10, 1, 2));
    settle();
    EXPECT_FALSE(live.hasReading());
    EXPECT_EQ(notified.count(), 0);
    live.start();
    EXPECT_EQ(engine->pending.size(), 1);
}

TEST(LiveController, TicksComeFromTheTimer) {
    auto engine = std::make_shared<FakeDiagnostics>();
    LiveController live(engine, 20);
    live.start();
    engine->answer(0, snapshotWith(1, 1, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return (engine->pending.size()) == (2); }, 2000));
}

TEST(LivePolicy, OnlyTheOverviewAndTheLivePageWhileVisible) {
    struct Case {
        const char* page;
        bool visible, want;
    } cases[] = {{"overview", true, true}, {"live", true, true},       {"overview", false, false},
                 {"live", false, false},   {"settings", true, false}, {"storage", true, false}};
    for (const Case& c : cases) EXPECT_EQ(liveSamplerWanted(QLatin1String(c.page), c.visible), c.want) << c.page;
}
