// The game boost page's state: the machine's power settings, the user's five choices, the preview with its
// approval tick, the apply, the one-button undo and a temperature reading on request. Every failure ends in
// one sentence in `error` (or `thermalError`); nothing throws toward the page. UI thread only; one preview
// or apply at a time by the phase, an undo or status read by `busy`, a temperature read by `thermalBusy`.
#pragma once

#include <QFuture>
#include <QObject>
#include <QVariant>

#include <memory>
#include <optional>

#include "control/control_engine.h"
#include "control/gamer_models.h"
#include "engine/engine_errors.h"

namespace vorn {

enum class GamerPhase { idle, loaded, previewing, preview, applying, done };

class GamerController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY changed)
    Q_PROPERTY(QVariantMap status READ statusView NOTIFY changed)
    Q_PROPERTY(QVariantMap preview READ previewView NOTIFY changed)
    Q_PROPERTY(QVariantMap result READ resultView NOTIFY changed)
    Q_PROPERTY(bool reverted READ hasRevertResult NOTIFY changed)
    Q_PROPERTY(QString revertNote READ revertNote NOTIFY changed)
    Q_PROPERTY(QVariantMap thermal READ thermalView NOTIFY changed)
    Q_PROPERTY(bool thermalBusy READ thermalBusy NOTIFY changed)
    Q_PROPERTY(QString thermalError READ thermalError NOTIFY changed)
    Q_PROPERTY(QString plan READ plan NOTIFY changed)
    Q_PROPERTY(QString gameMode READ gameMode NOTIFY changed)
    Q_PROPERTY(QString cooling READ cooling NOTIFY changed)
    Q_PROPERTY(QString cpuBoost READ cpuBoost NOTIFY changed)
    Q_PROPERTY(QString cpuMax READ cpuMax NOTIFY changed)
    Q_PROPERTY(bool approved READ approved NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The engine's own text behind `error` (a tool's failure), or empty.
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY changed)
    // Whether reading the settings again could succeed: not while the Windows power tool is absent.
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(bool nothingPicked READ nothingPicked NOTIFY changed)
    Q_PROPERTY(bool canPreview READ canPreview NOTIFY changed)
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
    Q_PROPERTY(bool canRevert READ canRevert NOTIFY changed)
    // What Game boost can do on this PC, from the status answer: "changes", "cannot" or "unknown".
    Q_PROPERTY(QString powerReach READ powerReach NOTIFY changed)

public:
    explicit GamerController(std::shared_ptr<JsonControlEngine> engine, QObject* parent = nullptr);

    Q_INVOKABLE QFuture<void> load();
    Q_INVOKABLE QFuture<void> requestPreview();
    Q_INVOKABLE QFuture<void> apply();
    Q_INVOKABLE QFuture<void> revert();
    Q_INVOKABLE QFuture<void> refreshThermal();
    Q_INVOKABLE void setPlan(const QString& word);
    Q_INVOKABLE void setGameMode(const QString& word);
    Q_INVOKABLE void setCooling(const QString& word);
    Q_INVOKABLE void setCpuBoost(const QString& word);
    Q_INVOKABLE void setCpuMax(const QString& word);
    Q_INVOKABLE void setApproved(bool value);
    void dispose();

    // The sentence of a refusal, by its code.
    static QString sentence(const ControlException& e);
    // sentence(e), keeping the engine's message as the error's detail when the sentence is not that message.
    QString refusalSentence(const ControlException& e);
    // The Game Mode word: "On", "Off", "Windows default", "not known" (empty), else "Not known".
    Q_INVOKABLE static QString gameModeWord(const QString& state);
    // A preview value worded by what it changes.
    Q_INVOKABLE static QString changeValue(const QString& what, const QString& value);

    GamerPhase phase() const { return phase_; }
    QString phaseName() const;
    bool hasStatus() const { return status_.has_value(); }
    const std::optional<GamerStatus>& status() const { return status_; }
    const std::optional<GamerPreview>& previewModel() const { return preview_; }
    const std::optional<GamerResult>& resultModel() const { return result_; }
    const std::optional<GamerResult>& revertResult() const { return revertResult_; }
    bool hasRevertResult() const { return revertResult_.has_value(); }
    QString revertNote() const { return revertResult_ ? revertResult_->note : QString(); }
    const std::optional<GamerThermal>& thermalModel() const { return thermal_; }
    bool thermalBusy() const { return thermalBusy_; }
    QString thermalError() const { return thermalError_.value_or(QString()); }
    QString plan() const { return plan_; }
    QString gameMode() const { return gameMode_; }
    QString cooling() const { return cooling_; }
    QString cpuBoost() const { return cpuBoost_; }
    QString cpuMax() const { return cpuMax_; }
    bool approved() const { return approved_; }
    bool busy() const { return busy_; }
    QString error() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    QString errorDetail() const { return errorDetail_; }
    bool canRetry() const { return !toolMissing_; }
    bool applied() const { return applied_; }
    bool locked() const { return phase_ == GamerPhase::previewing || phase_ == GamerPhase::applying || busy_; }
    bool nothingPicked() const;
    bool canPreview() const;
    bool canApply() const;
    bool canRevert() const;
    QString powerReach() const;

    QVariantMap statusView() const;
    QVariantMap previewView() const;
    QVariantMap resultView() const;
    QVariantMap thermalView() const;

signals:
    void changed();

private:
    void notify();
    void choose(QString& field, const QString& word);
    void rereadStatus(std::function<void()> then);

    std::shared_ptr<JsonControlEngine> engine_;
    GamerPhase phase_ = GamerPhase::idle;
    std::optional<GamerStatus> status_;
    std::optional<GamerPreview> preview_;
    std::optional<GamerResult> result_, revertResult_;
    QString plan_ = QStringLiteral("keep"), gameMode_ = QStringLiteral("keep"), cooling_ = QStringLiteral("keep"),
            cpuBoost_ = QStringLiteral("keep"), cpuMax_ = QStringLiteral("keep");
    std::optional<GamerThermal> thermal_;
    bool thermalBusy_ = false;
    std::optional<QString> thermalError_;
    bool approved_ = false, busy_ = false, applied_ = false, reverted_ = false, disposed_ = false;
    std::optional<QString> error_;
    QString errorDetail_;
    bool toolMissing_ = false;
};

}  // namespace vorn
