// The care routines' state: the saved routines and the one routine being previewed, reviewed, run or shown
// finished, with its steps. Starting a routine changes nothing: it asks for recommendations, keeps the
// reversible class-"B" changes of the routine's checks and previews each; only the ticked ones are approved
// and executed, each is measured, and each can be undone. Every failure ends as one sentence (`error`, a
// step's preview or run error); nothing throws toward the page. UI thread only; `busy` keeps one sequence at
// a time, and after dispose() it never notifies.
#pragma once

#include <QFuture>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "control/action_models.h"
#include "control/control_engine.h"
#include "pro/routine_store.h"

namespace vorn {

// "<name>: <before> → <after>" of a measured row, sizes with their change.
QString measuredRowLine(const MeasuredRow& row);

enum class RoutinePhase { idle, previewing, review, running, finished };

// One offered change while a routine is previewed or run.
struct RoutineStep {
    Recommendation recommendation;
    std::optional<ActionRecord> preview;
    std::optional<QString> previewError;
    bool selected = false;
    std::optional<ActionRecord> executed;
    std::optional<BeforeAfter> beforeAfter;
    bool undone = false;
    std::optional<QString> runError;
};

class RoutinesController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList routines READ routinesView NOTIFY changed)
    Q_PROPERTY(QVariantList steps READ stepsView NOTIFY changed)
    Q_PROPERTY(QVariantList checkCatalogue READ checkCatalogue CONSTANT)
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString activeTitle READ activeTitle NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool anySelected READ anySelected NOTIFY changed)
    Q_PROPERTY(bool anyUndoable READ anyUndoable NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The engine's own words behind `error`, for Details; empty when there are none.
    Q_PROPERTY(QString errorDetail READ errorDetail NOTIFY changed)

public:
    // `nowUs`: the wall clock in microseconds since 1970 (ids, run times and approval deadlines); by default
    // the system's.
    RoutinesController(std::shared_ptr<JsonControlEngine> engine, RoutineStore store,
                       std::function<qint64()> nowUs = {}, QObject* parent = nullptr);

    Q_INVOKABLE QFuture<void> preview(const QString& routineId);
    Q_INVOKABLE void toggle(int step);
    Q_INVOKABLE QFuture<void> confirmAndRun();
    Q_INVOKABLE QFuture<void> cancel();
    Q_INVOKABLE void close();
    Q_INVOKABLE QFuture<void> undo(int step);
    Q_INVOKABLE QFuture<void> undoAll();
    // Adds a routine (empty id) or replaces the one with that id; the validation text, or empty when saved.
    Q_INVOKABLE QString save(const QStringList& checks, const QString& id, const QString& name, bool onOpen);
    Q_INVOKABLE QString validate(const QString& name, const QStringList& checks, const QString& id) const;
    Q_INVOKABLE void remove(const QString& id);
    void dispose();

    const QList<Routine>& routineList() const { return routines_; }
    const QList<RoutineStep>& stepList() const { return steps_; }
    const std::optional<Routine>& active() const { return active_; }
    RoutinePhase phase() const { return phase_; }
    QString phaseName() const;
    QString activeTitle() const { return active_ ? active_->name : QStringLiteral("Routine"); }
    bool busy() const { return busy_; }
    bool anySelected() const;
    bool anyUndoable() const;
    QString message() const { return message_; }
    QString error() const { return error_; }
    QString errorDetail() const { return errorDetail_; }

    QVariantList routinesView() const;
    QVariantList stepsView() const;
    static QVariantList checkCatalogue();

    // "Checks: <titles>.  Trigger: <trigger>." of a routine.
    static QString checksLine(const Routine& r);
    // "Last run <formatClockTime with the date>: <summary>." in local time, or empty without a run.
    static QString lastRunLine(const Routine& r);
    // The subtitle of a previewed step: what it changes, how many items and bytes, " Can be undone."
    static QString stepSubtitle(const RoutineStep& s);

    static constexpr int kMaxSteps = 10;
    static constexpr int kMaxNameLength = 40;

signals:
    void changed();

private:
    void notify();
    void persist();
    void saveRun();
    void resetRun();
    QFuture<void> cancelOpenPreviews(QList<RoutineStep> taken);
    void previewNext(std::shared_ptr<QList<Recommendation>> wanted, int index, std::shared_ptr<QPromise<void>> done);
    void runNext(int index, qint64 nowSecs, std::shared_ptr<QPromise<void>> done);
    void executeStep(int index, std::function<void()> next);
    QString newId() const;

    std::shared_ptr<JsonControlEngine> engine_;
    RoutineStore store_;
    std::function<qint64()> nowUs_;
    QList<Routine> routines_;
    std::optional<Routine> active_;
    RoutinePhase phase_ = RoutinePhase::idle;
    QList<RoutineStep> steps_;
    bool busy_ = false;
    bool disposed_ = false;
    bool saveBlocked_ = false;
    int generation_ = 0;  // a cancel or reset drops the previews still arriving  // the damaged file could not be set aside, so nothing writes over it
    QString message_, error_, errorDetail_;
};

}  // namespace vorn
