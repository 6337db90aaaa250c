// The whole state of one clean-up flow: the categories, the scan results and the ticked items, the preview
// with its approval, the move into Vorn's holding folder, and beside it the run history
// with undo and the emptying of one run. Screens rebuild from `changed`; every operation is guarded by the
// phase (the flow) or by historyBusy (the history side), never throws, and ends any failure in one sentence
// in `error` or `historyError`. UI thread only; the engine calls run on the control client's workers.
#pragma once

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "control/cleanup_models.h"
#include "control/control_engine.h"
#include "control/regret_firewall.h"

namespace vorn {

enum class CleanupPhase { idle, scanning, results, previewing, preview, executing, result };
enum class CleanupMode { categories, duplicates };

struct DuplicateGroup {
    QString id;
    qint64 bytesEach = 0;
    QStringList items;  // the ids of its copies
};
struct DuplicatesPlan {
    QString planId;
    QList<DuplicateGroup> groups;
};

class CleanupController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
    Q_PROPERTY(bool showHistory READ showHistory NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categoryRows NOTIFY changed)
    // Why the places of the scan cannot be listed, or empty; apart from `error`, which is the flow's.
    Q_PROPERTY(QString categoriesError READ categoriesError NOTIFY changed)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    Q_PROPERTY(bool hasDuplicatesPlan READ hasDuplicatesPlan NOTIFY changed)
    Q_PROPERTY(bool otherModeHasResults READ otherModeHasResults NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY changed)
    Q_PROPERTY(bool selectionValid READ selectionValid NOTIFY changed)
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY changed)
    Q_PROPERTY(bool approved READ approved NOTIFY changed)
    Q_PROPERTY(bool previewExpired READ previewExpired NOTIFY changed)
    Q_PROPERTY(bool canExecute READ canExecute NOTIFY changed)
    Q_PROPERTY(bool escalationConfirmed READ escalationConfirmed NOTIFY changed)
    Q_PROPERTY(QStringList escalatedAccepted READ escalatedAccepted NOTIFY changed)
    Q_PROPERTY(QVariantMap firewall READ firewallView NOTIFY changed)
    Q_PROPERTY(QVariant secondsToExpiry READ secondsToExpiryValue NOTIFY changed)
    Q_PROPERTY(QVariantMap preview READ previewView NOTIFY changed)
    Q_PROPERTY(QVariantMap execution READ executionView NOTIFY changed)
    // The last move of this controller as its run now stands (moved, put back, emptied); empty before any.
    Q_PROPERTY(QVariantMap lastRun READ lastRunView NOTIFY changed)
    Q_PROPERTY(QVariant runs READ runRows NOTIFY changed)
    Q_PROPERTY(bool historyBusy READ historyBusy NOTIFY changed)
    Q_PROPERTY(QString historyError READ historyError NOTIFY changed)
    Q_PROPERTY(QVariantMap purgePreview READ purgePreviewView NOTIFY changed)
    Q_PROPERTY(bool purgeApproved READ purgeApproved NOTIFY changed)
    Q_PROPERTY(bool purgeExpired READ purgeExpired NOTIFY changed)
    // The measured outcome of the last emptying, until another emptying starts or a later run is made.
    Q_PROPERTY(QVariantMap purgeResult READ purgeResultView NOTIFY changed)

public:
    using RulesFilter = std::function<CleanupPlan(const CleanupPlan&)>;
    using AfterScan = std::function<QFuture<void>()>;
    using Clock = std::function<qint64()>;  // whole Unix seconds
    // Gives the safety-check client to use for one preview, or none to preview without the safety pass.
    using FirewallProvider = std::function<std::shared_ptr<RegretFirewall>()>;

    struct Options {
        RulesFilter rulesFilter;  // none: plans are shown as the engine answers them
        AfterScan onScanSucceeded;
        std::optional<QSet<QString>> onlyCategories;
        Clock clock;  // none: the system clock
        FirewallProvider firewall;  // none: no safety pass
    };

    CleanupController(std::shared_ptr<JsonControlEngine> engine, Options options, QObject* parent = nullptr);

    // The flow.
    Q_INVOKABLE QFuture<void> loadCategories();
    Q_INVOKABLE QFuture<void> scan();
    Q_INVOKABLE void toggle(const QString& id);
    Q_INVOKABLE void setCategory(const QString& categoryId, bool on);
    // Ticks the category's admitted items among those the list shows (the first 300 in that order).
    Q_INVOKABLE void selectShown(const QString& categoryId, bool sizeOrder);
    Q_INVOKABLE void setKeeper(const QString& groupId, const QString& itemId);
    Q_INVOKABLE void setMode(const QString& mode);
    Q_INVOKABLE QFuture<void> requestPreview();
    Q_INVOKABLE void setApproved(bool value);
    Q_INVOKABLE void setEscalationConfirmed(bool value);
    Q_INVOKABLE void backToResults();
    Q_INVOKABLE QFuture<void> execute();
    Q_INVOKABLE void finish();
    // The result view's Undo: puts the run back, then leaves the result and shows History, where the run's
    // restore line (or the undo's failure) is shown.
    Q_INVOKABLE QFuture<void> undoFromResult();
    // The history side.
    Q_INVOKABLE void setShowHistory(bool value);
    Q_INVOKABLE QFuture<void> loadHistory(bool quiet = false);
    Q_INVOKABLE QFuture<void> undo(const QString& runId);
    // Opens a run of the history to list its files and what became of each; a run already open closes.
    Q_INVOKABLE QFuture<void> openRun(const QString& runId);
    Q_INVOKABLE QFuture<void> startPurge(const QString& runId);
    Q_INVOKABLE void setPurgeApproved(bool value);
    Q_INVOKABLE QFuture<void> confirmPurge();
    Q_INVOKABLE void cancelPurge();
    void dispose();

    // What the category list shows for a tab ("all", "safe", "check") and sort order.
    Q_INVOKABLE QVariantMap categoryView(const QString& tab, bool sizeOrder) const;
    // The line of what may be lost, for the confirmation before a move.
    Q_INVOKABLE QString riskLine() const;
    // The restore line of a run undone since the controller was made, or empty.
    Q_INVOKABLE QString restoreLine(const QString& runId) const;

    // Filled by a duplicate search; nothing on this build does.
    void setDuplicatesPlan(std::optional<DuplicatesPlan> plan);

    // Another page moved these places to the holding folder: the items at or below them leave this page's
    // scan (its list, totals, ticks and a preview that holds them), and the page says so.
    void placesMovedElsewhere(const QStringList& paths);
    // Another page made, put back or emptied a run: the run list is read again when this page has shown runs.
    void runsChangedElsewhere();
    // Another page put these places back from the holding folder: the items of this page's scan that a move
    // took out of its list at or below them are listed again, and the page says so.
    void placesPutBackElsewhere(const QStringList& paths);
    // These runs were emptied by an emptier outside this controller (the result sheet's): they offer no undo,
    // the run list is read again quietly and the other pages hear of it.
    QFuture<void> runsEmptiedOutside(const QStringList& runIds);

    CleanupPhase phase() const { return phase_; }
    CleanupMode mode() const { return mode_; }
    QString phaseName() const;
    QString modeName() const { return mode_ == CleanupMode::categories ? QStringLiteral("categories") : QStringLiteral("duplicates"); }
    bool showHistory() const { return showHistory_; }
    QString error() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    QString categoriesError() const { return categoriesError_.value_or(QString()); }
    const QList<CleanupCategory>& categoryList() const { return categories_; }
    QVariantList categoryRows() const;
    const std::optional<CleanupPlan>& plan() const { return plan_; }
    bool hasPlan() const { return plan_.has_value(); }
    bool hasDuplicatesPlan() const { return duplicatesPlan_.has_value(); }
    bool otherModeHasResults() const;
    const QStringList& selected() const { return selected_; }
    const QMap<QString, QString>& keepers() const { return keepers_; }
    int selectedCount() const { return selected_.size(); }
    qint64 selectedBytes() const;
    bool selectionValid() const;
    bool canPreview() const;
    const std::optional<CleanupPreview>& preview() const { return preview_; }
    bool approved() const { return approved_; }
    bool previewExpired() const;
    bool canExecute() const;
    // The verdicts of the last safety pass, in the order the items were ticked.
    const QList<std::pair<QString, FirewallVerdict>>& verdicts() const { return verdicts_; }
    const FirewallVerdict* verdictFor(const QString& itemId) const;
    bool escalationConfirmed() const { return escalationConfirmed_; }
    // The ids of the preview's accepted items whose verdict asks for the user's OK.
    QStringList escalatedAccepted() const;
    std::optional<qint64> secondsToExpiry() const;
    QVariant secondsToExpiryValue() const;
    const std::optional<CleanupExecution>& execution() const { return execution_; }
    const std::optional<QList<CleanupRun>>& runs() const { return runs_; }
    bool historyBusy() const { return historyBusy_; }
    QString historyError() const { return historyError_.value_or(QString()); }
    bool hasHistoryError() const { return historyError_.has_value(); }
    const QMap<QString, RestoreResult>& restores() const { return restores_; }
    const std::optional<PurgePreview>& purgePreviewModel() const { return purgePreview_; }
    std::optional<QString> purgeRunId() const { return purgeRunId_; }
    bool purgeApproved() const { return purgeApproved_; }
    bool purgeExpired() const;
    const std::optional<PurgeResult>& purgeResultModel() const { return purgeResult_; }
    std::optional<QString> purgedRunId() const { return purgedRunId_; }

    QVariantMap previewView() const;
    // The safety card: empty without verdicts; else its subtitle, a tile for each verdict that is not
    // allow, and the escalation line when accepted items need the user's OK.
    QVariantMap firewallView() const;
    QVariantMap executionView() const;
    QVariantMap lastRunView() const;
    QString openRunId() const { return openRunId_; }
    const std::optional<QList<RunItem>>& openRunItems() const { return openRunItems_; }
    QVariant runRows() const;
    QVariantMap purgePreviewView() const;
    QVariantMap purgeResultView() const;

signals:
    void changed();
    // This controller moved these places (the items' paths) to the holding folder.
    void placesMoved(const QStringList& paths);
    // This controller made a run, or put back or emptied (some of) one.
    void runsChanged();
    // This controller put these places (where the items were put back to) back from the holding folder.
    void placesPutBack(const QStringList& paths);
    // Places whose contents a move, undo or emptying of this controller changed (where items left, came back
    // to or were deleted from), for views that measured them.
    void placesChanged(const QStringList& paths);

private:
    qint64 now() const;
    void notify();
    QString msg(const std::exception_ptr& e) const;
    QString categoriesMsg(const std::exception_ptr& e) const;
    void switchTo(CleanupMode m);
    CleanupPhase restingPhase() const;
    bool isTicked(const QString& id) const { return selected_.contains(id); }
    void tick(const QString& id);
    void untick(const QString& id);
    void dropPreview();
    const DuplicateGroup* groupOf(const QString& itemId) const;
    QString planIdOfMode() const;
    bool modeHasPlan() const;
    QList<CleanupItem> shownItems(const QString& categoryId, bool sizeOrder) const;
    QString categoryTitle(const QString& id) const;
    CleanupRisk categoryRisk(const QString& id) const;
    qint64 categorySize(const QString& id) const;
    QFuture<void> reloadRuns(std::function<void()> then);
    // What a run still holds in the holding folder, where this page knows it; its size as History reads it.
    std::optional<qint64> heldBytes(const CleanupRun& r) const;
    QString heldText(const CleanupRun& r) const;
    QFuture<void> loadOpenRun();
    // The plan without the items a move took: what is left to clean from the same scan.
    void dropMovedFromPlan(const QStringList& moved);
    // Keeps items a move took out of the list, so that a put-back can list them again.
    void setAside(const QList<CleanupItem>& items, bool elsewhere);
    // Lists again the items set aside at or below the places put back.
    void returnPutBack(const QStringList& paths);
    void askPreview(const QString& planId, const QStringList& ids, const std::shared_ptr<QPromise<void>>& done);
    void previewFailed(const std::exception_ptr& e, const std::shared_ptr<QPromise<void>>& done);

    std::shared_ptr<JsonControlEngine> engine_;
    Options opt_;
    CleanupPhase phase_ = CleanupPhase::idle;
    CleanupMode mode_ = CleanupMode::categories;
    QList<CleanupCategory> categories_;
    std::optional<QString> error_;
    std::optional<QString> categoriesError_;
    std::optional<CleanupPlan> plan_;
    qsizetype hiddenByRules_ = 0;  // items of the last scan that the rules filter took out
    std::optional<DuplicatesPlan> duplicatesPlan_;
    QStringList selected_;
    QMap<CleanupMode, QStringList> selectionByMode_;
    QMap<QString, QString> keepers_;
    std::optional<CleanupPreview> preview_;
    bool approved_ = false;
    QList<std::pair<QString, FirewallVerdict>> verdicts_;
    QHash<QString, qsizetype> verdictIndex_;  // item id to its place in verdicts_
    bool escalationConfirmed_ = false;
    std::optional<CleanupExecution> execution_;
    QMap<QString, QString> movedPaths_;  // id to path of the items of the last move, for its failed lines
    std::optional<CleanupExecution> lastExecution_;  // kept after finish, for the summary above the flow
    bool showHistory_ = false;
    std::optional<QList<CleanupRun>> runs_;
    bool historyBusy_ = false;
    std::optional<QString> historyError_;
    QMap<QString, RestoreResult> restores_;
    std::optional<QString> purgeRunId_;
    std::optional<PurgePreview> purgePreview_;
    QHash<QString, RunItem> purgeItems_;  // the purge run's entries by id, to name its items by their own places
    QString openRunId_;
    std::optional<QList<RunItem>> openRunItems_;
    std::optional<QString> openRunError_;
    quint64 openRunGeneration_ = 0;  // drops the answer for a run that was closed or replaced meanwhile
    bool purgeApproved_ = false;
    std::optional<PurgeResult> purgeResult_;
    std::optional<QString> purgedRunId_;
    QSet<QString> purgedRuns_;  // runs emptied from this controller
    QHash<QString, qint64> movedBytes_;  // id to size of the items of the last move, for what a run still holds
    qsizetype movedElsewhere_ = 0;  // items of the scan that another page moved since, and not put back
    // The items of the scan that a move took out of the list, with the scan they belong to; a new scan drops them.
    std::optional<CleanupPlan> setAside_;
    QSet<QString> setAsideElsewhere_;  // those another page moved, by id
    QSet<QString> putBack_;  // items of the scan listed again after a put-back and not moved since, by id
    bool disposed_ = false;
};

}  // namespace vorn
