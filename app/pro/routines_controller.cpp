/*
 * Takes care routines from preview to undo through the control engine and keeps their records
 * saved. preview() withdraws old previews, asks for recommendations, then proposes and previews
 * the fitting ones in turn. confirmAndRun() approves and executes the ticked steps one by one,
 * withdraws the others and records the run. Replies arrive later in callbacks, which share phase_,
 * steps_ and active_; busy_ turns away a second preview, run or undo meanwhile. A step that fails
 * in preview or run keeps its own error and the chain goes on to the next.
 */
#include "pro/routines_controller.h"

#include <QPromise>

#include <chrono>
#include <utility>

#include "control/cleanup_models.h"
#include "control/control_errors.h"
#include "control/future_steps.h"
#include "design/format.h"
#include "engine/engine_errors.h"

namespace vorn {
namespace {

const char* kSaveFailed = "Vorn could not save your routines on this computer. They still work until you close Vorn.";

qint64 systemMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Calls body(i, next) for i = 0 .. n-1, each once the one before has called next, then finish(). The chain
// keeps itself alive only through the next() that is still to be called.
void inOrder(int n, std::function<void(int, std::function<void()>)> body, std::function<void()> finish) {
    auto step = std::make_shared<std::function<void(int)>>();
    // The function holds only a weak pointer to itself; a strong one would be a cycle that is
    // never freed.
    std::weak_ptr<std::function<void(int)>> weak = step;
    *step = [n, body = std::move(body), finish = std::move(finish), weak](int i) {
        if (i >= n) {
            finish();
            return;
        }
        // The strong copy goes into next(), so the chain lives while a reply is awaited, and it
        // ends if next() is destroyed uncalled.
        auto self = weak.lock();
        body(i, [self, i] { (*self)(i + 1); });
    };
    (*step)(0);
}

// Lets through only what a routine may do: an action of a kind its checks name, of class "B" and
// reversible, and nothing that quits a process, whether the action's kind or its permissions say
// so.
bool keeps(const Recommendation& r, const QStringList& kinds) {
    return r.action && kinds.contains(r.action->kind) && r.action->actionClass == QLatin1String("B") && r.reversible &&
           r.action->kind != QLatin1String("optimize.quit") && !r.permissions.contains(QStringLiteral("process:quit"));
}

QString valueText(const MeasuredRow& row, const std::optional<double>& v) {
    if (v && row.unit == QLatin1String("bytes")) return formatDecimal(qint64(*v));
    return measuredValueText(v);
}

}  // namespace

QString measuredRowLine(const MeasuredRow& row) {
    QString line = row.name + QStringLiteral(": ") + valueText(row, row.before) + QStringLiteral(" → ") + valueText(row, row.after);
    // Sizes are rounded to one decimal of their unit, so the change itself is said: 2.5 MB freed on a 1 TB
    // disk would otherwise read "1.0 TB → 1.0 TB".
    if (row.unit == QLatin1String("bytes") && row.before && row.after && *row.before != *row.after) {
        // The sign picks the word and is then removed: 5000000 before and 2000000 after give
        // -3000000, shown as the size of 3000000 with "less".
        const qint64 change = qint64(*row.after) - qint64(*row.before);
        line += QStringLiteral(" (") + formatDecimal(change < 0 ? -change : change) +
                (change < 0 ? QStringLiteral(" less)") : QStringLiteral(" more)"));
    }
    return line;
}


RoutinesController::RoutinesController(std::shared_ptr<JsonControlEngine> engine, RoutineStore store,
                                       std::function<qint64()> nowUs, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), store_(std::move(store)), nowUs_(std::move(nowUs)) {
    // Times from this clock are microseconds since 1970. The code below divides by 1000 for
    // milliseconds and by 1000000 for seconds, so a clock passed in must use the same unit.
    if (!nowUs_) nowUs_ = systemMicros;
    const RoutineLoad loaded = store_.load();
    routines_ = loaded.routines;
    // A file that could not be read whole is kept aside before anything writes over it.
    if (loaded.damaged()) {
        const std::optional<QString> kept = store_.setAside();
        if (!kept) {
            // With this set, persist() never writes, so the file that could be neither read nor
            // moved is not replaced by a shorter list.
            saveBlocked_ = true;
            error_ = QStringLiteral("Vorn could not read your saved routines and could not set the file aside, so it "
                                    "will not save routines until routines.json is moved or mended.");
        } else if (loaded.unreadable) {
            error_ = QStringLiteral("Vorn could not read your saved routines. It kept the file as %1, so nothing in it "
                                    "is lost, and starts with no routines.")
                         .arg(*kept);
        } else {
            error_ = QStringLiteral("Vorn could not read %1 of your saved routines. It kept the file as %2, so nothing "
                                    "in it is lost; the routines it could read are below.")
                         .arg(loaded.dropped)
                         .arg(*kept);
        }
    }
}

// Stops only the changed() signal; replies still on their way are handled as before.
void RoutinesController::dispose() { disposed_ = true; }

void RoutinesController::notify() {
    if (!disposed_) emit changed();
}

QString RoutinesController::phaseName() const {
    switch (phase_) {
    case RoutinePhase::idle: return QStringLiteral("idle");
    case RoutinePhase::previewing: return QStringLiteral("previewing");
    case RoutinePhase::review: return QStringLiteral("review");
    case RoutinePhase::running: return QStringLiteral("running");
    case RoutinePhase::finished: return QStringLiteral("finished");
    }
    return {};
}

bool RoutinesController::anySelected() const {
    for (const RoutineStep& s : steps_)
        if (s.selected && s.preview) return true;
    return false;
}

// The same test as in undo() and in the view's "canUndo"; the three have to agree, or a button
// would be offered that does nothing.
bool RoutinesController::anyUndoable() const {
    for (const RoutineStep& s : steps_)
        if (s.executed && s.executed->canRecover() && !s.undone) return true;
    return false;
}

// A failed save leaves routines_ as edited, so memory and file differ until a later save works.
// The message goes into error_, so callers clear old errors before this call, not after it.
void RoutinesController::persist() {
    if (saveBlocked_ || !store_.save(routines_)) error_ = QLatin1String(kSaveFailed);
}

// The new generation number lets a preview that is still waiting for recommendations see that it
// is out of date. busy_ is left alone, because the chain that set it also clears it when it ends.
void RoutinesController::resetRun() {
    ++generation_;
    active_.reset();
    steps_.clear();
    phase_ = RoutinePhase::idle;
}

QFuture<void> RoutinesController::cancelOpenPreviews(QList<RoutineStep> taken) {
    auto done = newDone();
    QStringList ids;
    // Executed steps are left out, as their action has already run. The ids are copied first, so
    // the chain does not depend on steps_, which may change meanwhile.
    for (const RoutineStep& s : taken)
        if (s.preview && !s.executed) ids << s.preview->id;
    inOrder(
        int(ids.size()),
        [this, ids](int i, std::function<void()> next) {
            // The reply is not looked at: one cancel that fails must not keep the others from
            // being sent.
            whenDone(engine_->actionsCancel(ids[i]), this, [next](QFuture<QJsonObject>) { next(); });
        },
        [done] { done->finish(); });
    return done->future();
}

// Does nothing when busy or when no routine has this id. The routine is copied, so an edit to the
// list while replies are awaited does not change what this preview covers.
QFuture<void> RoutinesController::preview(const QString& routineId) {
    if (busy_) return readyVoid();
    std::optional<Routine> routine;
    for (const Routine& r : routines_)
        if (r.id == routineId) routine = r;
    if (!routine) return readyVoid();
    auto done = newDone();
    busy_ = true;
    // The old steps leave steps_ at once but are still needed here, to withdraw their previews
    // before new ones are asked for.
    const QList<RoutineStep> taken = std::exchange(steps_, {});
    whenDone(cancelOpenPreviews(taken), this, [this, routine, done](QFuture<void>) {
        active_ = routine;
        phase_ = RoutinePhase::previewing;
        message_.clear();
        error_.clear();
        errorDetail_.clear();
        notify();
        QStringList kinds;
        for (const QString& key : routine->checks)
            if (const CareCheck* c = CareCheck::byKey(key)) kinds << c->actionKind;
        const int generation = generation_;
        whenDone(engine_->recommendGenerate(), this, [this, kinds, done, generation](QFuture<QJsonObject> f) {
            auto wanted = std::make_shared<QList<Recommendation>>();
            // After a reset the reply is ignored. The empty list takes previewNext() straight to
            // its end, where busy_ is cleared and the promise finished; returning without that
            // would leave the controller busy for good.
            if (generation != generation_) return previewNext(wanted, 0, done);
            try {
                // The loop binds to a member of the temporary set, which keeps the set alive until
                // the loop ends. Once kMaxSteps have been taken, later matches are left out, so
                // the order of the reply decides which ones stay.
                for (const Recommendation& r : RecommendationSet::fromJson(f.result()).recommendations)
                    if (keeps(r, kinds) && wanted->size() < kMaxSteps) wanted->append(r);
            } catch (...) {
                error_ = describeControlError(std::current_exception());
                errorDetail_ = controlErrorDetail(std::current_exception());
                // Without recommendations there is nothing to review, so the whole preview is
                // given up. error_ survives because resetRun() does not touch it.
                resetRun();
                busy_ = false;
                notify();
                done->finish();
                return;
            }
            previewNext(wanted, 0, done);
        });
    });
    return done->future();
}

// Handles one recommendation and calls itself with index + 1 from the reply, so requests go out
// one at a time and steps_ keeps the order of the list. Proposing gives the action's id, which the
// preview then needs. If either fails, the step is still added, with previewError and no preview.
void RoutinesController::previewNext(std::shared_ptr<QList<Recommendation>> wanted, int index,
                                     std::shared_ptr<QPromise<void>> done) {
    if (index >= wanted->size()) {
        // Only a preview still under way moves on to review; after a reset the phase stays idle.
        if (phase_ == RoutinePhase::previewing) phase_ = RoutinePhase::review;
        busy_ = false;
        notify();
        done->finish();
        return;
    }
    const Recommendation rec = wanted->at(index);
    auto failed = [this, rec, wanted, index, done](const std::exception_ptr& e) {
        RoutineStep s;
        s.recommendation = rec;
        s.previewError = describeControlError(e);
        steps_.append(s);
        previewNext(wanted, index + 1, done);
    };
    whenDone(engine_->actionsPropose(rec.action->args, rec.action->kind, rec.id), this,
             [this, rec, wanted, index, done, failed](QFuture<QJsonObject> f) {
                 QString id;
                 try {
                     id = ActionRecord::fromJson(f.result()).id;
                 } catch (...) {
                     failed(std::current_exception());
                     return;
                 }
                 whenDone(engine_->actionsPreview(id), this, [this, rec, wanted, index, done, failed](QFuture<QJsonObject> p) {
                     RoutineStep s;
                     s.recommendation = rec;
                     try {
                         s.preview = ActionRecord::fromJson(p.result());
                     } catch (...) {
                         failed(std::current_exception());
                         return;
                     }
                     // Steps start ticked only when their preview worked. One without a preview
                     // cannot be ticked in toggle() and is passed over by runNext().
                     s.selected = true;
                     steps_.append(s);
                     previewNext(wanted, index + 1, done);
                 });
             });
}

// Refused while busy, so that the choice cannot change under a run that is reading it.
void RoutinesController::toggle(int step) {
    if (busy_ || step < 0 || step >= steps_.size() || !steps_[step].preview) return;
    steps_[step].selected = !steps_[step].selected;
    notify();
}

QFuture<void> RoutinesController::confirmAndRun() {
    if (busy_ || !active_ || phase_ != RoutinePhase::review) return readyVoid();
    busy_ = true;
    phase_ = RoutinePhase::running;
    message_.clear();
    error_.clear();
    errorDetail_.clear();
    notify();
    auto done = newDone();
    // Whole seconds are the unit expiresAt is compared in: 1700000000500000 microseconds become
    // 1700000000.
    runNext(0, nowUs_() / 1000000, done);
    return done->future();
}

// Walks steps_ by index, and each step calls next() exactly once on every path, whether it is
// skipped, fails or succeeds. A path that forgot it would leave busy_ set and the promise open.
void RoutinesController::runNext(int index, qint64 nowSecs, std::shared_ptr<QPromise<void>> done) {
    if (index >= steps_.size()) {
        // Previews the user left unticked are withdrawn.
        QList<RoutineStep> unticked;
        for (const RoutineStep& s : steps_)
            if (!s.selected && s.preview) unticked << s;
        // The run is recorded only after the unticked previews have been answered, and before the
        // phase changes, so the finished view already finds the new last run.
        whenDone(cancelOpenPreviews(unticked), this, [this, done](QFuture<void>) {
            saveRun();
            phase_ = RoutinePhase::finished;
            busy_ = false;
            notify();
            done->finish();
        });
        return;
    }
    auto next = [this, index, nowSecs, done] { runNext(index + 1, nowSecs, done); };
    RoutineStep& s = steps_[index];
    if (!s.selected || !s.preview) return next();
    const ActionRecord& p = *s.preview;
    // A step needs a token, and a time equal to expiresAt already counts as expired: with 100,
    // second 99 passes and 100 does not. Without expiresAt only the token matters.
    if (!p.approvalToken || (p.expiresAt && nowSecs >= *p.expiresAt)) {
        s.runError = QStringLiteral("The approval expired. Nothing was changed for this step.");
        return next();
    }
    const QString id = p.id;
    whenDone(engine_->actionsApprove(id, *p.approvalToken), this, [this, index, next](QFuture<QJsonObject> f) {
        if (index >= steps_.size()) return next();  // the run was cancelled meanwhile
        try {
            // The reply holds nothing needed here; waiting on the finished future rethrows the
            // error it carries, if there is one.
            f.waitForFinished();
        } catch (...) {
            steps_[index].runError = describeControlError(std::current_exception());
            return next();
        }
        executeStep(index, next);
    });
}

// Expects a valid index and a step with a preview, both checked by runNext(). The id is copied
// because the failure path needs it for the cancel even when steps_ has been emptied by then.
void RoutinesController::executeStep(int index, std::function<void()> next) {
    const QString id = steps_[index].preview->id;
    whenDone(engine_->actionsExecute(id), this, [this, index, id, next](QFuture<QJsonObject> f) {
        QJsonObject reply;
        try {
            reply = f.result();
        } catch (...) {
            // Approved but not run: the approval is withdrawn so that it cannot be used later, and both
            // outcomes are said.
            const QString failure = describeControlError(std::current_exception());
            whenDone(engine_->actionsCancel(id), this, [this, index, failure, next](QFuture<QJsonObject> c) {
                QString withdrawn = QStringLiteral(" Vorn withdrew the approval, so it cannot be used later.");
                try {
                    c.waitForFinished();
                } catch (...) {
                    withdrawn = QStringLiteral(" Withdrawing the approval failed too: ") +
                                describeControlError(std::current_exception());
                }
                if (index < steps_.size())
                    steps_[index].runError = QStringLiteral("The change was approved, but running it failed: ") + failure + withdrawn;
                next();
            });
            return;
        }
        if (index >= steps_.size()) return next();
        RoutineStep& s = steps_[index];
        try {
            s.executed = ActionRecord::fromJson(reply);
        } catch (...) {
            s.runError = describeControlError(std::current_exception());
            return next();
        }
        // Kept apart from reading the record: when only the comparison fails, executed stays set,
        // so the step is still saved with the run and can be undone if its record allows it.
        try {
            s.beforeAfter = BeforeAfter::fromAction(*s.executed);
        } catch (...) {
            s.runError = describeControlError(std::current_exception());
        }
        next();
    });
}

QFuture<void> RoutinesController::cancel() {
    // Taken before resetRun(), which clears steps_; afterwards no ids would be left to withdraw.
    // The view goes idle at once, while the returned future finishes when the cancels are
    // answered.
    const QList<RoutineStep> taken = std::exchange(steps_, {});
    resetRun();
    message_ = QStringLiteral("Cancelled. Nothing was changed.");
    notify();
    return cancelOpenPreviews(taken);
}

// Changes only the phase. steps_ and active_ stay, so undo() still has its records.
void RoutinesController::close() {
    phase_ = RoutinePhase::idle;
    notify();
}

QFuture<void> RoutinesController::undo(int step) {
    if (busy_ || step < 0 || step >= steps_.size()) return readyVoid();
    const RoutineStep& s = steps_[step];
    if (!s.executed || !s.executed->canRecover() || s.undone) return readyVoid();
    busy_ = true;
    error_.clear();
    errorDetail_.clear();
    notify();
    auto done = newDone();
    whenDone(engine_->actionsRecover(s.executed->id), this, [this, step, done](QFuture<QJsonObject> f) {
        try {
            f.waitForFinished();
            // Marked before saveRun(), which copies the flag into the routine's last run. A failed
            // recovery throws on the line above, so the step then stays undoable.
            if (step < steps_.size()) steps_[step].undone = true;
            saveRun();
        } catch (...) {
            error_ = describeControlError(std::current_exception());
            errorDetail_ = controlErrorDetail(std::current_exception());
        }
        // Cleared before the promise finishes: undoAll() starts the next undo on that signal, and
        // undo() would turn it away while busy_ is set.
        busy_ = false;
        notify();
        done->finish();
    });
    return done->future();
}

// Goes through the steps in list order and waits for each undo, since undo() accepts one at a
// time. A step that cannot be undone is passed over, and one that fails does not stop the rest.
QFuture<void> RoutinesController::undoAll() {
    auto done = newDone();
    inOrder(
        int(steps_.size()),
        [this](int i, std::function<void()> next) {
            const RoutineStep& s = steps_[i];
            if (!s.executed || !s.executed->canRecover() || s.undone) return next();
            whenDone(undo(i), this, [next](QFuture<void>) { next(); });
        },
        [done] { done->finish(); });
    return done->future();
}

// Replaces the routine's whole last run, so an undo also moves its time to the present. Steps that
// were not executed are left out; a run with none is saved with an empty list, which lastRunLine()
// shows as "nothing to do".
void RoutinesController::saveRun() {
    if (!active_) return;
    RoutineRun run;
    run.atMs = nowUs_() / 1000;
    for (const RoutineStep& s : steps_) {
        if (!s.executed) continue;
        run.steps << RoutineStepResult{s.recommendation.title, s.executed->state, s.executed->id, s.undone, s.beforeAfter};
    }
    const QString id = active_->id;
    for (Routine& r : routines_)
        if (r.id == id) r.lastRun = run;
    // active_ is a copy, so it is read again from the list to carry the new last run. It stays
    // empty if the routine is no longer there.
    active_.reset();
    for (const Routine& r : routines_)
        if (r.id == id) active_ = r;
    persist();
}

QString RoutinesController::validate(const QString& name, const QStringList& checks, const QString& id) const {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return QStringLiteral("Give the routine a name.");
    // Counts code points and not UTF-16 units, so an emoji stored as a surrogate pair counts as
    // one character and not two.
    if (trimmed.toUcs4().size() > kMaxNameLength) return QStringLiteral("Keep the name to 40 characters or fewer.");
    if (checks.isEmpty()) return QStringLiteral("Choose at least one check.");
    // The routine being edited is skipped, so it can keep its own name. Case and outer spaces do
    // not make a name new: " daily " clashes with "Daily".
    for (const Routine& r : routines_)
        if (r.id != id && r.name.toLower() == trimmed.toLower()) return QStringLiteral("You already have a routine with that name.");
    return {};
}

QString RoutinesController::newId() const {
    // Two routines made within one microsecond still get ids of their own.
    qint64 us = nowUs_();
    auto taken = [this](const QString& id) {
        for (const Routine& r : routines_)
            if (r.id == id) return true;
        return false;
    };
    while (taken(QStringLiteral("r") + QString::number(us))) ++us;
    return QStringLiteral("r") + QString::number(us);
}

// An empty result means that the routine was accepted, not that it reached the disk; a failed
// write shows only in error_. Errors are cleared first so that the message persist() may set
// stays.
QString RoutinesController::save(const QStringList& checks, const QString& id, const QString& name, bool onOpen) {
    const QString invalid = validate(name, checks, id);
    if (!invalid.isEmpty()) return invalid;
    error_.clear();
    errorDetail_.clear();
    if (id.isEmpty()) {
        Routine r;
        r.id = newId();
        r.name = name.trimmed();
        r.checks = checks;
        r.onOpen = onOpen;
        routines_ << r;
    } else {
        // Only these three fields change, so an edit keeps the last run and the last offered day.
        // An id that matches no routine changes nothing.
        for (Routine& r : routines_) {
            if (r.id != id) continue;
            r.name = name.trimmed();
            r.checks = checks;
            r.onOpen = onOpen;
        }
    }
    persist();
    notify();
    return {};
}

void RoutinesController::remove(const QString& id) {
    QList<Routine> kept;
    for (const Routine& r : routines_)
        if (r.id != id) kept << r;
    routines_ = kept;
    // The run on show belongs to the removed routine, so it goes too.
    if (active_ && active_->id == id) resetRun();
    persist();
    notify();
}

QString RoutinesController::checksLine(const Routine& r) {
    QStringList titles;
    for (const QString& key : r.checks) {
        const CareCheck* c = CareCheck::byKey(key);
        // A key missing from the catalogue is shown as it is, since byKey() gives null for it.
        titles << (c ? c->title : key);
    }
    return QStringLiteral("Checks: ") + titles.join(QStringLiteral(", ")) + QStringLiteral(".  Trigger: ") +
           (r.onOpen ? QStringLiteral("manual, or offered when you open Vorn") : QStringLiteral("manual")) + u'.';
}

QString RoutinesController::lastRunLine(const Routine& r) {
    if (!r.lastRun) return {};
    QStringList parts;
    for (const RoutineStepResult& s : r.lastRun->steps) {
        // The strongest news wins: undone first, then the verdict of the comparison, and the bare
        // state only when there was no comparison.
        const QString outcome = s.undone ? QStringLiteral("undone") : s.beforeAfter ? s.beforeAfter->verdict : s.state;
        parts << s.title + QStringLiteral(" (") + outcome + u')';
    }
    const QString when = formatClockTime(r.lastRun->atMs, true);
    return QStringLiteral("Last run ") + when + QStringLiteral(": ") +
           (parts.isEmpty() ? QStringLiteral("nothing to do") : parts.join(QStringLiteral("; "))) + u'.';
}

// A preview error replaces the whole line. Otherwise the effect is used, or the explanation when
// that is empty, followed by the targets.
QString RoutinesController::stepSubtitle(const RoutineStep& s) {
    if (s.previewError) return *s.previewError;
    if (!s.preview) return {};
    const QString what = s.preview->effect.isEmpty() ? s.recommendation.explanation : s.preview->effect;
    QString items;
    if (!s.preview->targets.isEmpty()) {
        const qsizetype n = s.preview->targets.size();
        qint64 bytes = 0;
        // A target without a numeric size counts as 0. Two targets of 3000 and 2000 bytes give " 2
        // items, " and the size of 5000; a sum of 0 leaves the size out.
        for (const QJsonObject& t : s.preview->targets) bytes += qint64(t.value(QStringLiteral("bytes")).toDouble(0));
        items = QStringLiteral(" %1 item%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
        if (bytes >= 1) items += QStringLiteral(", ") + formatDecimal(bytes);
        items += u'.';
    }
    return what + items + QStringLiteral(" Can be undone.");
}

QVariantList RoutinesController::routinesView() const {
    QVariantList out;
    for (const Routine& r : routines_) {
        out << QVariantMap{{"id", r.id},
                           {"name", r.name},
                           {"checks", r.checks},
                           {"onOpen", r.onOpen},
                           {"checksLine", checksLine(r)},
                           {"lastRunLine", lastRunLine(r)}};
    }
    return out;
}

// "outcome" is filled in for every step, even one that has not run, so it means something only
// together with "ran". A step without a comparison reads "inconclusive".
QVariantList RoutinesController::stepsView() const {
    QVariantList out;
    for (const RoutineStep& s : steps_) {
        QStringList rows;
        QString statement;
        if (s.beforeAfter) {
            for (const MeasuredRow& row : s.beforeAfter->rows) rows << measuredRowLine(row);
            statement = s.beforeAfter->statement;
        }
        const QString verdict = s.beforeAfter ? s.beforeAfter->verdict : QStringLiteral("inconclusive");
        out << QVariantMap{{"key", s.recommendation.id},
                           {"title", s.recommendation.title},
                           {"selected", s.selected},
                           {"canToggle", s.preview.has_value()},
                           {"subtitle", stepSubtitle(s)},
                           {"runError", s.runError.value_or(QString())},
                           {"ran", s.executed.has_value()},
                           {"outcome", (s.undone ? QStringLiteral("Undone") : QStringLiteral("Done")) +
                                           QStringLiteral(". Before and after: ") + verdict},
                           {"rows", rows},
                           {"statement", statement},
                           {"canUndo", s.executed && s.executed->canRecover() && !s.undone}};
    }
    return out;
}

QVariantList RoutinesController::checkCatalogue() {
    QVariantList out;
    // A check that is not offered is hidden here only; byKey() still finds it, so a saved routine
    // that holds it keeps working.
    for (const CareCheck& c : CareCheck::all())
        if (c.offered) out << QVariantMap{{"key", c.key}, {"title", c.title}, {"detail", c.detail}};
    return out;
}

}  // namespace vorn
