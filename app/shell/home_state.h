// The state of the home: the page on screen, the last Space page, whether the app is visible, the history
// note, and the long-lived controllers that the pages share, each made on first use and disposed with the
// home. Every navigation goes through go(). UI thread only.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

#include "control/cleanup_controller.h"
#include "control/control_engine.h"
#include "control/gamer_controller.h"
#include "engine/ffi_engine.h"
#include "history/explorer_controllers.h"
#include "history/history_controller.h"
#include "intelligence/intelligence_controllers.h"
#include "history/open_history.h"
#include "labs/battery_lab.h"
#include "labs/labs_backend.h"
#include "labs/placeholder_labs.h"
#include "live/live_controller.h"
#include "pro/engine_firewall.h"
#include "pro/expert_rules.h"
#include "pro/detective_store.h"
#include "pro/pro_engine.h"
#include "pro/routines_controller.h"
#include "simple/overview_controller.h"
#include "simple/simple_controllers.h"
#include "shell/navigation.h"
#include "startup/app_prefs.h"
#include "design/folder_chooser.h"
#include "startup/screenshot_mode.h"
#include "xray/xray_controller.h"

namespace vorn {

class BetaMetrics;

// What opening an incident needs of the incidents list: whether it was read, reading it, the first entry
// with a start time and metric, and selecting an entry. The incidents screen's controller provides it.
class IncidentList {
public:
    virtual ~IncidentList() = default;
    virtual bool loaded() const = 0;
    virtual QFuture<void> load() = 0;
    virtual int indexOf(qint64 startMs, const QString& metric) const = 0;  // -1 when none
    virtual QFuture<void> select(int index) = 0;
};

// "Last Slowdown Detective result: <lead> (confidence <c>)" when there is an investigation (its lead cause,
// or "no clear cause"), then "Saved Care routines: <n>", joined by line breaks.
QString proSupportDetailsText(const std::optional<SavedInvestigation>& first, int routines);

struct HomeInputs {
    std::shared_ptr<DiagnosticsEngine> engine;
    std::shared_ptr<ControlEngine> control;
    AppPrefs* prefs = nullptr;
    FolderChooser* chooser = nullptr;
    ScreenshotDriver* driver = nullptr;  // screenshot mode only
    QString dataDir;
    // Why the data folder is not used (a link, or not a folder Vorn can open); empty while it is held. While
    // set, nothing of the home is kept there.
    QString dataFolderNotice;
    // Puts plain text on the clipboard; by default the system clipboard.
    std::function<void(const QString&)> copyText;
    // The newest saved slowdown investigation (by default read from the data folder's store) and the number
    // of saved care routines (by default read afresh from the routines file of the data folder).
    std::function<std::optional<SavedInvestigation>()> firstInvestigation;
    std::function<int()> routineCount;
    // The wall clock of care routines in microseconds since 1970; by default the system's.
    std::function<qint64()> routinesClockUs;
    // The safety-check provider of the Clean up and Large files pages; by default the engine's check once
    // the engine has shown that it runs it (this build's engine refuses it, so previews run without it).
    CleanupController::FirewallProvider firewall;
    int liveIntervalMs = LiveController::kIntervalMs;
    // The usage counters; by default the app's one set.
    BetaMetrics* metrics = nullptr;
    // The clock of the care overview's history lines (Unix milliseconds); by default the system's.
    std::function<qint64()> clockMs;
};

class HomeState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(QString title READ title NOTIFY selectedChanged)
    Q_PROPERTY(QString highlighted READ highlighted NOTIFY selectedChanged)
    Q_PROPERTY(QString bodyKind READ bodyKind NOTIFY selectedChanged)
    Q_PROPERTY(QString backTarget READ backTarget NOTIFY selectedChanged)
    Q_PROPERTY(QString lastSpacePage READ lastSpacePage NOTIFY selectedChanged)
    Q_PROPERTY(bool appVisible READ appVisible NOTIFY appVisibleChanged)
    Q_PROPERTY(QString historyNote READ historyNote NOTIFY historyChanged)
    Q_PROPERTY(bool historyOpening READ historyOpening NOTIFY historyChanged)
    Q_PROPERTY(bool historyOpen READ historyOpen NOTIFY historyChanged)
    Q_PROPERTY(QObject* history READ historyObject NOTIFY historyChanged)
    Q_PROPERTY(QString historyFailureTitle READ historyFailureTitle NOTIFY historyChanged)
    Q_PROPERTY(QString historyFailureExplanation READ historyFailureExplanation NOTIFY historyChanged)
    Q_PROPERTY(QString historyFailureAdvice READ historyFailureAdvice NOTIFY historyChanged)
    Q_PROPERTY(QString historyFailureDetails READ historyFailureDetails NOTIFY historyChanged)
    Q_PROPERTY(QString historyFailureFolder READ historyFailureFolder NOTIFY historyChanged)
    Q_PROPERTY(QObject* live READ liveObject CONSTANT)
    Q_PROPERTY(QObject* whatChanged READ whatChangedObject NOTIFY historyChanged)
    Q_PROPERTY(QObject* incidents READ incidentsObject NOTIFY historyChanged)
    Q_PROPERTY(QObject* detective READ detectiveObject NOTIFY historyChanged)
    Q_PROPERTY(QObject* slowdown READ slowdownObject NOTIFY historyChanged)
    Q_PROPERTY(QObject* forecast READ forecastObject NOTIFY historyChanged)
    Q_PROPERTY(QObject* appCost READ appCostObject NOTIFY historyChanged)
    Q_PROPERTY(QObject* xray READ xrayObject CONSTANT)
    Q_PROPERTY(QObject* batteryLab READ batteryLabObject CONSTANT)
    Q_PROPERTY(QObject* thermalLab READ thermalLabObject CONSTANT)
    Q_PROPERTY(QObject* xrayLab READ xrayLabObject CONSTANT)
    Q_PROPERTY(QObject* growthLab READ growthLabObject CONSTANT)
    Q_PROPERTY(QObject* experimentsLab READ experimentsLabObject CONSTANT)
    Q_PROPERTY(QObject* cleanup READ cleanupObject CONSTANT)
    Q_PROPERTY(QObject* largeFiles READ largeFilesObject CONSTANT)
    Q_PROPERTY(QObject* gamer READ gamerObject CONSTANT)
    Q_PROPERTY(QObject* overview READ overviewObject CONSTANT)
    Q_PROPERTY(QObject* apps READ appsObject CONSTANT)
    Q_PROPERTY(QObject* optimize READ optimizeObject CONSTANT)
    Q_PROPERTY(QObject* routines READ routinesObject CONSTANT)
    Q_PROPERTY(bool controlAvailable READ controlAvailable CONSTANT)
    Q_PROPERTY(QObject* prefs READ prefsObject CONSTANT)
    Q_PROPERTY(QObject* betaStats READ betaStatsObject CONSTANT)
    Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)
    Q_PROPERTY(QVariantList spaceTabs READ spaceTabList CONSTANT)
    Q_PROPERTY(QVariantList advancedTools READ advancedToolList CONSTANT)
    Q_PROPERTY(QStringList pageIds READ pageIdList CONSTANT)
    Q_PROPERTY(QString dataDir READ dataDir CONSTANT)
    Q_PROPERTY(QString dataFolderNotice READ dataFolderNotice NOTIFY dataFolderNoticeChanged)
    Q_PROPERTY(QString cleanupTitle READ cleanupTitle CONSTANT)
    Q_PROPERTY(QString cleanupSubtitle READ cleanupSubtitle CONSTANT)
    Q_PROPERTY(QObject* rules READ rulesObject CONSTANT)

public:
    explicit HomeState(HomeInputs inputs, QObject* parent = nullptr);
    ~HomeState() override;

    // Switches pages: "space" becomes the last Space page, a Space tab id or "gamer" is remembered as the last
    // Space page, then the id is selected and live sampling follows. The id is not looked up here.
    Q_INVOKABLE void go(const QString& id);
    // Opens a page from Care: the sidebar stays on Care and the bar above the page goes back to it.
    Q_INVOKABLE void openFromCare(const QString& id);
    // Opens a tool from another tool's page (`from`): its way back leads to that page.
    Q_INVOKABLE void openFromPage(const QString& id, const QString& from);
    // Clean up on its History tab, where the runs Vorn made are listed.
    Q_INVOKABLE void openCleanupHistory();
    // Starts or pauses the live readings by the page on screen and the app's visibility.
    void syncLive();

    // Visibility: the application's state (hidden and suspended clear it; active and inactive set it) and
    // the main window's (minimised or hidden clear it). The app counts as visible only when both say so.
    void setApplicationState(Qt::ApplicationState state);
    void setWindowVisibility(QWindow::Visibility visibility);
    void watchWindow(QWindow* window);

    // Local history once opening it has ended (it opens in the background): the controller, the failure or
    // the note of a set-aside file.
    void setHistory(const HistoryOpenResult& result);
    void setIncidents(IncidentList* incidents) { incidents_ = incidents; }

    Q_INVOKABLE void dismissHistoryNote();
    // Brings the first-run note back (writing the preferences only when it was dismissed) and shows Care.
    Q_INVOKABLE void showNote();
    // Shows Care and asks it to read storage again.
    Q_INVOKABLE void rescan();
    // The first-run note's "Got it": counts "onboarding_completed", then marks the note seen.
    Q_INVOKABLE void completeOnboarding();
    // Copies a report as plain text and confirms it for 4 seconds.
    Q_INVOKABLE void copyReport(const QString& text);
    // Shows the incidents page with the first incident of that start time and metric selected.
    QFuture<void> openIncident(qint64 startMs, const QString& metric);
    Q_INVOKABLE void openIncidentAt(qint64 startMs, const QString& metric) { openIncident(startMs, metric); }
    // Maps a folder the folder chooser gives, on the storage page.
    Q_INVOKABLE void scanStorage();
    Q_INVOKABLE void openPro() { emit proRequested(); }
    Q_INVOKABLE void openRoutines(const QString& previewId = {}) { emit routinesRequested(previewId); }
    Q_INVOKABLE void openFeedback() { emit feedbackRequested(); }
    // A new Slowdown Detective controller for one opening of its page, owned by `owner` (the page): over the
    // control client, local history when it is open, and the saved investigations of the data folder.
    Q_INVOKABLE QObject* newSlowdownDetective(QObject* owner);
    // The state of the feedback sheet for this opening, with the support details of this home: the draft
    // of an earlier opening while it was not sent, else a new one (the one before it dropped).
    Q_INVOKABLE QObject* feedbackSheet();
    // The state of the usage-counters card of Settings, over the app's one set of counters; its sender
    // lives as long as the home so that an answer arriving after the card has gone still counts.
    QObject* betaStatsObject();
    Q_INVOKABLE QString proSupportDetails() const;
    // The cleanup rules file: the data folder and "expert_rules.json"; empty without a data folder.
    Q_INVOKABLE QString rulesFile() const;
    // The one cleanup rules store over that file, made on first use; every cleanup controller filters its
    // plans through it.
    ExpertRulesStore* rules();
    QObject* rulesObject() { return rules(); }
    // The frame's layout for a width: "drawer", "rail" or "sidebar".
    Q_INVOKABLE QString layoutFor(double width) const;
    // The data folder's notice for a page of the home or a tool of the hub that keeps state there, or reads
    // history; empty while the folder is held. History pages and Settings say it on their history card instead.
    Q_INVOKABLE QString dataFolderNoticeForPage(const QString& id) const;
    Q_INVOKABLE QString dataFolderNoticeForTool(const QString& tool) const;
    Q_INVOKABLE QString titleFor(const QString& id) const { return pageTitleFor(id); }
    Q_INVOKABLE bool isHistoryPage(const QString& id) const { return vorn::isHistoryPage(id); }
    Q_INVOKABLE bool isGatedHistoryPage(const QString& id) const { return vorn::isGatedHistoryPage(id); }
    Q_INVOKABLE bool isKnownPage(const QString& id) const { return pageIds().contains(id); }

    QString selected() const { return selected_; }
    QString title() const { return pageTitleFor(selected_); }
    QString highlighted() const { return fromCare_ ? QStringLiteral("overview") : sidebarIdFor(selected_); }
    QString bodyKind() const;
    // Where the page's Back link leads (Care for a page opened from Care); empty without one.
    QString backTarget() const;
    QString lastSpacePage() const { return lastSpace_; }
    bool appVisible() const { return appStateVisible_ && windowVisible_; }
    QString historyNote() const { return noteDismissed_ ? QString() : history_.notice.value_or(QString()); }
    bool historyOpening() const { return historyOpening_; }
    bool historyOpen() const { return history_.controller != nullptr; }
    HistoryController* historyController() const { return history_.controller.get(); }
    QObject* historyObject() const { return history_.controller.get(); }
    QString historyFailureTitle() const;
    QString historyFailureExplanation() const { return failure().explanation; }
    QString historyFailureAdvice() const { return failure().advice; }
    QString historyFailureDetails() const { return failure().details; }
    QString historyFailureFolder() const { return failure().folder; }
    QString dataDir() const { return in_.dataDir; }
    QString dataFolderNotice() const { return in_.dataFolderNotice; }
    // The data folder held since the start was moved or replaced: the pages that keep state there say so
    // from now on, as they say a folder refused at the start.
    void dataFolderLost(const QString& sentence);
    QString cleanupTitle() const { return cleanupPageTitle(); }
    QString cleanupSubtitle() const { return cleanupPageSubtitle(); }

    // The history explorers and analysis controllers: made once, the first time they are asked for while
    // local history is open, over its service; none while it is not.
    WhatChangedController* whatChanged();
    IncidentsController* incidentsController();
    DetectiveController* detective();
    SlowdownController* slowdown();
    StorageForecastController* forecast();
    AppCostController* appCost();
    QObject* whatChangedObject() { return whatChanged(); }
    QObject* incidentsObject() { return incidentsController(); }
    QObject* detectiveObject() { return detective(); }
    QObject* slowdownObject() { return slowdown(); }
    QObject* forecastObject() { return forecast(); }
    QObject* appCostObject() { return appCost(); }
    // The live dashboard's state, one for the app's life: its last scan, with its identical files, and the
    // choice to find them stay while other pages are shown. `owner` is the page that shows it.
    Q_INVOKABLE QObject* newDashboard(QObject* owner = nullptr);
    // Opens the incidents page on the incident with that start time and metric (a marker or finding's payload).
    Q_INVOKABLE void openIncidentPayload(const QVariant& payload);

    // The shared controllers, made on first use.
    LiveController* live();
    XRayController* xray();
    FfiProEngine* pro();
    EngineLabsBackend* labs();
    // The labs controllers over the labs back end, each made at its first use and kept with the home.
    BatteryLabController* batteryLab();
    PlaceholderLabController* thermalLab() { return placeholderLab(thermalLab_); }
    PlaceholderLabController* xrayLab() { return placeholderLab(xrayLab_); }
    PlaceholderLabController* growthLab() { return placeholderLab(growthLab_); }
    PlaceholderLabController* experimentsLab() { return placeholderLab(experimentsLab_); }
    QObject* batteryLabObject() { return batteryLab(); }
    QObject* thermalLabObject() { return thermalLab(); }
    QObject* xrayLabObject() { return xrayLab(); }
    QObject* growthLabObject() { return growthLab(); }
    QObject* experimentsLabObject() { return experimentsLab(); }
    QObject* liveObject() { return live(); }
    QObject* xrayObject() { return xray(); }
    // The clean-up page's controller (all categories), the large files page's ("large_old_files" alone)
    // and the game boost page's; none without a control client.
    CleanupController* cleanup();
    CleanupController* largeFiles();
    GamerController* gamer();
    QObject* cleanupObject() { return cleanup(); }
    QObject* largeFilesObject() { return largeFiles(); }
    QObject* gamerObject() { return gamer(); }
    // The care overview's controller, made on first use over the live readings and the control client.
    OverviewController* overview();
    QObject* overviewObject() { return overview(); }
    // The history side of the care overview's health card for one showing, owned by `owner` (the card), so
    // that a reply landing after the card has gone is dropped. It reads local history once it is open.
    Q_INVOKABLE QObject* newHealthHistory(QObject* owner);
    // The apps and performance pages' controllers.
    AppsController* apps();
    OptimizeController* optimize();
    // The one care routines controller, over the control client and the routines file; none without a
    // control client.
    RoutinesController* routines();
    QObject* routinesObject() { return routines(); }
    // A mission page's title, subtitle and feature, and its controller for one showing, owned by `owner`.
    Q_INVOKABLE QVariantMap missionPage(const QString& id) const;
    Q_INVOKABLE QObject* newMissionController(const QString& id, QObject* owner);
    QObject* appsObject() { return apps(); }
    QObject* optimizeObject() { return optimize(); }
    // The state of one showing of the cleanup result sheet over a cleanup controller and a trash emptier
    // (owned by the caller's QML engine); none when either is missing.
    Q_INVOKABLE QObject* newResultSheet(QObject* controller, QObject* emptier);
    // Whether the engine library offers control (asked once of the client).
    bool controlAvailable();
    QObject* prefsObject() const { return in_.prefs; }
    bool liveMade() const { return live_ != nullptr; }

    QVariantList destinations() const;
    QVariantList spaceTabList() const;
    QVariantList advancedToolList() const;
    QStringList pageIdList() const { return pageIds(); }

    // Stops following the driver and the app's visibility and disposes the controllers, the live readings
    // last. Runs once; the destructor runs it too.
    void dispose();

signals:
    void selectedChanged();
    void dataFolderNoticeChanged();
    void appVisibleChanged();
    void historyChanged();
    void messageShown(const QString& text, int durationMs);
    void proRequested();
    void routinesRequested(const QString& previewId);
    // The screenshot session's pushed screens: "hub", a tool id of the hub, or empty for none.
    void toolRequested(const QString& tool);
    void feedbackRequested();

private:
    // The folder the home's stores keep their files in: none while the data folder is not held.
    QString storeDir() const { return in_.dataFolderNotice.isEmpty() ? in_.dataDir : QString(); }
    HistoryOpenFailure failure() const { return history_.failure.value_or(HistoryOpenFailure{}); }
    void visibilityMaybeChanged(bool before);

    HomeInputs in_;
    QString selected_ = QStringLiteral("overview");
    QString lastSpace_ = QStringLiteral("cleanup");
    bool fromCare_ = false;  // the selected page was opened from Care
    QString backTo_;         // the tool page the selected page was opened from
    bool appStateVisible_ = true;
    bool windowVisible_ = true;
    bool noteDismissed_ = false;
    bool historyOpening_ = true;
    bool disposed_ = false;
    HistoryOpenResult history_;
    IncidentList* incidents_ = nullptr;
    std::unique_ptr<IncidentList> incidentsAdapter_;
    WhatChangedController* whatChanged_ = nullptr;
    IncidentsController* incidentsCtl_ = nullptr;
    DetectiveController* detective_ = nullptr;
    std::shared_ptr<IntelligenceEngine> intelligence_;
    SlowdownController* slowdown_ = nullptr;
    StorageForecastController* forecast_ = nullptr;
    AppCostController* appCost_ = nullptr;
    LiveController* live_ = nullptr;
    QPointer<QObject> dashboard_;
    XRayController* xray_ = nullptr;
    CleanupController* cleanup_ = nullptr;
    CleanupController* largeFiles_ = nullptr;
    GamerController* gamer_ = nullptr;
    OverviewController* overview_ = nullptr;
    AppsController* apps_ = nullptr;
    OptimizeController* optimize_ = nullptr;
    RoutinesController* routines_ = nullptr;
    std::shared_ptr<JsonControlEngine> jsonControl() const;
    std::unique_ptr<FfiProEngine> pro_;
    ExpertRulesStore* rules_ = nullptr;
    std::shared_ptr<FirewallGate> firewallGate_;
    CleanupController::Options cleanupOptions();
    // Joins a cleanup controller to the others: a move, undo or emptying on one page reaches every page that
    // lists the same files or runs.
    void linkCleanup(CleanupController* c);
    QList<QPointer<CleanupController>> linkedCleanups_;
    std::unique_ptr<EngineLabsBackend> labs_;
    PlaceholderLabController* placeholderLab(PlaceholderLabController*& slot);
    BatteryLabController* batteryLab_ = nullptr;
    PlaceholderLabController* thermalLab_ = nullptr;
    PlaceholderLabController* xrayLab_ = nullptr;
    PlaceholderLabController* growthLab_ = nullptr;
    PlaceholderLabController* experimentsLab_ = nullptr;
    QList<QMetaObject::Connection> watches_;
    QPointer<QObject> feedback_;
    QObject* betaStats_ = nullptr;
};

}  // namespace vorn
