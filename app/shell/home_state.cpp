/*
 * Holds the state behind the app's main window: which page is selected, whether the window can be
 * seen, and the controllers the pages work with. Most controllers are built on first request and
 * kept, and several getters return null until the control engine or local history they need is
 * there. Navigation runs through go(), which also decides whether live sampling runs; the openFrom
 * methods add their way back after it. The clean-up controllers are linked so that a change in one
 * reaches the others. dispose() ends the work once, and its flag stops later calls from starting
 * some of it again.
 */
#include "shell/home_state.h"
#include "history/dashboard.h"

#include <QQmlEngine>

#include "control/ffi_control_engine.h"
#include "simple/health_summary.h"
#include "control/result_sheet_model.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QVariantMap>

#include "engine/engine_errors.h"
#include "feedback/feedback_sheet_controller.h"
#include "feedback/http_feedback_api.h"
#include "metrics/beta_stats_card_model.h"
#include "metrics/http_metrics_api.h"
#include "metrics/beta_metrics.h"
#include "updates/update_config.h"
#include "live/live_policy.h"
#include "mission/mission_controllers.h"
#include "pro/slowdown_detective_controller.h"

namespace vorn {

QString proSupportDetailsText(const std::optional<SavedInvestigation>& first, int routines) {
    QStringList lines;
    if (first) {
        // An investigation without a lead still gets its line, worded as no clear cause. Without
        // any investigation the text is just the routines line, for example "Saved Care routines:
        // 2".
        const QString cause = first->lead.value_or(QStringLiteral("no clear cause"));
        lines << QStringLiteral("Last Slowdown Detective result: ") + cause + QStringLiteral(" (confidence ") +
                     first->confidence + u')';
    }
    lines << QStringLiteral("Saved Care routines: %1").arg(routines);
    return lines.join(u'\n');
}

HomeState::HomeState(HomeInputs inputs, QObject* parent) : QObject(parent), in_(std::move(inputs)) {
    // Filled in here when the caller gave none, so copyReport() can call it without a check.
    if (!in_.copyText) {
        in_.copyText = [](const QString& text) {
            if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text);
        };
    }
    // The cast gives null when the application is not a GUI one; visibility then follows the
    // watched window alone.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        watches_ << connect(app, &QGuiApplication::applicationStateChanged, this, &HomeState::setApplicationState);
    }
    syncLive();
    if (ScreenshotDriver* driver = in_.driver) {
        watches_ << connect(driver, &ScreenshotDriver::pageIdChanged, this, [this, driver] { go(driver->pageId()); });
        // The driver's hooks capture this object, which is why dispose() sets them back to null.
        // The controller reports a failed scan through its state, so it is turned into an
        // exception here for the returned future to carry.
        driver->scan = [this]() -> QFuture<void> {
            XRayController* x = xray();
            return x->run(*in_.chooser).then(this, [x] {
                if (!x->error().isEmpty()) throw VornError(QStringLiteral("the storage map scan failed: ") + x->error());
                if (!x->hasReport()) throw VornError(QStringLiteral("the storage map scan did not run"));
            });
        };
        driver->drill = [this](bool down) {
            if (down) xray()->openLargest();
            else xray()->toRoot();
        };
        driver->openTool = [this](const QString& tool) { emit toolRequested(tool); };
    }
}

HomeState::~HomeState() { dispose(); }

void HomeState::dispose() {
    if (disposed_) return;
    // Set before anything is torn down, so that a signal arriving meanwhile finds syncLive()
    // already returning early and a second call, such as the destructor's, does nothing.
    disposed_ = true;
    if (in_.driver) {
        in_.driver->scan = nullptr;
        in_.driver->drill = nullptr;
        in_.driver->openTool = nullptr;
    }
    for (const QMetaObject::Connection& c : watches_) disconnect(c);
    watches_.clear();
    if (xray_) xray_->dispose();
    if (cleanup_) cleanup_->dispose();
    if (largeFiles_) largeFiles_->dispose();
    if (gamer_) gamer_->dispose();
    if (overview_) overview_->dispose();
    if (apps_) apps_->dispose();
    if (optimize_) optimize_->dispose();
    if (routines_) routines_->dispose();
    if (batteryLab_) batteryLab_->dispose();
    // Comes after overview_, which was handed this same live controller when it was built.
    if (live_) live_->dispose();
    delete dashboard_.data();
}

// Selects a page. The id "space" stands for the space tab used last: after go("gamer"),
// go("space") selects gamer again. Each call forgets how the previous page was reached, so a
// caller that wants a special way back must set it after this returns.
void HomeState::go(const QString& requested) {
    QString id = requested == QLatin1String("space") ? lastSpace_ : requested;
    // gamer counts as a space tab whether or not spaceTabs(false) lists it.
    bool spaceTab = id == QLatin1String("gamer");
    for (const SpaceTab& t : spaceTabs(false)) spaceTab = spaceTab || t.id == id;
    if (spaceTab) lastSpace_ = id;
    selected_ = id;
    fromCare_ = false;
    backTo_.clear();
    // Needs selected_ already updated, because the sampler's decision reads it.
    syncLive();
    emit selectedChanged();
}

void HomeState::openFromCare(const QString& id) {
    go(id);
    // Set after go(), which clears it. The signal is then sent a second time, since the one inside
    // go() went out while the flag was still false and bodyKind() and backTarget() depend on it.
    fromCare_ = id != QLatin1String("overview");
    emit selectedChanged();
}

void HomeState::openFromPage(const QString& id, const QString& from) {
    go(id);
    // A page opened from itself gets no extra way back and keeps its default target.
    if (id != from) backTo_ = from;
    emit selectedChanged();
}

void HomeState::openCleanupHistory() {
    go(QStringLiteral("cleanup"));
    // Null when there is no JSON control engine; the page is still selected then.
    if (CleanupController* c = cleanup()) c->setShowHistory(true);
}

void HomeState::syncLive() {
    if (disposed_) return;
    // Wanting samples builds the live controller if needed, whereas not wanting them leaves an
    // unbuilt one unbuilt.
    if (liveSamplerWanted(selected_, appVisible())) live()->start();
    else if (live_) live_->pause();
}

// Callers read appVisible() before changing their flag and pass it in. The signal goes out only
// when the combined answer changed: minimizing a window while the application is already hidden
// sends nothing.
void HomeState::visibilityMaybeChanged(bool before) {
    syncLive();
    if (before != appVisible()) emit appVisibleChanged();
}

void HomeState::setApplicationState(Qt::ApplicationState state) {
    const bool before = appVisible();
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) appStateVisible_ = false;
    else if (state == Qt::ApplicationActive || state == Qt::ApplicationInactive) appStateVisible_ = true;
    visibilityMaybeChanged(before);
}

void HomeState::setWindowVisibility(QWindow::Visibility visibility) {
    const bool before = appVisible();
    windowVisible_ = visibility != QWindow::Minimized && visibility != QWindow::Hidden;
    visibilityMaybeChanged(before);
}

void HomeState::watchWindow(QWindow* window) {
    if (!window) return;
    watches_ << connect(window, &QWindow::visibilityChanged, this, &HomeState::setWindowVisibility);
    // The signal reports later changes only, so the present visibility is applied by hand.
    setWindowVisibility(window->visibility());
}

void HomeState::setHistory(const HistoryOpenResult& result) {
    history_ = result;
    // Opening is over whether it succeeded or failed; history_.failure tells the two apart.
    historyOpening_ = false;
    labs_.reset();  // a back end made while history was still opening had no history service
    emit historyChanged();
}

QString HomeState::historyFailureTitle() const {
    if (history_.failure && !history_.failure->title.isEmpty()) return history_.failure->title;
    return QStringLiteral("History is off");
}

void HomeState::dismissHistoryNote() {
    if (noteDismissed_) return;
    noteDismissed_ = true;
    emit historyChanged();
}

void HomeState::showNote() {
    // Written only when the onboarding was marked as seen, which spares a needless change of the
    // preferences.
    if (in_.prefs && in_.prefs->onboardingSeen()) in_.prefs->setOnboardingSeen(false);
    go(QStringLiteral("overview"));
}

void HomeState::rescan() {
    go(QStringLiteral("overview"));
    // overview() would build a controller on demand, so after dispose() it must not be called.
    if (!disposed_) overview()->refreshStorage();
}

void HomeState::completeOnboarding() {
    (in_.metrics ? *in_.metrics : BetaMetrics::instance()).record(QStringLiteral("onboarding_completed"));
    if (in_.prefs) in_.prefs->setOnboardingSeen(true);
}

void HomeState::copyReport(const QString& text) {
    in_.copyText(text);
    emit messageShown(QStringLiteral("Report copied. Paste it anywhere to keep or share it."), 4000);
}

// Shows the incidents page, then selects the incident that matches the start time and metric,
// loading the list first if needed. The page changes even when nothing can be selected.
QFuture<void> HomeState::openIncident(qint64 startMs, const QString& metric) {
    go(QStringLiteral("incidents"));
    // A future that has already finished, returned when there is no list or history is not open.
    QFutureInterface<void> none;
    none.reportStarted();
    none.reportFinished();
    if (!incidents_ || !historyOpen()) return none.future();
    QPointer<HomeState> self(this);
    auto selectIt = [self, startMs, metric]() -> QFuture<void> {
        // Checked again here because loading may take a while and the home could be gone by then.
        if (!self || !self->incidents_) return QFuture<void>();
        const int index = self->incidents_->indexOf(startMs, metric);
        // An incident that is not in the list ends as a normal finished future, with no selection
        // changed.
        if (index < 0) {
            QFutureInterface<void> done;
            done.reportStarted();
            done.reportFinished();
            return done.future();
        }
        return self->incidents_->select(index);
    };
    if (incidents_->loaded()) return selectIt();
    // The continuation itself returns a future; unwrap() flattens the two, so the caller waits for
    // the selection and not just for the load.
    return incidents_->load().then(this, selectIt).unwrap();
}

QObject* HomeState::feedbackSheet() {
    // A draft closed unsent is kept for the next opening: nothing the user typed is lost by Escape or a
    // click beside the sheet.
    if (auto* kept = qobject_cast<FeedbackSheetController*>(feedback_.data()); kept && !kept->finished()) {
        kept->reopen();
        return kept;
    }
    // Reached when there is no sheet or the last one has finished. Deleting later lets a sheet
    // that is still handling an event return first.
    if (feedback_) feedback_->deleteLater();
    // The one service base address of the build (VORN_UPDATE_BASE_URL); without one, a send ends in the
    // sheet's own failure outcome.
    auto* api = new HttpFeedbackApi(UpdateConfig::fromEnvironment().baseUrl);
    auto* sheet = new FeedbackSheetController(api, &BetaMetrics::instance(), RedactionContext::fromSystem(in_.dataDir),
                                              [this] { return proSupportDetails(); }, this);
    // The sheet needs the API in its constructor, so the API can become its child only afterwards.
    // From then on both are deleted together.
    api->setParent(sheet);
    feedback_ = sheet;
    return sheet;
}

QObject* HomeState::betaStatsObject() {
    if (!betaStats_) {
        auto* api = new HttpMetricsApi(UpdateConfig::fromEnvironment().baseUrl, this);
        betaStats_ = new BetaStatsCardModel(BetaMetrics::instance(), *api, this);
    }
    return betaStats_;
}

void HomeState::scanStorage() {
    if (in_.chooser) xray()->run(*in_.chooser);
}

// Functions supplied in the inputs come first, then the stores on disk. With neither a function
// nor a store folder the text is "Saved Care routines: 0".
QString HomeState::proSupportDetails() const {
    std::optional<SavedInvestigation> first;
    if (in_.firstInvestigation) {
        first = in_.firstInvestigation();
    } else if (!storeDir().isEmpty()) {
        const QList<SavedInvestigation> saved = DetectiveStore(storeDir()).load();
        if (!saved.isEmpty()) first = saved.first();
    }
    const int routineCount = in_.routineCount ? in_.routineCount()
                             : storeDir().isEmpty() ? 0
                                                    : int(RoutineStore(storeDir()).load().routines.size());
    return proSupportDetailsText(first, routineCount);
}

QString HomeState::rulesFile() const {
    // An empty path tells the rules store that there is no folder to keep a file in.
    if (storeDir().isEmpty()) return {};
    return QDir::toNativeSeparators(QDir(storeDir()).filePath(QStringLiteral("expert_rules.json")));
}

void HomeState::dataFolderLost(const QString& sentence) {
    // The first notice stays; a later loss does not replace its sentence.
    if (!in_.dataFolderNotice.isEmpty()) return;
    in_.dataFolderNotice = sentence;
    emit dataFolderNoticeChanged();
    // The banners ask for the notice of the page shown: asked again now.
    emit selectedChanged();
}

QString HomeState::dataFolderNoticeForPage(const QString& id) const {
    // Care scans through cleanup; History lists cleanup's runs; Live details links into history. Settings
    // says it on its history card.
    static const QStringList ids = {QStringLiteral("overview"), QStringLiteral("cleanup"), QStringLiteral("large-files"),
                                    QStringLiteral("gamer"),    QStringLiteral("actions"), QStringLiteral("live")};
    return ids.contains(id) ? in_.dataFolderNotice : QString();
}

QString HomeState::dataFolderNoticeForTool(const QString& tool) const {
    static const QStringList ids = {QStringLiteral("routines"), QStringLiteral("rules"), QStringLiteral("detective")};
    return ids.contains(tool) ? in_.dataFolderNotice : QString();
}

QString HomeState::layoutFor(double width) const {
    switch (shellLayoutFor(width)) {
    case ShellLayout::drawer: return QStringLiteral("drawer");
    case ShellLayout::rail: return QStringLiteral("rail");
    case ShellLayout::sidebar: break;
    }
    return QStringLiteral("sidebar");
}

QString HomeState::bodyKind() const {
    // Having come from Care outranks the page's own kind, in step with backTarget(), which then
    // leads to overview.
    if (fromCare_) return QStringLiteral("care-back");
    switch (bodyKindFor(selected_)) {
    case BodyKind::advancedBack: return QStringLiteral("advanced-back");
    case BodyKind::spaceTabs: return QStringLiteral("space-tabs");
    case BodyKind::careBack: return QStringLiteral("care-back");
    case BodyKind::plain: break;
    }
    return QStringLiteral("plain");
}

// The way back is chosen in order: Care, then the page named in openFromPage(), then the default
// of the selected page.
QString HomeState::backTarget() const {
    if (fromCare_) return QStringLiteral("overview");
    if (!backTo_.isEmpty()) return backTo_;
    return backTargetFor(selected_);
}

namespace {
// The incidents screen's controller as the list that opening an incident drives.
class IncidentsAdapter : public IncidentList {
public:
    explicit IncidentsAdapter(IncidentsController* c) : c_(c) {}
    bool loaded() const override { return c_ && c_->isLoaded(); }
    QFuture<void> load() override { return c_->load(); }
    int indexOf(qint64 startMs, const QString& metric) const override { return c_ ? c_->indexOf(startMs, metric) : -1; }
    QFuture<void> select(int index) override { return c_->selectIndex(index); }

private:
    QPointer<IncidentsController> c_;
};
}  // namespace

WhatChangedController* HomeState::whatChanged() {
    // While history is not open this returns null and keeps nothing, so a call after setHistory()
    // can still build the controller.
    if (!whatChanged_ && history_.controller) whatChanged_ = new WhatChangedController(history_.controller->service(), systemMsClock(), this);
    return whatChanged_;
}

IncidentsController* HomeState::incidentsController() {
    if (!incidentsCtl_ && history_.controller) {
        incidentsCtl_ = new IncidentsController(history_.controller->service(), systemMsClock(), this);
        incidentsAdapter_ = std::make_unique<IncidentsAdapter>(incidentsCtl_);
        // A list that is already set is kept; otherwise openIncident() drives the real controller
        // through this adapter.
        if (!incidents_) incidents_ = incidentsAdapter_.get();
    }
    return incidentsCtl_;
}

DetectiveController* HomeState::detective() {
    if (!detective_ && history_.controller) detective_ = new DetectiveController(history_.controller->service(), systemMsClock(), this);
    return detective_;
}

SlowdownController* HomeState::slowdown() {
    if (!history_.controller) return nullptr;
    // One intelligence engine serves slowdown(), forecast() and appCost(); whichever is asked for
    // first creates it.
    if (!intelligence_) intelligence_ = std::make_shared<HistoryIntelligenceEngine>(history_.controller->service());
    if (!slowdown_) {
        slowdown_ = new SlowdownController(intelligence_, systemMsClock(), this);
        // Connected inside the creating branch, so one report is copied once however often this
        // getter is called.
        connect(slowdown_, &SlowdownController::reportReady, this, &HomeState::copyReport);
    }
    return slowdown_;
}

StorageForecastController* HomeState::forecast() {
    if (!history_.controller) return nullptr;
    if (!intelligence_) intelligence_ = std::make_shared<HistoryIntelligenceEngine>(history_.controller->service());
    if (!forecast_) forecast_ = new StorageForecastController(intelligence_, systemMsClock(), this);
    return forecast_;
}

AppCostController* HomeState::appCost() {
    if (!history_.controller) return nullptr;
    if (!intelligence_) intelligence_ = std::make_shared<HistoryIntelligenceEngine>(history_.controller->service());
    if (!appCost_) appCost_ = new AppCostController(intelligence_, systemMsClock(), this);
    return appCost_;
}

QObject* HomeState::newDashboard(QObject* owner) {
    // Owned by the home: a property of object type does not keep a collectable object alive.
    auto* d = qobject_cast<DashboardModel*>(dashboard_.data());
    if (!d) {
        d = new DashboardModel(live(), in_.engine, in_.chooser, this);
        QQmlEngine::setObjectOwnership(d, QQmlEngine::CppOwnership);
        dashboard_ = d;
    }
    if (owner) d->showOn(owner);
    return d;
}

void HomeState::openIncidentPayload(const QVariant& payload) {
    const QVariantMap m = payload.toMap();
    // A payload without a start time is ignored, and the page does not change.
    if (!m.contains(QStringLiteral("startMs"))) return;
    incidentsController();  // the list that opening drives
    // Numbers from QML arrive as doubles. Millisecond times of around 1.7e12 lie far below 2^53,
    // so the conversion keeps them exact.
    openIncident(qint64(m.value(QStringLiteral("startMs")).toDouble()), m.value(QStringLiteral("metric")).toString());
}

LiveController* HomeState::live() {
    if (!live_) live_ = new LiveController(in_.engine, in_.liveIntervalMs, this);
    return live_;
}

XRayController* HomeState::xray() {
    if (!xray_) xray_ = new XRayController(in_.engine, this);
    return xray_;
}

// Null when the control engine is of another kind. cleanup(), largeFiles(), gamer() and routines()
// then return null, while overview(), apps(), optimize() and newSlowdownDetective() build their
// controller and pass the null on.
std::shared_ptr<JsonControlEngine> HomeState::jsonControl() const {
    return std::dynamic_pointer_cast<JsonControlEngine>(in_.control);
}

ExpertRulesStore* HomeState::rules() {
    // One store for the whole home, so the clean-up, large files and overview pages filter their
    // plans by the same rules.
    if (!rules_) rules_ = new ExpertRulesStore(rulesFile(), {}, this);
    return rules_;
}

// The rules filter, and the safety check: the one given, else the engine's once it has admitted it.
CleanupController::Options HomeState::cleanupOptions() {
    CleanupController::Options o;
    o.rulesFilter = [this](const CleanupPlan& plan) { return rules()->applyTo(plan); };
    if (in_.firewall) {
        o.firewall = in_.firewall;
    } else if (in_.control) {
        // The gate is made and probed once, then shared by the controllers that use these options.
        if (!firewallGate_) {
            firewallGate_ = std::make_shared<FirewallGate>(std::make_shared<FfiProEngine>(in_.control));
            firewallGate_->probe();
        }
        // Asks the gate each time it is called, so a client admitted after the controller was
        // built is still picked up.
        o.firewall = [gate = firewallGate_] { return gate->client(); };
    }
    return o;
}

// Joins a controller to those linked before it, in both directions. With two already linked, a
// third is paired with each of them, which makes twelve connections. Call it once per controller:
// a second call would find the controller in the list and connect it to itself.
void HomeState::linkCleanup(CleanupController* c) {
    if (!c) return;
    for (const QPointer<CleanupController>& other : linkedCleanups_) {
        // The list keeps entries of controllers that have since been destroyed; they read as null.
        if (!other) continue;
        CleanupController* a = other.data();
        connect(c, &CleanupController::placesMoved, a, &CleanupController::placesMovedElsewhere);
        connect(a, &CleanupController::placesMoved, c, &CleanupController::placesMovedElsewhere);
        connect(c, &CleanupController::runsChanged, a, &CleanupController::runsChangedElsewhere);
        connect(a, &CleanupController::runsChanged, c, &CleanupController::runsChangedElsewhere);
        connect(c, &CleanupController::placesPutBack, a, &CleanupController::placesPutBackElsewhere);
        connect(a, &CleanupController::placesPutBack, c, &CleanupController::placesPutBackElsewhere);
    }
    linkedCleanups_.append(c);
    // The storage map measured the files a clean-up changes; it says so until it is made again.
    connect(c, &CleanupController::placesChanged, this, [this](const QStringList& paths) {
        // A storage map that was never opened has no measurements to mark as outdated.
        if (xray_) xray_->placesChanged(paths);
    });
}

CleanupController* HomeState::cleanup() {
    if (!cleanup_ && jsonControl()) {
        cleanup_ = new CleanupController(jsonControl(), cleanupOptions(), this);
        linkCleanup(cleanup_);
    }
    return cleanup_;
}

CleanupController* HomeState::largeFiles() {
    if (!largeFiles_ && jsonControl()) {
        CleanupController::Options o = cleanupOptions();
        // The same kind of controller as cleanup(), narrowed to one category. It has its own
        // state, and linkCleanup() carries moves and runs between the two.
        o.onlyCategories = QSet<QString>{QStringLiteral("large_old_files")};
        largeFiles_ = new CleanupController(jsonControl(), o, this);
        linkCleanup(largeFiles_);
    }
    return largeFiles_;
}

GamerController* HomeState::gamer() {
    if (!gamer_ && jsonControl()) gamer_ = new GamerController(jsonControl(), this);
    return gamer_;
}

OverviewController* HomeState::overview() {
    if (!overview_) {
        overview_ = new OverviewController(jsonControl(), live(), [this](const CleanupPlan& plan) { return rules()->applyTo(plan); },
                                           this);
        // The overview brings its own clean-up controller, which has to join the group too, or its
        // runs would not show on the clean-up pages.
        linkCleanup(overview_->cleanup());
    }
    return overview_;
}

QObject* HomeState::newHealthHistory(QObject* owner) {
    QPointer<HomeState> self(this);
    // Looks up the service at each call instead of holding one, so a card made while history was
    // still opening gets data once it is open. It gives null after dispose().
    auto service = [self]() -> std::shared_ptr<HistoryService> {
        if (!self || self->disposed_ || !self->history_.controller) return nullptr;
        return self->history_.controller->service();
    };
    auto* h = new HealthHistory(service, in_.clockMs, owner ? owner : this);
    QQmlEngine::setObjectOwnership(h, QQmlEngine::CppOwnership);
    // The card's note follows whether Vorn records, as Settings shows it, from whichever history is open.
    h->setRecordingSource([self] {
        return self && !self->disposed_ && self->history_.controller && self->history_.controller->recording();
    });
    auto follow = [self, h] {
        // Runs now and again at every historyChanged, which dismissing the note also emits. The
        // unique connection keeps those repeats from connecting the same controller twice.
        if (self && self->history_.controller)
            connect(self->history_.controller.get(), &HistoryController::changed, h, &HealthHistory::recordingMayHaveChanged,
                    Qt::UniqueConnection);
        h->recordingMayHaveChanged();
    };
    follow();
    // With the card as context, the connection ends when the card is destroyed.
    connect(this, &HomeState::historyChanged, h, follow);
    return h;
}

AppsController* HomeState::apps() {
    if (!apps_) apps_ = new AppsController(jsonControl(), {}, this);
    return apps_;
}

RoutinesController* HomeState::routines() {
    // The disposed check keeps a late request from a page from building a controller that
    // dispose() would no longer reach.
    if (!routines_ && jsonControl() && !disposed_)
        routines_ = new RoutinesController(jsonControl(), RoutineStore(storeDir()), in_.routinesClockUs, this);
    return routines_;
}

QVariantMap HomeState::missionPage(const QString& id) const { return mission::missionPageView(id); }

QObject* HomeState::newMissionController(const QString& id, QObject* owner) {
    QObject* c = mission::newMissionController(id, in_.control, owner ? owner : this);
    // An id may have no controller; the caller then gets null.
    if (c) QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

OptimizeController* HomeState::optimize() {
    if (!optimize_) optimize_ = new OptimizeController(jsonControl(), this);
    return optimize_;
}

QObject* HomeState::newResultSheet(QObject* controller, QObject* emptier) {
    auto* c = qobject_cast<CleanupController*>(controller);
    // A dynamic_cast, because the emptier arrives as a plain QObject and has to be looked up as a
    // TrashEmptier. If either argument is of the wrong kind, no sheet is made.
    auto* e = dynamic_cast<TrashEmptier*>(emptier);
    if (!c || !e) return nullptr;
    auto* sheet = new ResultSheetModel(c, e);
    // The QML engine may collect this sheet once nothing refers to it, unlike the models above
    // that stay with a C++ owner.
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::JavaScriptOwnership);
    return sheet;
}

bool HomeState::controlAvailable() {
    // The FFI engine is asked whether its library really offers control; for another engine, being
    // a JSON control engine is enough.
    if (auto ffi = std::dynamic_pointer_cast<FfiControlEngine>(in_.control)) return ffi->libraryHasControl();
    return jsonControl() != nullptr;
}

FfiProEngine* HomeState::pro() {
    if (!pro_) pro_ = std::make_unique<FfiProEngine>(in_.control);
    return pro_.get();
}

EngineLabsBackend* HomeState::labs() {
    if (!labs_) {
        std::shared_ptr<HistoryService> service = history_.controller ? history_.controller->service() : nullptr;
        labs_ = std::make_unique<EngineLabsBackend>(in_.control, service);
    }
    return labs_.get();
}

BatteryLabController* HomeState::batteryLab() {
    if (!batteryLab_) batteryLab_ = new BatteryLabController(labs(), {}, this);
    return batteryLab_;
}

// The slot is a reference to the caller's own pointer, so each slot gets one controller, built on
// first use and found again on the next call.
PlaceholderLabController* HomeState::placeholderLab(PlaceholderLabController*& slot) {
    if (!slot) slot = new PlaceholderLabController(labs(), this);
    return slot;
}

QObject* HomeState::newSlowdownDetective(QObject* owner) {
    std::shared_ptr<IntelligenceEngine> history;
    // Without open history the engine stays null, which the detective accepts. Every call makes a
    // new controller with its own engine, not the shared intelligence_.
    if (history_.controller) history = std::make_shared<HistoryIntelligenceEngine>(history_.controller->service());
    auto* c = new SlowdownDetectiveController(jsonControl(), history, DetectiveStore(storeDir()), systemMsClock(),
                                              owner ? owner : this);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

QVariantList HomeState::destinations() const {
    QVariantList out;
    for (const ShellDestination& d : shellDestinations())
        out << QVariantMap{{"id", d.id}, {"label", d.label}, {"icon", d.icon}, {"shortcut", d.shortcut}};
    return out;
}

QVariantList HomeState::spaceTabList() const {
    QVariantList out;
    for (const SpaceTab& t : spaceTabs(true)) out << QVariantMap{{"id", t.id}, {"label", t.label}};
    return out;
}

QVariantList HomeState::advancedToolList() const {
    QVariantList out;
    auto row = [](const AdvancedTool& t) {
        // The note is filled only for a tool that is not in this build; the other rows carry an
        // empty one.
        return QVariantMap{{"id", t.id}, {"title", t.title}, {"subtitle", t.subtitle}, {"icon", t.icon},
                           {"notInBuild", t.notInBuild}, {"note", t.notInBuild ? notInBuildNote() : QString()}};
    };
    // The startup apps row is not part of advancedTools() and is put in front of it here.
    out << row(startupAppsRow());
    for (const AdvancedTool& t : advancedTools()) out << row(t);
    return out;
}

}  // namespace vorn
