// The history screens end to end: the real engine over a fixture history of four days (a level shift,
// processor and memory incidents, two volumes) written by the fixture writer, the real controllers, and
// each page loaded with its data, empty and error states. Also the dashboard's volumes and scan start.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "engine/reply.h"
#include "fake_diagnostics.h"
#include "history/dashboard.h"
#include "history/explorer_controllers.h"
#include "history/history_controller.h"
#include "intelligence/intelligence_controllers.h"
#include "history_fakes.h"
#include "qml_engine.h"
#include "quick_find.h"
#include "control/cleanup_models.h"
#include "design/chart_plot.h"
#include "design/format.h"
#include "design/theme.h"
#include <QQuickWindow>
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// Reads the recording setting as off and drops writes, so no test depends on a saved setting or
// changes one. The recording card's "Not recording" text, checked further down, rests on this
// answer.
class NoPrefs : public HistoryPrefs {
public:
    bool readRecording() override { return false; }
    void writeRecording(bool) override {}
};

// A history written by the fixture tool into its own temporary folder and opened with the real
// engine. The folder is declared before the service, so it is removed after this object has let go
// of the service.
struct FixtureHistory {
    QTemporaryDir dir;
    std::shared_ptr<FfiHistoryService> service;
    FixtureHistory() {
        const QString path = dir.filePath("history.sqlite");
        QProcess writer;
        // The path is the single argument here. Tests that compare exact times run the tool
        // themselves and pass an end time as a second argument, so that fixture and clock agree.
        writer.start(QStringLiteral(HISTORY_FIXTURE_TOOL), {path});
        writer.waitForFinished(60000);
        // EXPECT and not ASSERT: the fatal macros return from the function they stand in, which a
        // constructor does not allow. Each test therefore begins with its own ASSERT on the
        // service before using it.
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        service = FfiHistoryService::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)), path);
    }
    // Closes the service explicitly, because controllers and engines share the pointer and
    // dropping one reference need not end it. A test that has closed the service itself gets a
    // second close() here, so closing twice has to stay harmless.
    ~FixtureHistory() {
        if (service) service->close();
    }
};

// Creates a page from the compiled-in QML with its controller already set as an initial property,
// so the page's first bindings see it. The caller owns the page and should declare it after the
// controller: locals go in reverse order, and the page must not outlive what it is bound to. A
// page that fails to load is reported here and returned as null.
std::unique_ptr<QObject> loadPage(QQmlEngine& engine, const char* file, const QVariantMap& props) {
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vorn/") + QLatin1String(file)));
    std::unique_ptr<QObject> page(component.createWithInitialProperties(props));
    EXPECT_TRUE(page) << component.errorString().toStdString();
    // Without a window nothing gives the root item a size, and a layout of zero width would make
    // checks on visible or positioned items meaningless.
    if (auto* item = qobject_cast<QQuickItem*>(page.get())) {
        item->setWidth(1100);
        item->setHeight(720);
    }
    return page;
}

// True when an item with this object name exists and is visible together with all its parents.
// False covers both a hidden item and an absent one, so a misspelt name also passes an
// EXPECT_FALSE; pair such a check with a positive one on the same name where possible.
bool shown(QObject* page, const char* key) {
    auto* item = page ? page->findChild<QQuickItem*>(QLatin1String(key)) : nullptr;
    // A Repeater's delegates have no object parent: look through the visual tree too.
    if (!item) item = test::findItem(qobject_cast<QQuickItem*>(page), QLatin1String(key));
    return item && item->isVisible();
}

// Runs the event loop until `ready` holds or `ms` have passed; QtTest's QTRY macros would return silently.
template <class F>
bool waitFor(F ready, int ms) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

TEST(HistoryScreens, EveryPageShowsTheFixtureHistory) {
    FixtureHistory h;
    ASSERT_TRUE(h.service);
    HistoryController history(h.service, std::make_shared<NoPrefs>());
    // Refreshes before any page exists, so a failure of the engine or the fixture is told apart
    // from a failure of the page loaded next.
    awaitFuture(history.refresh());
    ASSERT_TRUE(history.error().isEmpty()) << history.error().toStdString();
    EXPECT_EQ(history.mounts(), (QStringList{"/", "/data"}));
    EXPECT_FALSE(history.incidents().isEmpty());
    auto timeline = loadPage(qml(), "history/TimeMachineScreen.qml", {{"history", QVariant::fromValue<QObject*>(&history)}});
    ASSERT_TRUE(waitFor([&] { return !history.busy(); }, 10000));
    EXPECT_TRUE(shown(timeline.get(), "stat-incidents"));
    EXPECT_TRUE(shown(timeline.get(), "mount"));  // two volumes: the drop-down
    EXPECT_FALSE(shown(timeline.get(), "history-empty"));
    EXPECT_TRUE(history.polling());
    // The controller outlives its page here, which is what makes the check possible: polling was
    // on while the page existed and has to stop when the page is destroyed, or it would go on with
    // nobody looking.
    timeline.reset();
    EXPECT_FALSE(history.polling());

    WhatChangedController changed(h.service);
    auto whatChanged = loadPage(qml(), "history/WhatChangedScreen.qml", {{"controller", QVariant::fromValue<QObject*>(&changed)}});
    // Waits for success or failure, so an error ends the wait at once and the next line prints its
    // text instead of a bare timeout.
    ASSERT_TRUE(waitFor([&] { return changed.loaded() || changed.hasError(); }, 10000));
    EXPECT_FALSE(changed.hasError()) << changed.error().toStdString();
    EXPECT_TRUE(shown(whatChanged.get(), "periods"));

    IncidentsController incidents(h.service);
    auto incidentsPage = loadPage(qml(), "history/IncidentReplayScreen.qml", {{"controller", QVariant::fromValue<QObject*>(&incidents)}});
    ASSERT_TRUE(waitFor([&] { return incidents.isLoaded() || incidents.hasError(); }, 10000));
    ASSERT_GE(incidents.incidents().size(), 2);
    EXPECT_TRUE(shown(incidentsPage.get(), "select-incident"));
    // Nothing was selected until now, and the page showed its prompt to pick an incident.
    // Selecting by index loads the replay into the controller; the page's timeline follows through
    // its bindings, hence the second wait below.
    awaitFuture(incidents.selectIndex(0));
    ASSERT_TRUE(incidents.replay()) << incidents.replayError().toStdString();
    ASSERT_TRUE(waitFor([&] { return shown(incidentsPage.get(), "timeline"); }, 5000));

}

TEST(HistoryScreens, DetectiveAndTheSlowdownOverTheFixture) {
    FixtureHistory h;
    ASSERT_TRUE(h.service);
    DetectiveController detective(h.service);
    auto detectivePage = loadPage(qml(), "history/DetectiveScreen.qml", {{"controller", QVariant::fromValue<QObject*>(&detective)}});
    // Loading the page alone must not start an investigation: it stays idle until investigate() is
    // called.
    EXPECT_TRUE(shown(detectivePage.get(), "detective-idle"));
    awaitFuture(detective.investigate());
    ASSERT_TRUE(detective.report()) << detective.error().toStdString();
    ASSERT_TRUE(waitFor([&] { return shown(detectivePage.get(), "cannot-know"); }, 5000));

    auto engine = std::make_shared<HistoryIntelligenceEngine>(h.service);
    SlowdownController slowdown(engine);
    auto slowdownPage = loadPage(qml(), "intelligence/SlowdownInvestigationPage.qml", {{"controller", QVariant::fromValue<QObject*>(&slowdown)}});
    ASSERT_TRUE(waitFor([&] { return slowdown.loaded() || slowdown.hasError(); }, 10000));
    EXPECT_FALSE(slowdown.hasError()) << slowdown.error().toStdString();
    // A loaded result and the end of loading are awaited separately, so the page is read when no
    // load is still running.
    ASSERT_TRUE(waitFor([&] { return !slowdown.loading(); }, 10000));
    EXPECT_TRUE(shown(slowdownPage.get(), "limitations"));

    // The report goes to the clipboard: the page says so, and the report speaks in words, not codes.
    QString copied;
    // Connected before the export starts, so a report that is ready within the call itself is not
    // missed.
    QObject::connect(&slowdown, &SlowdownController::reportReady, [&](const QString& t) { copied = t; });
    slowdown.exportToCopy();
    // Either outcome ends the wait: the report's text or an export error. The event pass that
    // follows lets the page catch up before its confirmation is read.
    ASSERT_TRUE(waitFor([&] { return !copied.isEmpty() || !slowdown.exportError().isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown(slowdownPage.get(), "export-done")) << slowdown.exportError().toStdString();
    auto* done = test::findItem(qobject_cast<QQuickItem*>(slowdownPage.get()), "export-done");
    EXPECT_EQ(done->property("text").toString(), "Copied to the clipboard.");
    EXPECT_TRUE(copied.contains("- Status: ")) << copied.toStdString();
    // The first two are raw status codes that must not appear anywhere in the report. The last two
    // include the line break and dash, so they match a lower-case metric code at the head of a
    // list item and leave other uses of the words alone.
    for (const char* code : {"insufficient_data", "no_trend", "\n- cpu ", "\n- memory "})
        EXPECT_FALSE(copied.contains(QLatin1String(code))) << code;
}

// "All" over four recorded days: the charts run from the first sample to now with their points spread across
// the width, not one bucket as wide as the decades before the first sample.
TEST(HistoryScreens, AllDrawsTheRecordedDaysAcrossTheWidth) {
    constexpr qint64 kEnd = 1766880000000;  // Dec 28, 2025, 00:00 UTC
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    QProcess writer;
    writer.start(QStringLiteral(HISTORY_FIXTURE_TOOL), {path, QString::number(kEnd)});
    writer.waitForFinished(60000);
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    auto service = FfiHistoryService::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)), path);
    ASSERT_TRUE(service);
    HistoryController history(service, std::make_shared<NoPrefs>());
    // Two minutes after the fixture's end, so the end of the axis can be told from the end of the
    // recording: 1766880120000 against 1766880000000.
    const qint64 now = kEnd + 120'000;
    // Set before setRange, whose request is the one that needs the fixed time. With the real clock
    // the axis would run on to the day the test is run and the points would shrink towards its
    // left edge.
    history.setClock([now] { return now; });
    awaitFuture(history.setRange(HistoryRange::all));
    ASSERT_TRUE(history.error().isEmpty()) << history.error().toStdString();
    ASSERT_TRUE(history.status() && history.status()->oldestMs);
    const qint64 first = *history.status()->oldestMs;
    // Guards the premise of the test: the recording must begin before Dec 25, 00:00 UTC
    // (1766880000000 - 259200000 = 1766620800000). With less history the width checks below would
    // prove little.
    ASSERT_LT(first, kEnd - 3 * 86'400'000);
    auto page = loadPage(qml(), "history/TimeMachineScreen.qml", {{"history", QVariant::fromValue<QObject*>(&history)}});
    ASSERT_TRUE(waitFor([&] { return !history.busy(); }, 10000));
    QCoreApplication::processEvents();
    for (const char* key : {"chart-cpu", "chart-memory", "chart-disk"}) {
        SCOPED_TRACE(key);
        QQuickItem* chart = test::findItem(qobject_cast<QQuickItem*>(page.get()), QLatin1String(key));
        ASSERT_TRUE(chart);
        auto* plot = qobject_cast<ChartPlot*>(chart->property("plot").value<QObject*>());
        ASSERT_TRUE(plot);
        ASSERT_GT(plot->width(), 100);
        const ChartData& d = plot->series();
        // Over about four days, 200 buckets are at most some 29 minutes each. One huge bucket, or
        // a handful, fails here before any position is looked at.
        ASSERT_GE(d.buckets.size(), 200);
        // The pixel position of a bucket's middle, the same point in time that the tooltip is
        // expected to name in the next test.
        auto midX = [&](const ChartBucket& b) { return plot->xAt(double(b.start + (b.end - b.start) / 2)); };
        // On a plot 1000 pixels wide the first bucket's middle has to lie left of 20 and the last
        // one's right of 980.
        EXPECT_LT(midX(d.buckets.front()), plot->width() * 0.02);
        EXPECT_GT(midX(d.buckets.back()), plot->width() * 0.98);
        EXPECT_EQ(plot->startText(), formatClockTime(first, true));
        EXPECT_EQ(plot->endText(), formatClockTime(now, true));
        // The incidents' marks stand at their own times, spread over the last day, not pressed against the edge.
        ASSERT_GE(history.incidents().size(), 2);
        // Both start at the opposite edge, so the first incident replaces them whatever its
        // position. The loop then widens the span to cover every incident.
        double leftmost = plot->width(), rightmost = 0;
        for (const Incident& inc : history.incidents()) {
            const double a = plot->xAt(double(inc.startMs)), b = plot->xAt(double(inc.endMs));
            EXPECT_GT(a, 0);
            // The last 3% of four days is a little under three hours, so an incident pressed
            // against the right edge fails. The spread required after the loop is 15% of the
            // width, which fits within the last day's share of about a quarter.
            EXPECT_LT(b, plot->width() * 0.97);
            leftmost = std::min(leftmost, a);
            rightmost = std::max(rightmost, b);
        }
        EXPECT_GT(rightmost - leftmost, plot->width() * 0.15);
    }
    // With VORN_CARE_SHOTS set to a folder, the page is written there in both themes for a person to look at.
    if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
        QQuickWindow window;
        window.resize(1100, 1100);
        auto* item = qobject_cast<QQuickItem*>(page.get());
        item->setParentItem(window.contentItem());
        item->setHeight(1100);
        window.show();
        for (const char* mode : {"light", "dark"}) {
            VornTheme::instance()->setMode(QString::fromLatin1(mode));
            // Gives the theme change time to be applied and drawn; a grab taken at once could
            // still show the previous colours.
            QTest::qWait(400);
            window.grabWindow().save(shots + "/timeline_all_" + mode + ".png");
        }
        // The window ends with this block while the page lives on, so the page is taken out of it
        // first. The theme is a shared instance, so its mode is put back for the tests that
        // follow.
        item->setParentItem(nullptr);
        VornTheme::instance()->setMode(QStringLiteral("system"));
    }
    // The page goes before the service is closed, so it cannot ask a closed history for data in
    // between.
    page.reset();
    service->close();
}

// The 1 h and 24 h views run to now, not to the last sample, like All; a tooltip on a chart over two dates
// says the date. Over four days ending at midnight, now is twenty minutes later.
TEST(HistoryScreens, TheHourAndDayViewsEndAtNowAndTheirTooltipsSayTheDate) {
    constexpr qint64 kEnd = 1766880000000;  // Dec 28, 2025, 00:00 UTC
    QTemporaryDir dir;
    const QString path = dir.filePath("history.sqlite");
    QProcess writer;
    writer.start(QStringLiteral(HISTORY_FIXTURE_TOOL), {path, QString::number(kEnd)});
    writer.waitForFinished(60000);
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    auto service = FfiHistoryService::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)), path);
    ASSERT_TRUE(service);
    HistoryController history(service, std::make_shared<NoPrefs>());
    const qint64 now = kEnd + 20 * 60'000;
    history.setClock([now] { return now; });
    // For each view: its length in milliseconds, and whether its time labels must carry the date.
    // In UTC the hour runs from 23:20 on Dec 27 to 00:20 on Dec 28, so even this short view covers
    // two dates; the day view starts at 00:20 on Dec 27.
    const struct Case {
        HistoryRange range;
        qint64 span;
        bool dates;
    } cases[] = {{HistoryRange::hour, 3'600'000, true}, {HistoryRange::day, 86'400'000, true}};
    // A real window is needed here because the cursor is moved by key events, which are sent to a
    // window and reach its focused item. It is shared by both cases, and each case puts its own
    // page in it.
    QQuickWindow window;
    window.resize(1100, 900);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(historyRangeLabel(c.range).toStdString());
        awaitFuture(history.setRange(c.range));
        ASSERT_TRUE(history.error().isEmpty()) << history.error().toStdString();
        auto page = loadPage(qml(), "history/TimeMachineScreen.qml", {{"history", QVariant::fromValue<QObject*>(&history)}});
        auto* item = qobject_cast<QQuickItem*>(page.get());
        item->setParentItem(window.contentItem());
        ASSERT_TRUE(waitFor([&] { return !history.busy(); }, 10000));
        QCoreApplication::processEvents();
        for (const char* key : {"chart-cpu", "chart-memory"}) {
            SCOPED_TRACE(key);
            QQuickItem* chart = test::findItem(item, QLatin1String(key));
            ASSERT_TRUE(chart);
            auto* plot = qobject_cast<ChartPlot*>(chart->property("plot").value<QObject*>());
            ASSERT_TRUE(plot);
            ASSERT_FALSE(plot->series().buckets.isEmpty());
            // Makes the next checks meaningful: the data stops short of now, so an axis that ended
            // at the last bucket would give a different value.
            EXPECT_LT(plot->series().buckets.back().end, now);  // the last sample is before now
            // Exact equality is sound: millisecond times of this size are represented exactly even
            // in a double, so the casts lose nothing.
            EXPECT_EQ(qint64(plot->t1()), now);
            EXPECT_EQ(qint64(plot->t0()), now - c.span);
            EXPECT_EQ(plot->endText(), formatClockTime(now, c.dates));
        }
        // The cursor by keyboard on the first bucket: its tooltip's time carries the date.
        QQuickItem* chart = test::findItem(item, QStringLiteral("chart-cpu"));
        auto* plot = qobject_cast<ChartPlot*>(chart->property("plot").value<QObject*>());
        // Home puts the chart's cursor on the first bucket, but the key arrives at the plot only
        // if the plot has the active focus.
        plot->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Home);
        ASSERT_TRUE(waitFor([&] { return plot->cursorShown(); }, 2000));
        const ChartBucket& first = plot->series().buckets.front();
        // The tooltip's first line is the time at the bucket's middle, so it is cut off at the
        // first line break before the comparison.
        EXPECT_EQ(plot->tooltipText().section(u'\n', 0, 0),
                  formatClockTime(first.start + (first.end - first.start) / 2, c.dates));
        // States the date in plain words, independent of the formatter used for the expected value
        // above. The prefix leaves the last digit open.
        EXPECT_TRUE(plot->tooltipText().startsWith(QStringLiteral("Dec 2"))) << plot->tooltipText().toStdString();
        // The page is destroyed at the end of this pass while the window stays for the next, so it
        // leaves the window first.
        item->setParentItem(nullptr);
    }
    service->close();
}

// The day cards by keyboard: Tab reaches them from the free-space chart, each draws its focus, and Return or
// Space zooms the charts to its day; Reset zoom hands the focus to the range.
TEST(HistoryScreens, TheDayCardsTakeTheFocusAndZoomOnReturnOrSpace) {
    FixtureHistory h;
    ASSERT_TRUE(h.service);
    HistoryController history(h.service, std::make_shared<NoPrefs>());
    // The week is the range the charts must return to after Reset zoom, and the reason the focus
    // is expected on "range-7 d" at the end of each pass.
    awaitFuture(history.setRange(HistoryRange::week));
    ASSERT_TRUE(history.error().isEmpty()) << history.error().toStdString();
    auto page = loadPage(qml(), "history/TimeMachineScreen.qml", {{"history", QVariant::fromValue<QObject*>(&history)}});
    auto* item = qobject_cast<QQuickItem*>(page.get());
    QQuickWindow window;
    window.resize(1100, 900);
    item->setParentItem(window.contentItem());
    window.show();
    window.requestActivate();
    // Active focus and key delivery depend on the window being active, so the test stops here if
    // the platform never activates it, instead of failing later on a missing focus item.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(waitFor([&] { return !history.busy(); }, 10000));
    QCoreApplication::processEvents();
    // A copy taken before any zoom. The expected keys and start times below come from it, so they
    // do not change if the controller rebuilds its timeline.
    const QVariantList days = history.timeline().value("days").toList();
    ASSERT_GE(days.size(), 2);
    // A card's figure says which it is, as the chart's "avg" does: the two views of one day never read as one
    // fact with two values.
    for (const QVariant& d : days) {
        EXPECT_TRUE(d.toMap().value("cpu").toString().startsWith(QStringLiteral("CPU median "))) << d.toMap().value("cpu").toString().toStdString();
        EXPECT_TRUE(d.toMap().value("mem").toString().startsWith(QStringLiteral("Mem median "))) << d.toMap().value("mem").toString().toStdString();
    }

    QQuickItem* disk = test::findItem(item, QStringLiteral("chart-disk"));
    ASSERT_TRUE(disk);
    auto* plot = qobject_cast<QQuickItem*>(disk->property("plot").value<QObject*>());
    ASSERT_TRUE(plot);
    const struct Case {
        int day;
        Qt::Key key;
    } cases[] = {{0, Qt::Key_Return}, {1, Qt::Key_Space}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.day);
        const QVariantMap day = days[c.day].toMap();
        plot->forceActiveFocus(Qt::TabFocusReason);
        // Each pass starts again from the free-space plot, so day 0 takes one Tab and day 1 takes
        // two. This fixes the tab order: the first card comes straight after the plot, with no
        // other stop between.
        for (int i = 0; i <= c.day; ++i) QTest::keyClick(&window, Qt::Key_Tab);
        QQuickItem* card = window.activeFocusItem();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->objectName(), day.value("key").toString());
        // visualFocus is true for focus that came from the keyboard, so this checks that the card
        // is in the state that draws the focus and not merely that it is the active item.
        EXPECT_TRUE(card->property("visualFocus").toBool());
        if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
            for (const char* mode : {"light", "dark"}) {
                VornTheme::instance()->setMode(QString::fromLatin1(mode));
                QTest::qWait(200);
                window.grabWindow().save(shots + QStringLiteral("/timeline_day_focus_%1_").arg(c.day) + mode + ".png");
            }
            VornTheme::instance()->setMode(QStringLiteral("system"));
        }
        QTest::keyClick(&window, c.key);
        // Both conditions are needed: the zoom can be set while its data is still being fetched,
        // and the focus checks below are meant for the settled page.
        ASSERT_TRUE(waitFor([&] { return history.zoomed() && !history.busy(); }, 10000));
        EXPECT_EQ(*history.zoomFrom(), qint64(day.value("start").toDouble()));
        // The zoom covers exactly 86,400,000 ms from the card's start. The start comes out of a
        // variant map as a double and is cast back to whole milliseconds.
        EXPECT_EQ(*history.zoomTo(), qint64(day.value("start").toDouble()) + 86'400'000);
        QCoreApplication::processEvents();
        // The zoom keeps the cards and the focus on the one pressed, ready for the next.
        ASSERT_TRUE(window.activeFocusItem());
        EXPECT_EQ(window.activeFocusItem()->objectName(), day.value("key").toString());
        EXPECT_TRUE(window.activeFocusItem()->property("visualFocus").toBool());
        // Reset zoom goes with the zoom: the focus moves to the range the charts return to.
        QQuickItem* reset = test::findItem(item, QStringLiteral("reset-zoom"));
        ASSERT_TRUE(reset && reset->isVisible());
        // Focused directly rather than by Tab, so this part does not depend on where the button
        // sits in the tab order. Space then presses it.
        reset->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window, Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return !history.zoomed() && !history.busy(); }, 10000));
        QCoreApplication::processEvents();
        // The pressed button hides itself, and a hidden item cannot keep the active focus. Without
        // an explicit hand-over a keyboard user would be left with no focused control.
        EXPECT_FALSE(reset->isVisible());
        ASSERT_TRUE(window.activeFocusItem());
        EXPECT_EQ(window.activeFocusItem()->objectName(), QStringLiteral("range-7 d"));
        EXPECT_TRUE(window.activeFocusItem()->property("visualFocus").toBool());
        QCoreApplication::processEvents();
    }
    // The window is declared after the page and so is destroyed first; the page is taken out
    // before that happens.
    item->setParentItem(nullptr);
}

// After Delete history the recording card's size is the file's new size, an empty history's, not the old one.
TEST(HistoryScreens, DeleteHistoryShowsTheFilesNewSize) {
    FixtureHistory h;
    ASSERT_TRUE(h.service);
    HistoryController history(h.service, std::make_shared<NoPrefs>());
    awaitFuture(history.refresh());
    auto card = loadPage(qml(), "history/RecordingCard.qml", {{"history", QVariant::fromValue<QObject*>(&history)}});
    // Looks the line up and reads its text anew on each call, so the same lambda serves before and
    // after the deletion. A missing line gives an empty string, which fails both comparisons.
    auto status = [&] {
        QQuickItem* line = test::findItem(qobject_cast<QQuickItem*>(card.get()), "recording-status");
        return line ? line->property("text").toString() : QString();
    };
    const qint64 before = history.status()->dbBytes;
    // 1152 samples over four days is 288 a day, or one every five minutes.
    EXPECT_TRUE(status().startsWith("Not recording · 1152 samples · ")) << status().toStdString();
    awaitFuture(history.deleteHistory());
    ASSERT_TRUE(history.error().isEmpty()) << history.error().toStdString();
    const qint64 after = history.status()->dbBytes;
    // Compared with the file on disk, so a figure remembered from before the deletion fails.
    EXPECT_EQ(after, QFileInfo(QDir(h.dir.path()).filePath("history.sqlite")).size());
    // Removing rows from an SQLite database leaves its file as large as before until the free
    // pages are given back. Requiring less than half the old size shows that the space was really
    // released.
    EXPECT_LT(after, before / 2);
    EXPECT_EQ(status(), "Not recording · 0 samples · " + formatDecimal(after) + " on disk");
}

// Over an empty history nothing was looked for: the empty states say so instead of reporting that nothing
// shifted, and the contributors' state speaks of no detected change. Over the fixture's week the chart
// has samples and the usual words stay.
TEST(HistoryScreens, TheSlowdownsEmptyStatesSayWhetherAnythingWasLookedAt) {
    struct Case {
        bool fixture;
        const char* changeWords;
    };
    // A fixed end for the fixture and the page's clock alike.
    constexpr qint64 kEnd = 1766880000000;  // Dec 28, 2025, 00:00 UTC
    for (const Case& c : {Case{false, "could not look for changes"}, Case{true, "found no point"}}) {
        // A new folder for each case. In the case without the fixture no file is written at all,
        // and opening the path is expected to give an empty history.
        QTemporaryDir dir;
        const QString path = dir.filePath("history.sqlite");
        if (c.fixture) {
            QProcess writer;
            writer.start(QStringLiteral(HISTORY_FIXTURE_TOOL), {path, QString::number(kEnd)});
            writer.waitForFinished(60000);
            ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        }
        std::shared_ptr<FfiHistoryService> service = FfiHistoryService::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)), path);
        ASSERT_TRUE(service);
        // The clock returns the fixture's end, so the month looked at contains the four recorded
        // days whenever the test is run.
        SlowdownController slowdown(std::make_shared<HistoryIntelligenceEngine>(service), [] { return kEnd; });
        slowdown.setRange(SlowdownRange::month);
        auto page = loadPage(qml(), "intelligence/SlowdownInvestigationPage.qml", {{"controller", QVariant::fromValue<QObject*>(&slowdown)}});
        ASSERT_TRUE(waitFor([&] { return (slowdown.loaded() || slowdown.hasError()) && !slowdown.loading(); }, 20000));
        ASSERT_TRUE(slowdown.result()) << slowdown.error().toStdString();
        QCoreApplication::processEvents();
        auto* root = qobject_cast<QQuickItem*>(page.get());
        const bool charted = slowdown.view().value("hasChart").toBool();
        EXPECT_EQ(charted, c.fixture);
        QQuickItem* noChange = test::findItem(root, "no-change-points");
        ASSERT_TRUE(noChange);
        // The fixture may or may not yield a change point, and both are accepted: if the empty
        // state is visible its words are checked, and if it is hidden the case must be the one
        // with data.
        if (noChange->isVisible())
            EXPECT_TRUE(noChange->property("message").toString().contains(QLatin1String(c.changeWords)))
                << noChange->property("message").toString().toStdString();
        else
            EXPECT_TRUE(c.fixture) << "an empty history has no change points";
        QQuickItem* noContributors = test::findItem(root, "no-contributors");
        ASSERT_TRUE(noContributors);
        // The contributors' message must mention detected changes exactly when there are some, so
        // the expected value is taken from the view and not from the case.
        const bool changes = !slowdown.view().value("changePoints").toList().isEmpty();
        if (noContributors->isVisible())
            EXPECT_EQ(noContributors->property("message").toString().contains(QLatin1String("detected changes")), changes)
                << noContributors->property("message").toString().toStdString();
        page.reset();
        service->close();
    }
}

TEST(HistoryScreens, ForecastAppCostAndAClosedHistory) {
    FixtureHistory h;
    ASSERT_TRUE(h.service);
    auto engine = std::make_shared<HistoryIntelligenceEngine>(h.service);
    HistoryController history(h.service, std::make_shared<NoPrefs>());
    WhatChangedController changed(h.service);
    // Loaded while the history is still open, so that the end of the test can check a page that
    // had data and then loses its source, not one that never loaded.
    auto whatChanged = loadPage(qml(), "history/WhatChangedScreen.qml", {{"controller", QVariant::fromValue<QObject*>(&changed)}});
    ASSERT_TRUE(waitFor([&] { return changed.loaded() || changed.hasError(); }, 10000));
    StorageForecastController forecast(engine);
    auto forecastPage = loadPage(qml(), "intelligence/StorageForecastPage.qml", {{"controller", QVariant::fromValue<QObject*>(&forecast)}});
    ASSERT_TRUE(waitFor([&] { return forecast.loaded() || forecast.hasError(); }, 10000));
    ASSERT_TRUE(forecast.forecast()) << forecast.error().toStdString();
    EXPECT_NE(forecast.forecast()->status, ForecastStatus::unknown);

    AppCostController cost(engine);
    auto costPage = loadPage(qml(), "intelligence/AppCostPage.qml", {{"controller", QVariant::fromValue<QObject*>(&cost)}});
    ASSERT_TRUE(waitFor([&] { return cost.loaded() || cost.hasError(); }, 10000));
    ASSERT_FALSE(cost.empty()) << cost.error().toStdString();
    ASSERT_TRUE(waitFor([&] { return shown(costPage.get(), "appcost-list"); }, 5000));
    QStringList names;
    for (const AppCostRow& r : cost.ranked()) names.append(r.name);
    EXPECT_TRUE(names.contains("Browser")) << names.join(",").toStdString();
    // Quitting or tuning an app is not something this version can do: each row says so and offers no button.
    auto* costRoot = qobject_cast<QQuickItem*>(costPage.get());
    // Opens the Browser row through the page's own function. QML functions with untyped parameters
    // take QVariant arguments, hence the string wrapped in a QVariant.
    QMetaObject::invokeMethod(costPage.get(), "toggle", Q_ARG(QVariant, QVariant(QStringLiteral("Browser"))));
    QQuickItem* noAction = test::findItem(costRoot, "app-no-action-Browser");
    ASSERT_TRUE(noAction);
    EXPECT_TRUE(noAction->isVisible());
    // Looks for the item itself and not its visibility: a hidden or disabled button would fail
    // too.
    EXPECT_FALSE(test::findItem(costRoot, "quit-Browser"));
    EXPECT_FALSE(test::findItem(costRoot, "optimize-Browser"));

    // Closed history: every page shows the engine's own text.
    h.service->close();
    awaitFuture(history.refresh());
    EXPECT_EQ(history.error(), "history is closed");
    awaitFuture(changed.run());
    EXPECT_TRUE(shown(whatChanged.get(), "history-error"));
    awaitFuture(cost.load());
    EXPECT_TRUE(shown(costPage.get(), "intelligence-error"));
    // The list was visible earlier in this test; the error has to replace it, not appear beside
    // rows that can no longer be refreshed.
    EXPECT_FALSE(shown(costPage.get(), "appcost-list"));
}

TEST(HistoryScreens, AnEmptyHistoryShowsTheEmptyStates) {
    QTemporaryDir dir;
    auto service = FfiHistoryService::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)), dir.filePath("history.sqlite"));
    HistoryController history(service, std::make_shared<NoPrefs>());
    auto timeline = loadPage(qml(), "history/TimeMachineScreen.qml", {{"history", QVariant::fromValue<QObject*>(&history)}});
    // Waits for a status as well as for idle: before the first refresh the controller may be idle
    // too, and the empty state must come from an answer of the engine.
    ASSERT_TRUE(waitFor([&] { return history.hasStatus() && !history.busy(); }, 10000));
    EXPECT_TRUE(shown(timeline.get(), "history-empty"));
    WhatChangedController changed(service);
    auto page = loadPage(qml(), "history/WhatChangedScreen.qml", {{"controller", QVariant::fromValue<QObject*>(&changed)}});
    ASSERT_TRUE(waitFor([&] { return changed.loaded(); }, 10000));
    EXPECT_TRUE(shown(page.get(), "history-empty"));
    IncidentsController incidents(service);
    auto list = loadPage(qml(), "history/IncidentReplayScreen.qml", {{"controller", QVariant::fromValue<QObject*>(&incidents)}});
    ASSERT_TRUE(waitFor([&] { return shown(list.get(), "no-incidents"); }, 10000));
    // The timeline page is what keeps the controller polling, so it goes before the service is
    // closed.
    timeline.reset();
    service->close();
}

TEST(DistinctVolumes, MergesOnlyViewsOfOneVolume) {
    auto mounts = [](const QList<DiskMetrics>& list) {
        QStringList out;
        for (const DiskMetrics& d : list) out.append(d.mountPoint);
        return out;
    };
    const qint64 t = 500'000'000'000;  // its hundredth is above 64 MiB
    // "/" and "/System/Volumes/Data" have equal sizes and free space exactly a hundredth of the
    // size apart, which still counts as one volume, and "/" is the one kept. The fourth argument
    // marks the USB drive, which is left out, as is the mount of size zero. "/home" has the same
    // figures as the Data mount and still stays.
    EXPECT_EQ(mounts(distinctVolumes({diskWith("/mnt/usb", t, 1, true), diskWith("/empty", 0, 0), diskWith("/System/Volumes/Data", t, 100),
                                      diskWith("/", t, 100 + t / 100), diskWith("/home", t, 100)})),
              (QStringList{"/", "/home"}));  // the container's second view goes; a separate drive of equal size stays
    // One byte beyond the limit: the free space differs by 5,000,000,001 where a hundredth of the
    // size is 5,000,000,000, so both mounts stay.
    EXPECT_EQ(mounts(distinctVolumes({diskWith("/", t, 100), diskWith("/System/Volumes/Data", t, 101 + t / 100)})),
              (QStringList{"/", "/System/Volumes/Data"}));
    // Two Windows drives of the same size and free space are two drives.
    EXPECT_EQ(mounts(distinctVolumes({diskWith("D:\\", t, 5), diskWith("C:\\", t, 5)})), (QStringList{"D:\\", "C:\\"}));
    // The same mount listed twice comes out once, and the shorter path comes first although it was
    // given last.
    EXPECT_EQ(mounts(distinctVolumes({diskWith("/srv/longer", t, 1), diskWith("/a", 7, 1), diskWith("/a", 7, 1)})), (QStringList{"/a", "/srv/longer"}));
    // The drive with the least free space wins, not the first or the system one. D and E tie at
    // 10, and the earlier one is taken.
    EXPECT_EQ(mainVolume({diskWith("C:\\", 100, 50), diskWith("D:\\", 100, 10), diskWith("E:\\", 100, 10)})->mountPoint, "D:\\");
}

namespace {
// An engine whose scan fails by throwing inside the start call, before there is any job that could
// report the failure. The model has to turn that exception into its own error state.
class RefusingEngine : public DiagnosticsEngine {
public:
    QFuture<Snapshot> sample() override { return failedFuture<Snapshot>(EngineException("no")); }
    std::shared_ptr<ScanJob<FilesScanResult>> startFilesScan(const QStringList&, bool) override {
        throw EngineException("could not create the job (invalid options)");
    }
    std::shared_ptr<ScanJob<XRayReport>> startXRay(const QString&) override { return nullptr; }
    QString engineVersion() override { return {}; }
    quint32 abiVersion() override { return 1; }
};
}  // namespace

TEST(DashboardScan, AScanThatCannotStartReturnsToIdleWithTheError) {
    FixedFolderChooser chooser(QStringLiteral("/tmp"));
    // The history argument is null: a scan needs just the engine and a folder. The fixed chooser
    // answers in place of a dialog.
    DashboardModel model(nullptr, std::make_shared<RefusingEngine>(), &chooser);
    awaitFuture(model.runScan());
    EXPECT_FALSE(model.scanning());
    // The shown text carries the exception's type name ahead of its message, and the model and its
    // view must agree on it.
    EXPECT_EQ(model.scanError(), "EngineException: could not create the job (invalid options)");
    EXPECT_EQ(model.scanView().value("error").toString(), "EngineException: could not create the job (invalid options)");
}

TEST(DashboardScan, ScansAFolderWithTheRealEngine) {
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) {
        // The file object ends with each pass, which flushes and closes it, so the scan finds
        // 1000, 2000 and 3000 bytes on disk.
        QFile f(dir.filePath(QStringLiteral("f%1.bin").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000 * (i + 1), 'x'));
    }
    FixedFolderChooser chooser(dir.path());
    auto engine = FfiDiagnosticsEngine::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)));
    DashboardModel model(nullptr, engine, &chooser);
    // Duplicates are compared here too, and the plain results below must be the same with that
    // option on.
    model.setDuplicates(true);
    awaitFuture(model.runScan());
    ASSERT_TRUE(model.result()) << model.scanError().value_or("").toStdString();
    EXPECT_EQ(model.result()->entries.size(), 3);
    QVariantMap v = model.scanView();
    EXPECT_EQ(v.value("subtitle").toString(), "across 3 files");
    ASSERT_EQ(model.largestFiles()->count(), 3);
    EXPECT_EQ(model.largestFiles()->row(0).value("kind").toString(), "BIN");
}

TEST(DashboardScan, ASingleFileReadsAsOne) {
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("only.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(2000, 'x'));
    // Needed because this file object lives until the end of the test: QFile buffers its writes,
    // so without the close the scan could find an empty file.
    f.close();
    FixedFolderChooser chooser(dir.path());
    auto engine = FfiDiagnosticsEngine::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)));
    DashboardModel model(nullptr, engine, &chooser);
    awaitFuture(model.runScan());
    ASSERT_TRUE(model.result()) << model.scanError().value_or("").toStdString();
    EXPECT_EQ(model.scanView().value("subtitle").toString(), "across 1 file");
}

namespace {

// What the live page asks of the home: its scan model, and links that lead nowhere here.
class DashboardHome : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool historyOpen READ historyOpen CONSTANT)
public:
    DashboardHome(std::shared_ptr<DiagnosticsEngine> engine, FolderChooser* chooser) : engine_(std::move(engine)), chooser_(chooser) {}
    bool historyOpen() const { return false; }
    // Called by the page to get its model. The model is also kept in a member so the test can
    // drive the very object the page is bound to. Ownership is set to C++ explicitly, so the QML
    // garbage collector does not delete it while the test still uses it.
    Q_INVOKABLE QObject* newDashboard(QObject* owner) {
        model = new DashboardModel(nullptr, engine_, chooser_, owner);
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
        return model;
    }
    Q_INVOKABLE void go(const QString&) {}
    Q_INVOKABLE void scanStorage() {}
    // Null until the page has asked for its model, and null again once that model is destroyed.
    // The tests check it right after loading the page, which also proves that the page made the
    // call.
    QPointer<DashboardModel> model;

private:
    std::shared_ptr<DiagnosticsEngine> engine_;
    // Not owned: the chooser must outlive this object, so the tests declare it first.
    FolderChooser* chooser_;
};

// A failed ASSERT leaves this helper but not the test that called it. The file is closed on
// return, so its content is on disk before a scan starts.
void writeFile(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

}  // namespace

TEST(DashboardScan, FindDuplicatesShowsEachSetOfIdenticalFiles) {
    QTemporaryDir dir;
    writeFile(dir.filePath("big-1.bin"), QByteArray(20000, 'a'));
    QDir(dir.path()).mkpath("copies");
    // The copy lies in a subfolder under another name, so the scan has to go down the tree and
    // match by content.
    writeFile(dir.filePath("copies/big-2.bin"), QByteArray(20000, 'a'));
    writeFile(dir.filePath("same-size-other.bin"), QByteArray(20000, 'z'));  // hashed, matches nothing
    writeFile(dir.filePath("small-1.txt"), QByteArray(8000, 'b'));
    writeFile(dir.filePath("small-2.txt"), QByteArray(8000, 'b'));
    writeFile(dir.filePath("empty-1"), QByteArray());
    writeFile(dir.filePath("empty-2"), QByteArray());
    writeFile(dir.filePath("alone.dat"), QByteArray(500, 'c'));
    QTemporaryDir distinct;
    // Two files of equal size and different content: a comparison by size alone would wrongly
    // report them as a set.
    writeFile(distinct.filePath("one"), QByteArray(100, 'x'));
    writeFile(distinct.filePath("two"), QByteArray(100, 'y'));

    auto engine = FfiDiagnosticsEngine::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)));
    FixedFolderChooser chooser(dir.path());
    DashboardHome home(engine, &chooser);
    auto page = loadPage(qml(), "history/Dashboard.qml", {{"home", QVariant::fromValue<QObject*>(&home)}});
    ASSERT_TRUE(page && home.model);
    auto* chip = page->findChild<QQuickItem*>("duplicates-chip");
    ASSERT_TRUE(chip);
    // Emits the chip's own signal, so the page's handler runs without a window or a mouse. The
    // next check shows that the handler set the option on the model.
    QMetaObject::invokeMethod(chip, "clicked");
    ASSERT_TRUE(home.model->duplicates());
    awaitFuture(home.model->runScan());
    ASSERT_TRUE(home.model->result().has_value()) << home.model->scanError().value_or("").toStdString();

    EXPECT_TRUE(shown(page.get(), "dup-card"));
    EXPECT_FALSE(shown(page.get(), "dup-none"));
    // Two sets, the one with most space in copies first; empty files and a file of a shared size alone are no set.
    const DuplicateSets* groups = home.model->duplicateSets();
    // Each set has one spare copy, so 20,000 bytes could be freed in the first and 8,000 in the
    // second, which gives the order checked below.
    ASSERT_EQ(groups->rowCount(), 2);
    EXPECT_EQ(groups->shownPaths(0), (QStringList{dir.filePath("big-1.bin"), dir.filePath("copies/big-2.bin")}));
    EXPECT_TRUE(groups->data(groups->index(0), DuplicateSets::HeaderRole).toString().startsWith("2 identical copies · "));
    EXPECT_EQ(groups->shownPaths(1), (QStringList{dir.filePath("small-1.txt"), dir.filePath("small-2.txt")}));
    EXPECT_TRUE(shown(page.get(), "dup-group-0"));
    EXPECT_TRUE(shown(page.get(), "dup-group-1"));
    EXPECT_FALSE(test::findItem(qobject_cast<QQuickItem*>(page.get()), "dup-group-2"));
    EXPECT_TRUE(home.model->scanView().value("dupSubtitle").toString().startsWith("2 sets of identical files · "));
    // With VORN_CARE_SHOTS set to a folder, the page is written there in both themes for a person to look at.
    if (const QString shots = qEnvironmentVariable("VORN_CARE_SHOTS"); !shots.isEmpty()) {
        QQuickWindow window;
        window.resize(1100, 1500);
        auto* item = qobject_cast<QQuickItem*>(page.get());
        item->setParentItem(window.contentItem());
        item->setHeight(1500);
        window.show();
        for (const char* mode : {"light", "dark"}) {
            VornTheme::instance()->setMode(QString::fromLatin1(mode));
            QTest::qWait(400);
            window.grabWindow().save(shots + "/live_duplicates_" + mode + ".png");
        }
        // As with the timeline's pictures, the page leaves the window before the window is
        // destroyed, and the shared theme goes back to following the system.
        item->setParentItem(nullptr);
        VornTheme::instance()->setMode(QStringLiteral("system"));
    }

    // A folder without identical files says so; a scan that did not compare shows no such card.
    FixedFolderChooser other(distinct.path());
    // A second home and page over the same engine, so nothing from the first scan's model can show
    // up in this result.
    DashboardHome second(engine, &other);
    auto again = loadPage(qml(), "history/Dashboard.qml", {{"home", QVariant::fromValue<QObject*>(&second)}});
    ASSERT_TRUE(again && second.model);
    second.model->setDuplicates(true);
    awaitFuture(second.model->runScan());
    ASSERT_TRUE(second.model->result().has_value());
    EXPECT_TRUE(shown(again.get(), "dup-none"));
    EXPECT_EQ(second.model->scanView().value("dupNone").toString(), "No identical files were found in that folder.");
    // The same model scans again with the option off. The earlier "no identical files" message
    // must vanish: without a comparison it would claim something nobody checked.
    second.model->setDuplicates(false);
    awaitFuture(second.model->runScan());
    EXPECT_FALSE(second.model->scanView().value("dupShown").toBool());
    EXPECT_FALSE(shown(again.get(), "dup-card"));
}

#include "history_screens_test.moc"
