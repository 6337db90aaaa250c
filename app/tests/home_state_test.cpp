// The home's state: page switching with the last Space page, live readings that follow the page and the
// app's visibility, the first-run note, copying a report, opening an incident, the screenshot driver and
// the simple pages' controllers, and the one cleanup rules store with the safety-check gate.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "fake_diagnostics.h"
#include "scripted_control.h"
#include "startup/await.h"
#include "metrics/beta_metrics.h"
#include "shell/home_state.h"
#include "test_support.h"

using namespace vorn;
using namespace vorn::test;

// The home and the store meet only through the folder: the runs are saved under `dir` before the
// home is built with the same path as its `dataDir`. The expected run has both the greater `atMs`
// and the first place in the list.
TEST(HomeState, SupportDetailsReadTheNewestSavedInvestigation) {
    QTemporaryDir dir;
    SavedInvestigation newest, older;
    newest.atMs = 2;
    newest.lead = QStringLiteral("Memory pressure");
    newest.confidence = QStringLiteral("Low");
    older.atMs = 1;
    ASSERT_TRUE(DetectiveStore(dir.path()).save({newest, older}));
    HomeInputs in;
    in.engine = std::make_shared<FakeDiagnostics>();
    in.dataDir = dir.path();
    in.copyText = [](const QString&) {};
    HomeState state(std::move(in));
    // Only the start of the text is compared, because the line with the count of saved Care
    // routines follows it.
    EXPECT_TRUE(state.proSupportDetails().startsWith(
        QStringLiteral("Last Slowdown Detective result: Memory pressure (confidence Low)\n")));
}

namespace {

// Prefs that never reach a file: `save()` just counts, so a test can tell a real write from a call
// that changed nothing.
class CountingPrefs : public AppPrefs {
public:
    // Sets the field directly and not through the setter, so the starting value is not counted and
    // `saves` begins at 0.
    explicit CountingPrefs(bool seen) { onboardingSeen_ = seen; }
    int saves = 0;

protected:
    void save() override { ++saves; }
};

// A home with its collaborators, to which it gets plain pointers. `state` is declared last and so
// destroyed first, while the prefs, chooser and metrics it points to still exist; keep it last
// when adding members. A driver passed in is not owned and has to outlive this struct.
struct Home {
    std::shared_ptr<FakeDiagnostics> engine = std::make_shared<FakeDiagnostics>();
    CountingPrefs prefs{true};
    FixedFolderChooser chooser{QStringLiteral("/srv/scan")};
    BetaMetrics metrics{[] { return QDate(2026, 12, 19); }};
    QStringList copied;
    std::unique_ptr<HomeState> state;

    explicit Home(ScreenshotDriver* driver = nullptr) {
        HomeInputs in;
        in.engine = engine;
        in.prefs = &prefs;
        in.chooser = &chooser;
        in.driver = driver;
        in.dataDir = QStringLiteral("/data/Vorn");
        // Copied text lands in `copied`, in order, and the system clipboard is left alone. The
        // lambda holds `this`, so a `Home` must stay where it was built.
        in.copyText = [this](const QString& t) { copied << t; };
        in.metrics = &metrics;
        state = std::make_unique<HomeState>(std::move(in));
    }
};

// Runs the event loop twice, so work queued while the first pass ran gets a turn as well. It does
// not wait for anything that is not yet due.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace

// "space" is a way in and not a page: it resolves to the Space page used last, and to "cleanup"
// when none was used. Here "storage" and "gamer" are remembered, while "overview" and "settings"
// leave the memory as it was, so storage, overview, space ends on storage again.
TEST(HomeState, SpaceLeadsToTheLastSpacePage) {
    Home h;
    EXPECT_EQ(h.state->selected(), QStringLiteral("overview"));
    h.state->go("space");
    EXPECT_EQ(h.state->selected(), QStringLiteral("cleanup"));
    h.state->go("storage");
    h.state->go("overview");
    EXPECT_EQ(h.state->lastSpacePage(), QStringLiteral("storage"));
    h.state->go("space");
    EXPECT_EQ(h.state->selected(), QStringLiteral("storage"));
    h.state->go("gamer");
    h.state->go("settings");
    h.state->go("space");
    EXPECT_EQ(h.state->selected(), QStringLiteral("gamer"));
    // An unknown id is selected as it is; the frame shows the care overview for it.
    h.state->go("nowhere");
    EXPECT_EQ(h.state->selected(), QStringLiteral("nowhere"));
    EXPECT_EQ(h.state->title(), QStringLiteral("Vorn"));
    EXPECT_EQ(h.state->highlighted(), QStringLiteral("settings"));
    EXPECT_FALSE(h.state->isKnownPage("nowhere"));
    // An unknown id does not replace the remembered Space page.
    EXPECT_EQ(h.state->lastSpacePage(), QStringLiteral("gamer"));
}

// Sampling needs everything at once: a page that shows readings, a visible window and an
// application that is not hidden. Each block below takes away one condition and gives it back.
// Until a window is watched, the page alone decides, as the first three checks show.
TEST(HomeState, LiveReadingsFollowThePageAndTheWindow) {
    Home h;
    LiveController* live = h.state->live();
    EXPECT_TRUE(live->sampling());  // the home starts on the care overview
    h.state->go("settings");
    EXPECT_FALSE(live->sampling());
    h.state->go("live");
    EXPECT_TRUE(live->sampling());

    QWindow window;
    h.state->watchWindow(&window);  // a window not shown yet counts as hidden
    EXPECT_FALSE(live->sampling());
    window.show();
    EXPECT_TRUE(live->sampling());
    window.hide();
    EXPECT_FALSE(live->sampling());
    EXPECT_FALSE(h.state->appVisible());
    window.show();
    h.state->setApplicationState(Qt::ApplicationHidden);
    EXPECT_FALSE(live->sampling());
    h.state->setApplicationState(Qt::ApplicationInactive);  // inactive still counts as visible
    EXPECT_TRUE(live->sampling());
    // The window and application states are kept apart. The minimise is reported straight to the
    // home, then the application becomes active, and sampling has to stay off because the window
    // condition still fails.
    h.state->setWindowVisibility(QWindow::Minimized);
    h.state->setApplicationState(Qt::ApplicationActive);  // a later app event does not undo the minimise
    EXPECT_FALSE(live->sampling());
    h.state->go("storage");
    h.state->setWindowVisibility(QWindow::Windowed);
    EXPECT_FALSE(live->sampling());  // visible again, but not on a page with readings
}

// The prefs start with the note already seen. The first `showNote()` turns that off and saves
// once; the second finds it off and only switches the page, so `saves` stays at 1.
TEST(HomeState, ShowNoteWritesOnlyWhenTheNoteWasDismissed) {
    Home h;
    h.state->go("settings");
    h.state->showNote();
    EXPECT_FALSE(h.prefs.onboardingSeen());
    EXPECT_EQ(h.prefs.saves, 1);
    EXPECT_EQ(h.state->selected(), QStringLiteral("overview"));
    h.state->go("settings");
    h.state->showNote();
    EXPECT_EQ(h.prefs.saves, 1);
    EXPECT_EQ(h.state->selected(), QStringLiteral("overview"));
}

TEST(HomeState, GotItCountsTheNoteBeforeMarkingItSeen) {
    Home h;
    // Done before the handler is connected, so the only change it can catch is the one to "seen"
    // made by `completeOnboarding()`. Without this line the flag would already be true and there
    // would be no change to observe.
    h.prefs.setOnboardingSeen(false);
    h.metrics.setEnabled(true);
    BetaMetrics::Counts whenSeen;
    // Takes a copy of the counts at the moment the flag changes. If the flag were set before the
    // press was counted, `whenSeen` would lack the entry and the comparison below would fail,
    // although the final counts would look right.
    QObject::connect(&h.prefs, &AppPrefs::onboardingSeenChanged, [&] { whenSeen = h.metrics.counts(); });
    h.state->completeOnboarding();
    EXPECT_TRUE(h.prefs.onboardingSeen());
    EXPECT_EQ(whenSeen, (BetaMetrics::Counts{{"onboarding_completed", 1}}));
    h.state->completeOnboarding();  // each press counts
    EXPECT_EQ(h.metrics.counts(), (BetaMetrics::Counts{{"onboarding_completed", 2}}));
}

TEST(HomeState, TheCareOverviewLivesAndEndsWithTheHome) {
    Home h;
    OverviewController* overview = h.state->overview();
    EXPECT_EQ(h.state->overview(), overview);
    EXPECT_EQ(overview->live(), h.state->live());
    // The overview then has a null cleanup controller, so callers must check it; the rules test at
    // the end builds a home with a control client and gets a real one.
    EXPECT_FALSE(overview->cleanup());  // no control client here
    h.state->go("settings");
    h.state->rescan();
    EXPECT_EQ(h.state->selected(), QStringLiteral("overview"));
    // The controllers are read after `dispose()`, so disposing may mark them as finished but must
    // leave the objects alive.
    h.state->dispose();
    EXPECT_TRUE(overview->disposed());
    EXPECT_TRUE(overview->care()->disposed());
}

TEST(HomeState, HistoryNoteAndFailure) {
    Home h;
    QSignalSpy changed(h.state.get(), &HomeState::historyChanged);
    // The home counts as opening its history until `setHistory()` is called. A result that carries
    // a failure ends that state too.
    EXPECT_TRUE(h.state->historyOpening());
    HistoryOpenResult r;
    r.notice = QStringLiteral("Your earlier history could not be read.");
    r.failure = HistoryOpenFailure{QString(), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("/d")};
    h.state->setHistory(r);
    EXPECT_FALSE(h.state->historyOpening());
    EXPECT_EQ(h.state->historyFailureTitle(), QStringLiteral("History is off"));
    EXPECT_EQ(h.state->historyNote(), *r.notice);
    h.state->go("cleanup");
    h.state->dismissHistoryNote();
    h.state->go("overview");
    EXPECT_TRUE(h.state->historyNote().isEmpty());  // a dismissed note stays hidden across page switches
    // Two emissions are expected over one `setHistory()`, one dismissal and two page switches.
    EXPECT_EQ(changed.count(), 2);
}

TEST(HomeState, CopyReportAndSupportDetails) {
    Home h;
    QSignalSpy shown(h.state.get(), &HomeState::messageShown);
    h.state->copyReport(QStringLiteral("# Report"));
    EXPECT_EQ(h.copied, QStringList{QStringLiteral("# Report")});
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown[0][0].toString(), QStringLiteral("Report copied. Paste it anywhere to keep or share it."));
    EXPECT_EQ(shown[0][1].toInt(), 4000);
    // With no saved investigation the text is the routines line alone, with no empty result line
    // before it.
    EXPECT_EQ(h.state->proSupportDetails(), QStringLiteral("Saved Care routines: 0"));
    SavedInvestigation run;
    // This run has no lead set, and the text then says "no clear cause" in the lead's place while
    // the confidence is printed as given.
    run.confidence = QStringLiteral("No clear cause");
    EXPECT_EQ(proSupportDetailsText(run, 2),
              QStringLiteral("Last Slowdown Detective result: no clear cause (confidence No clear cause)\nSaved Care routines: 2"));
    run.lead = QStringLiteral("Processor work");
    run.confidence = QStringLiteral("High");
    EXPECT_EQ(proSupportDetailsText(run, 0),
              QStringLiteral("Last Slowdown Detective result: Processor work (confidence High)\nSaved Care routines: 0"));
    EXPECT_TRUE(h.state->rulesFile().endsWith(QStringLiteral("expert_rules.json")));
}

namespace {

// An incident list whose futures are already finished when returned. It records calls and guards
// nothing: a second `load()` would raise `loads` to 2, so loading once depends on the caller
// asking `loaded()` first.
class FakeIncidents : public IncidentList {
public:
    bool loaded() const override { return loaded_; }
    QFuture<void> load() override {
        ++loads;
        loaded_ = true;
        return done();
    }
    // A row matches only on both start time and metric, and the lowest matching index wins; -1
    // means no match.
    int indexOf(qint64 startMs, const QString& metric) const override {
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].first == startMs && rows[i].second == metric) return i;
        return -1;
    }
    QFuture<void> select(int index) override {
        selected << index;
        return done();
    }
    // The future has to be reported as finished, or whoever waits on it would never return.
    static QFuture<void> done() {
        QFutureInterface<void> fi;
        fi.reportStarted();
        fi.reportFinished();
        return fi.future();
    }
    bool loaded_ = false;
    int loads = 0;
    // For (200, "cpu") row 1 shares only the time, and rows 2 and 3 are equal, so the expected
    // index is 2.
    QList<std::pair<qint64, QString>> rows{{100, "cpu"}, {200, "memory"}, {200, "cpu"}, {200, "cpu"}};
    QList<int> selected;
};

class NullService : public HistoryService {
public:
    // A default-constructed `QFuture` is already finished and holds no result, which is enough
    // here because the test reads no history data.
    QFuture<QJsonObject> request(const OrderedJson&) override { return QFuture<QJsonObject>(); }
    void close() override {}
};

}  // namespace

TEST(HomeState, OpeningAnIncidentLoadsTheListOnceAndSelectsTheFirstMatch) {
    Home h;
    FakeIncidents incidents;
    h.state->setIncidents(&incidents);
    // Without history it only switches pages.
    h.state->setHistory(HistoryOpenResult{});
    awaitFuture(h.state->openIncident(200, "cpu"));
    EXPECT_EQ(h.state->selected(), QStringLiteral("incidents"));
    EXPECT_EQ(incidents.loads, 0);

    HistoryOpenResult open;
    // A result with a controller is what makes history count as open; the empty result above had
    // none, and the list was not even loaded.
    open.controller = std::make_shared<HistoryController>(std::make_shared<NullService>(), std::make_shared<FileHistoryPrefs>("/nonexistent/x"));
    h.state->setHistory(open);
    h.state->go("overview");
    awaitFuture(h.state->openIncident(200, "cpu"));
    EXPECT_EQ(h.state->selected(), QStringLiteral("incidents"));
    EXPECT_EQ(incidents.loads, 1);
    EXPECT_EQ(incidents.selected, QList<int>{2});
    // `indexOf()` gives -1 here. Passing that on to `select()` would append -1 to `selected`, so
    // the unchanged list shows the home stops before it.
    awaitFuture(h.state->openIncident(999, "cpu"));  // gone from the list: nothing selected
    EXPECT_EQ(incidents.loads, 1);
    EXPECT_EQ(incidents.selected, QList<int>{2});
}

TEST(HomeState, ScreenshotDriverChoosesThePageAndRunsTheStorageScan) {
    ScreenshotDriver driver;
    Home h(&driver);
    driver.setPageId("storage");
    EXPECT_EQ(h.state->selected(), QStringLiteral("storage"));
    ASSERT_TRUE(driver.scan);
    QFuture<void> scan = driver.scan();
    // The engine's job appears only after the event loop has run, so the test settles before it
    // looks at `job`.
    settle();
    ASSERT_TRUE(h.engine->job);
    EXPECT_EQ(h.engine->roots, QStringList{QStringLiteral("/srv/scan")});
    XRayReport report;
    report.root = QStringLiteral("/srv/scan");
    report.files = 6;
    // The test plays the engine: the result is reported first and the finish second, since the
    // waiting side goes on as soon as the future is finished.
    h.engine->job->promise.reportResult(report);
    h.engine->job->promise.reportFinished();
    EXPECT_EQ(failureOf(scan), QStringLiteral("<no error>"));
    EXPECT_EQ(h.state->xray()->files(), 6);
    EXPECT_EQ(h.engine->job->disposes, 1);

    // A failed X-Ray fails the scan, so the session cannot report success over an error page.
    QFuture<void> again = driver.scan();
    // Lets the second scan start its own job; the exception must go to that one, as the first
    // promise is already finished.
    settle();
    h.engine->job->promise.reportException(EngineException(QStringLiteral("root is not a folder")));
    h.engine->job->promise.reportFinished();
    EXPECT_EQ(failureOf(again), QStringLiteral("the storage map scan failed: EngineException: root is not a folder"));

    // Disposing takes the home off the driver: the scan function is cleared, and a later page
    // choice no longer reaches the home, which stays on "storage".
    h.state->dispose();
    EXPECT_FALSE(driver.scan);
    driver.setPageId("settings");
    EXPECT_EQ(h.state->selected(), QStringLiteral("storage"));
}

TEST(HomeState, TheSimplePagesControllersAreMadeOnceAndDisposedWithTheHome) {
    Home h;
    AppsController* apps = h.state->apps();
    OptimizeController* optimize = h.state->optimize();
    EXPECT_EQ(h.state->apps(), apps);
    EXPECT_EQ(h.state->optimize(), optimize);
    EXPECT_EQ(apps->totalBytes(), 0);
    EXPECT_EQ(apps->appCount(), 0);
    QSignalSpy optimizeChanges(optimize, &OptimizeController::changed);
    EXPECT_FALSE(optimize->disposed());
    h.state->dispose();
    EXPECT_TRUE(apps->disposed());
    EXPECT_TRUE(optimize->disposed());
    // Disposal is silent: the spy was attached before it and must have seen no `changed` signal.
    EXPECT_EQ(optimizeChanges.count(), 0);
    // The total is the listed apps' sizes, should a list ever be given.
    AppsController listed(nullptr, {{"Editor", 300}, {"Player", 200}});
    EXPECT_EQ(listed.totalBytes(), 500);
}

// One rules store over the data folder's file filters the plans of all three cleanup controllers; the
// engine's safety check is asked once whether it runs, and a refused check leaves the previews without it.
TEST(HomeState, OneRulesStoreFiltersEveryCleanupAndTheSafetyCheckIsAskedOnce) {
    QTemporaryDir dir;
    auto control = std::make_shared<ScriptedControl>();
    Home h;
    HomeInputs in;
    in.engine = h.engine;
    in.control = control;
    in.prefs = &h.prefs;
    in.dataDir = dir.path();
    in.metrics = &h.metrics;
    // Replaces the fixture's home with one that has a control client and a real, writable data
    // folder.
    h.state = std::make_unique<HomeState>(std::move(in));
    ExpertRulesStore* rules = h.state->rules();
    ASSERT_EQ(h.state->rules(), rules);
    // An empty string means the exclusion was accepted. It is added before the scans, because the
    // plans are expected to arrive already filtered.
    EXPECT_EQ(rules->addExclusion("/h/keep"), QString());
    EXPECT_TRUE(QFile::exists(dir.filePath("expert_rules.json")));

    // Item "a" lies under the excluded /h/keep and "b" does not. Filtering must also correct the
    // total: 1700 less the hidden 900 leaves 800.
    const char* plan = R"({"planId":"p1","items":[
        {"id":"a","category":"large_old_files","path":"/h/keep/a.iso","bytes":900,"risk":"personal"},
        {"id":"b","category":"large_old_files","path":"/h/b.iso","bytes":800,"risk":"personal"}],
        "totals":{"large_old_files":1700},"skipped":[]})";
    // Scripted before the first scan, so the refusal is in place whenever the home asks.
    control->refuse("pro.firewall", "unsupported_platform", "pro.firewall is not available on Windows.");
    for (CleanupController* c : {h.state->cleanup(), h.state->largeFiles(), h.state->overview()->cleanup()}) {
        ASSERT_TRUE(c);
        control->answer("cleanup.scan", plan);
        awaitFuture(c->scan());
        ASSERT_TRUE(c->plan());
        ASSERT_EQ(c->plan()->items.size(), 1);
        EXPECT_EQ(c->plan()->items[0].id, "b");
        EXPECT_EQ(c->plan()->totals.value("large_old_files"), 800);
        // The hidden count belongs to the latest plan. It is 1 after each of the three scans and
        // does not add up to 3.
        EXPECT_EQ(rules->hiddenCount(), 1);
    }
    EXPECT_EQ(control->count("pro.firewall"), 1);

    // This controller still holds its plan from the loop, so "b" can be toggled without another
    // scan. The preview must be reached although the check was refused, and without asking for it
    // again.
    CleanupController* c = h.state->largeFiles();
    c->toggle("b");
    control->answer("cleanup.preview", R"({"accepted":[{"id":"b","path":"/h/b.iso","bytes":800}],"blocked":[],
        "totalBytes":800,"approvalToken":"t1","expiresAt":4000000000})");
    awaitFuture(c->requestPreview());
    EXPECT_EQ(c->phase(), CleanupPhase::preview) << c->error().toStdString();
    EXPECT_EQ(control->count("pro.firewall"), 1);
}
