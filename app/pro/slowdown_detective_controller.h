// The screen model of the Slowdown Detective: gathers the cause investigations and incidents of a window from
// local history, runs the analysis, records every run in the saved investigations and drives one suggested
// fix through preview, approval, measured execution and undo. A run is refused while one reads; the fix
// operations are refused while one works. UI thread only; the engines' requests complete on it.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "control/action_models.h"
#include "control/control_engine.h"
#include "history/history_call.h"
#include "history/explorer_controllers.h"
#include "intelligence/intelligence_engine.h"
#include "pro/detective_store.h"
#include "pro/slowdown_analysis.h"

namespace vorn {

enum class DetectivePhase { idle, reading, done };

class SlowdownDetectiveController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int window READ windowIndex NOTIFY changed)
    Q_PROPERTY(QStringList windowLabels READ windowLabels CONSTANT)
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(bool reading READ reading NOTIFY changed)
    Q_PROPERTY(QString runLabel READ runLabel NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(QVariantMap report READ reportVariant NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool working READ working NOTIFY changed)
    Q_PROPERTY(QVariantList suggestions READ suggestionsVariant NOTIFY changed)
    Q_PROPERTY(QVariantMap preview READ previewVariant NOTIFY changed)
    Q_PROPERTY(QVariantMap result READ resultVariant NOTIFY changed)
    Q_PROPERTY(QStringList savedLines READ savedLines NOTIFY changed)

public:
    // The windows offered, in order: 1 h, 24 h (the default), 7 d.
    static const QList<DetectiveWindow>& windows();

    // `history` may be null (local history not open). Loads the saved investigations.
    SlowdownDetectiveController(std::shared_ptr<JsonControlEngine> control, std::shared_ptr<IntelligenceEngine> history,
                                DetectiveStore store, MsClock clock = systemMsClock(), QObject* parent = nullptr);

    void setWindow(DetectiveWindow w);
    Q_INVOKABLE void chooseWindow(int index);
    QFuture<void> investigate();
    Q_INVOKABLE void start() { investigate(); }

    QFuture<void> prepare(const Recommendation& suggestion);
    Q_INVOKABLE void review(int index);
    Q_INVOKABLE void cancelPreview();
    QFuture<void> approveAndRun();
    Q_INVOKABLE void approve() { approveAndRun(); }
    QFuture<void> undo();
    Q_INVOKABLE void undoAction() { undo(); }
    bool previewExpired() const;

    DetectiveWindow window() const { return window_; }
    int windowIndex() const;
    QStringList windowLabels() const;
    DetectivePhase phase() const { return phase_; }
    QString phaseName() const;
    bool reading() const { return phase_ == DetectivePhase::reading; }
    QString runLabel() const;
    const std::optional<SlowdownReport>& lastReport() const { return lastReport_; }
    bool hasReport() const { return lastReport_.has_value(); }
    const QList<Recommendation>& suggestions() const { return suggestions_; }
    const QList<SavedInvestigation>& saved() const { return saved_; }
    const std::optional<SavedInvestigation>& current() const { return current_; }
    const std::optional<Recommendation>& reviewing() const { return reviewing_; }
    const std::optional<ActionRecord>& previewed() const { return previewed_; }
    const std::optional<ActionRecord>& executed() const { return executed_; }
    QString error() const { return error_.value_or(QString()); }
    QString notice() const { return notice_.value_or(QString()); }
    bool working() const { return working_; }

    QVariantMap reportVariant() const;
    QVariantList suggestionsVariant() const;
    QVariantMap previewVariant() const;
    QVariantMap resultVariant() const;
    // The first ten saved investigations as their lines.
    QStringList savedLines() const;

signals:
    void changed();

private:
    void gather(std::shared_ptr<DetectiveInputs> in, int step, std::function<void()> done);
    void finishRun(DetectiveInputs in);
    void persist();
    void dropPreview();
    // How a fix operation ends: optionally without its preview, then not working, notified and `done`
    // finished; a failure first takes the control error's sentence.
    using FixEnding = std::pair<std::function<void()>, std::function<void(std::exception_ptr)>>;
    FixEnding fixEnding(Completion done, bool dropReview);

    std::shared_ptr<JsonControlEngine> control_;
    std::shared_ptr<IntelligenceEngine> history_;
    DetectiveStore store_;
    MsClock clock_;
    DetectiveWindow window_ = DetectiveWindow::day;
    DetectivePhase phase_ = DetectivePhase::idle;
    std::optional<SlowdownReport> lastReport_;
    QList<Recommendation> suggestions_;
    QList<SavedInvestigation> saved_;
    std::optional<QString> error_, notice_;
    bool working_ = false;
    std::optional<Recommendation> reviewing_;
    std::optional<ActionRecord> previewed_, executed_;
    std::optional<SavedInvestigation> current_;
};

// A measured value for people: "not measured" when absent, a 1000-based size for "bytes", else the short
// number followed by the unit.
QString detectiveValueText(const std::optional<double>& value, const std::optional<QString>& unit);
// "2025-03-05 09:07" in local time.
QString detectiveWhenText(qint64 ms);
// "<when> (<window>): <lead>, confidence <confidence>.<tried>"
QString savedInvestigationLine(const SavedInvestigation& s);

}  // namespace vorn
