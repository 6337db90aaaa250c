// Times and processor figures as the pages show them, read off the loaded pages: one moment of the fixture
// history reads the same on Incidents, the Detective, Find the slowdown (the engine's sentences included) and
// Clean up › History, in the PC's local zone; a processor figure above 100 % always says it is of one core.
#include <gtest/gtest.h>

#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "control/cleanup_controller.h"
#include "design/format.h"
#include "engine/models.h"
#include "history/explorer_controllers.h"
#include "engine/native_library.h"
#include "history/history_service.h"
#include "history_fakes.h"
#include "intelligence/intelligence_controllers.h"
#include "pro/slowdown_detective_controller.h"
#include "qml_engine.h"
#include "scripted_control.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

namespace {

// The fixture ends at 2025-06-15 12:00 UTC (summer time in Berlin, and not the tests' current year); its
// 30 minutes of processor load at the top begin 65 samples of five minutes before that.
constexpr qint64 kEnd = 1'749'988'800'000;
// 65 × 300,000 ms is 5 h 25 min, so the load starts at 06:35 UTC, which is 08:35 in Berlin's
// summer time.
constexpr qint64 kBusyStart = kEnd - 65 * 300'000;
// Holds only while the local zone is Berlin, so a test must switch the zone before comparing
// against it.
const QString kBusyStartText = QStringLiteral("Jun 15, 2025, 08:35");

// The properties are set during creation, so the page's first bindings already see its controller.
// The root item is sized by hand because no window does it. A page that fails to load records a
// failure and comes back null. The page holds only a raw pointer to its controller, which must
// therefore outlive it.
std::unique_ptr<QObject> loadPage(const char* file, const QVariantMap& props) {
    QQmlComponent component(&qml(), QUrl(QStringLiteral("qrc:/Vorn/") + QLatin1String(file)));
    std::unique_ptr<QObject> page(component.createWithInitialProperties(props));
    EXPECT_TRUE(page) << component.errorString().toStdString();
    if (auto* item = qobject_cast<QQuickItem*>(page.get())) {
        item->setWidth(1100);
        item->setHeight(900);
    }
    return page;
}

// Walks the visual tree and reads "text" by property name, so any item with such a string counts,
// not just Text. A hidden item cuts off its whole subtree. Null is accepted, so a page that failed
// to load yields no texts.
void collectTexts(QQuickItem* item, QStringList& out) {
    if (!item || !item->isVisible()) return;
    const QVariant text = item->property("text");
    if (text.typeId() == QMetaType::QString && !text.toString().isEmpty()) out.append(text.toString());
    for (QQuickItem* child : item->childItems()) collectTexts(child, out);
}

// Every text a visible item of the page shows.
QStringList pageTexts(QObject* page) {
    QStringList out;
    collectTexts(qobject_cast<QQuickItem*>(page), out);
    return out;
}

// Matches a part of a text, whereas QStringList::contains, used further down, needs the whole text
// to be equal.
bool anyContains(const QStringList& texts, const QString& part) {
    for (const QString& t : texts)
        if (t.contains(part)) return true;
    return false;
}

// The processor figures above 100 % that do not say "of one core" right after them.
QStringList unmarkedFiguresAboveACore(const QStringList& texts) {
    static const QRegularExpression figure(QStringLiteral("(\\d+(?:\\.\\d+)?)%"));
    QStringList out;
    for (const QString& t : texts)
        for (auto it = figure.globalMatch(t); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The words must follow the percent sign directly: "235.3% of one core" passes and
            // "235.3% CPU" is reported. Exactly 100 is allowed. A text with two such figures is
            // listed twice.
            if (m.captured(1).toDouble() > 100 && !QStringView(t).mid(m.capturedEnd()).startsWith(u" of one core"))
                out.append(t);
        }
    return out;
}

// A separate tool writes the database and must have finished before the service opens it. The
// service is closed in the destructor, before the members go and the temporary folder is removed
// with the file in it. The service may be null if opening failed, so tests assert it first.
struct Fixture {
    QTemporaryDir dir;
    std::shared_ptr<FfiHistoryService> service;
    Fixture() {
        const QString path = dir.filePath("history.sqlite");
        QProcess writer;
        writer.start(QStringLiteral(HISTORY_FIXTURE_TOOL), {path, QString::number(kEnd)});
        writer.waitForFinished(60000);
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        service = FfiHistoryService::open(NativeLibrary::load(QStringLiteral(REAL_ENGINE_LIB)), path);
    }
    ~Fixture() {
        if (service) service->close();
    }
};

// Freezes "now" at the fixture's end, so ranges such as the last day or week cover its data
// whatever the real date.
MsClock atEnd() {
    return [] { return kEnd; };
}

}  // namespace

TEST(MomentTexts, OneMomentReadsTheSameOnEveryPageInTheLocalZone) {
    // Comes before anything formats a time. The check that follows stops the test early if the
    // zone or the format is not as expected, as every later comparison rests on that text.
    LocalZone berlin("Europe/Berlin");
    ASSERT_EQ(formatClockTime(kBusyStart, true), kBusyStartText);
    Fixture h;
    ASSERT_TRUE(h.service);
    QList<QStringList> everyPage;

    IncidentsController incidents(h.service, atEnd());
    auto incidentsPage = loadPage("history/IncidentReplayScreen.qml", {{"controller", QVariant::fromValue<QObject*>(&incidents)}});
    // Waits for either outcome, so a failed load ends the wait at once and is reported by the next
    // line, not as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return incidents.isLoaded() || incidents.hasError(); }, 10000));
    ASSERT_FALSE(incidents.hasError());
    // Runs the event loop a little longer, so that bindings and list delegates catch up with the
    // loaded data before the texts are read.
    QTest::qWait(50);
    everyPage.append(pageTexts(incidentsPage.get()));
    EXPECT_TRUE(anyContains(everyPage.last(), kBusyStartText)) << everyPage.last().join(" | ").toStdString();

    auto control = std::make_shared<ScriptedControl>();
    SlowdownDetectiveController detective(control, std::make_shared<HistoryIntelligenceEngine>(h.service),
                                          DetectiveStore(h.dir.path()), atEnd());
    // The busy period starts less than six hours before the clock's now, so a day is enough to
    // include it. The window is chosen before investigate() starts the run.
    detective.setWindow(DetectiveWindow::day);
    auto detectivePage = loadPage("pro/SlowdownDetectivePage.qml", {{"controller", QVariant::fromValue<QObject*>(&detective)}});
    detective.investigate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return detective.phase() == DetectivePhase::done; }, 20000));
    QTest::qWait(50);
    everyPage.append(pageTexts(detectivePage.get()));
    // Time and event are looked for as one string, so they must stand in the same text and not
    // merely somewhere on the page.
    EXPECT_TRUE(anyContains(everyPage.last(), kBusyStartText + QStringLiteral("  ·  CPU high")))
        << everyPage.last().join(" | ").toStdString();

    // Find the slowdown: each change point's line and the engine's sentence about it name the same time.
    SlowdownController slowdown(std::make_shared<HistoryIntelligenceEngine>(h.service), atEnd());
    slowdown.setRange(SlowdownRange::week);
    auto slowdownPage = loadPage("intelligence/SlowdownInvestigationPage.qml", {{"controller", QVariant::fromValue<QObject*>(&slowdown)}});
    // Also waits until no load is running, so the result read below is a settled one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (slowdown.loaded() || slowdown.hasError()) && !slowdown.loading(); }, 20000));
    ASSERT_TRUE(slowdown.result()) << slowdown.error().toStdString();
    // With no change points the loop below would check nothing and still pass.
    ASSERT_FALSE(slowdown.result()->changePoints.isEmpty());
    QTest::qWait(50);
    everyPage.append(pageTexts(slowdownPage.get()));
    QStringList pointTimes;
    for (const ChangePoint& c : slowdown.result()->changePoints) {
        // Formatted with the same call as the expected text and kept, because the times named in
        // the engine's sentences are checked against this list.
        pointTimes.append(formatClockTime(c.atMs, true));
        EXPECT_TRUE(anyContains(everyPage.last(), pointTimes.last() + QStringLiteral(" · CPU use moved from ")))
            << pointTimes.last().toStdString();
    }
    // Captures the time alone, with or without a year: "Around Jun 15, 2025, 08:35, " gives "Jun
    // 15, 2025, 08:35".
    static const QRegularExpression around(QStringLiteral("Around ([A-Z][a-z]{2} \\d{1,2}, (?:\\d{4}, )?\\d\\d:\\d\\d), "));
    const QString narrative = slowdown.result()->narrative;
    int told = 0;
    for (auto it = around.globalMatch(narrative); it.hasNext(); ++told)
        EXPECT_TRUE(pointTimes.contains(it.next().captured(1))) << narrative.toStdString();
    // Guards the loop above: if the sentences were reworded and the pattern matched nothing, it
    // would pass without comparing a single time.
    EXPECT_GT(told, 0) << narrative.toStdString();
    EXPECT_TRUE(anyContains(everyPage.last(), narrative.left(40)));

    auto cleanupEngine = std::make_shared<ScriptedControl>();
    CleanupController::Options options;
    // This clock counts in seconds, unlike the millisecond clocks above, and so does the "at" of
    // the scripted run: kBusyStart / 1000.
    options.clock = [] { return kEnd / 1000; };
    CleanupController cleanup(cleanupEngine, options);
    // The answer has to be in place before loadHistory() asks for it.
    cleanupEngine->answer("cleanup.history",
                          QStringLiteral(R"({"runs":[{"runId":"r1","at":%1,"moved":2,"failed":0,"bytesMoved":300,"state":"in_trash"}]})")
                              .arg(kBusyStart / 1000)
                              .toUtf8()
                              .constData());
    awaitFuture(cleanup.loadHistory());
    auto cleanupPage = loadPage("control/CleanupHistory.qml", {{"controller", QVariant::fromValue<QObject*>(&cleanup)}});
    QTest::qWait(50);
    everyPage.append(pageTexts(cleanupPage.get()));
    // Here the whole text must equal the time, with nothing before or after it.
    EXPECT_TRUE(everyPage.last().contains(kBusyStartText)) << everyPage.last().join(" | ").toStdString();

    for (const QStringList& texts : everyPage) {
        EXPECT_FALSE(anyContains(texts, QStringLiteral("UTC"))) << texts.join(" | ").toStdString();
        EXPECT_EQ(unmarkedFiguresAboveACore(texts).join(" | ").toStdString(), "");
    }
    // These pages go while their controllers and the history service are still alive, since their
    // bindings point at them.
    incidentsPage.reset();
    detectivePage.reset();
    slowdownPage.reset();
}

TEST(MomentTexts, AppCostSaysProcessorUseAsAShareOfThePcOrOfOneCore) {
    ScriptedHistory h;
    // Gives the same single app for any request, whatever it asks.
    h.handler = [](const OrderedJson&) {
        return json(R"({"apps":[{"name":"Builder","samplesSeen":40,"avgCpuPct":235.3,"peakCpuPct":705.9,"avgRssBytes":1048576,
                        "peakRssBytes":2097152}]})");
    };
    // With 8 cores known the figures are divided: 235.3 / 8 = 29.4 and 705.9 / 8 = 88.2. With 0,
    // meaning not known, they stay as they are and must say "of one core".
    const struct {
        qint64 cores;
        const char* figures;
    } cases[] = {
        {8, "avg 29.4% CPU · peak 88.2% CPU"},                        // as Live details: of the whole PC
        {0, "avg 235.3% of one core · peak 705.9% of one core"},      // no live reading yet to give the cores
    };
    for (const auto& c : cases) {
        // This value outlives the controller and the page, so it is set before each is made and
        // put back to 0 after the loop, or later tests would inherit it.
        rememberLogicalCores(c.cores);
        // The deleter does nothing because h lives on the stack; the shared pointer must not free
        // it.
        AppCostController cost(std::shared_ptr<IntelligenceEngine>(&h, [](auto*) {}), [] { return kEnd; });
        awaitFuture(cost.load());
        auto page = loadPage("intelligence/AppCostPage.qml", {{"controller", QVariant::fromValue<QObject*>(&cost)}});
        QTest::qWait(50);
        const QStringList texts = pageTexts(page.get());
        EXPECT_TRUE(texts.contains(QString::fromUtf8(c.figures))) << texts.join(" | ").toStdString();
        EXPECT_EQ(unmarkedFiguresAboveACore(texts).join(" | ").toStdString(), "") << c.cores;
    }
    rememberLogicalCores(0);
}
