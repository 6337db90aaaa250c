/*
 * Holds what the result sheet shows after a cleanup: the execution, then at most a put-back or an
 * emptied holding folder on top of it. The texts are all derived from which of those results is
 * present. undo() and empty() start the asynchronous work, mark the sheet busy and store the
 * outcome or an error when it ends. Emptying passes through ask() and answer(), which turn the
 * user's reply into a future. Once close() clears shown_, late completions leave the sheet's state
 * alone.
 */
#include "control/result_sheet_model.h"

#include "control/control_errors.h"
#include "control/future_steps.h"

namespace vorn {
namespace {

QVariantList fact(const QString& label, const QString& value) { return {label, value}; }

}  // namespace

QVariantList trashResultFacts(const TrashEmptyResult& r) {
    const FreeSpaceTexts free = freeSpaceTexts(r.freeBefore, r.freeAfter, r.reclaimed);
    return {fact(QStringLiteral("Free space before"), free.before), fact(QStringLiteral("Free space after"), free.after),
            fact(QStringLiteral("Space freed"), free.freed)};
}

QStringList trashResultFailedLines(const TrashEmptyResult& r) {
    QStringList out;
    for (const FailedItem& f : r.failed) out.append(f.id + QStringLiteral(": ") + itemReasonSentence(f.reason));
    return out;
}

ResultSheetModel::ResultSheetModel(CleanupController* controller, TrashEmptier* emptier, QObject* parent)
    : QObject(parent), controller_(controller), emptier_(emptier) {
    // Catches an execution that was already there before the signal is connected.
    take();
    // The controller may reach its result after the sheet was made; the first execution seen is kept.
    if (controller_)
        connect(controller_, &CleanupController::changed, this, [this] {
            // Later signals are ignored once an execution is held, so another run cannot replace
            // the one this sheet describes.
            if (execution_) return;
            take();
            if (execution_) notify();
        });
}

ResultSheetModel::~ResultSheetModel() { close(); }

// Does nothing once execution_ is set, so undo() and empty() can call it again as a last chance to
// pick up the result.
void ResultSheetModel::take() {
    if (!execution_ && controller_ && controller_->execution()) execution_ = controller_->execution();
}

// The put-back is tested first and would win if both results were set. Every text below branches
// on this one value, so title, message and facts agree.
ResultSheetModel::Outcome ResultSheetModel::outcomeValue() const {
    if (restore_) return Outcome::putBack;
    if (emptied_) return Outcome::emptied;
    return Outcome::open;
}

QString ResultSheetModel::outcome() const {
    switch (outcomeValue()) {
    case Outcome::putBack: return QStringLiteral("put-back");
    case Outcome::emptied: return QStringLiteral("emptied");
    case Outcome::open: break;
    }
    return QStringLiteral("open");
}

QString ResultSheetModel::title() const {
    switch (outcomeValue()) {
    case Outcome::putBack: return QStringLiteral("Put back ") + pluralize(restore_->restored.size(), QStringLiteral("item"));
    case Outcome::emptied: return QStringLiteral("Holding folder emptied");
    case Outcome::open: break;
    }
    // No execution has been seen yet, so there is nothing to name.
    if (!execution_) return QString();
    if (execution_->partial())
        return QStringLiteral("Partly done: %1 moved, %2 could not be")
            .arg(pluralize(execution_->moved.size(), QStringLiteral("item")))
            .arg(execution_->failed.size());
    return formatDecimal(execution_->bytesMoved) + QStringLiteral(" moved to the holding folder");
}

QString ResultSheetModel::message() const {
    switch (outcomeValue()) {
    case Outcome::putBack: {
        if (restore_->failed.isEmpty()) return QStringLiteral("They are back where they were.");
        // The engine's words as sentences; its free text, when that is all there is, as it came.
        QStringList reasons, sentences;
        // Becomes true as soon as one reason translates into something other than its own trimmed
        // text. The message then uses the sentences, each once; otherwise it lists the raw
        // reasons, repeats included. Two failures whose reason "disk full" has no translation read
        // "2 could not be put back: disk full; disk full."
        bool words = false;
        for (const FailedItem& f : restore_->failed) {
            const QString sentence = itemReasonSentence(f.reason);
            words = words || sentence != f.reason.trimmed();
            reasons.append(f.reason);
            if (!sentences.contains(sentence)) sentences.append(sentence);
        }
        if (words) return QStringLiteral("%1 could not be put back. ").arg(restore_->failed.size()) + sentences.join(QLatin1Char(' '));
        return QStringLiteral("%1 could not be put back: %2.").arg(restore_->failed.size()).arg(reasons.join(QStringLiteral("; ")));
    }
    case Outcome::emptied: return QStringLiteral("Those items are gone for good. The numbers below were measured by Vorn.");
    case Outcome::open: break;
    }
    return QStringLiteral("It is not freed yet: empty the holding folder to get the space back.");
}

QVariantList ResultSheetModel::facts() const {
    switch (outcomeValue()) {
    case Outcome::putBack: return {};
    case Outcome::emptied: return trashResultFacts(*emptied_);
    case Outcome::open: break;
    }
    if (!execution_) return {};
    // A move has no reclaimed figure, so nullopt is passed and free.freed is left unused; the last
    // row carries a fixed text instead.
    const FreeSpaceTexts free = freeSpaceTexts(execution_->freeBefore, execution_->freeAfter, std::nullopt);
    return {fact(QStringLiteral("Moved to the holding folder"), formatDecimal(execution_->bytesMoved)),
            fact(QStringLiteral("Free space before"), free.before),
            fact(QStringLiteral("Free space after"), free.after),
            // A move frees nothing on its own disk until the holding folder is emptied.
            fact(QStringLiteral("Space freed right now"), QStringLiteral("None until the holding folder is emptied"))};
}

QString ResultSheetModel::note() const {
    // The note belongs to the move, so it disappears once the items are put back or emptied.
    return outcomeValue() == Outcome::open && execution_ ? execution_->note : QString();
}

// Lists what the move left behind, and only while the outcome is open. The id is part of each key
// to tell the rows apart, and both values go into one arg() call so that a "%2" inside an id is
// not taken for a placeholder.
QVariantList ResultSheetModel::failedLines() const {
    QVariantList out;
    if (outcomeValue() != Outcome::open || !execution_) return out;
    for (const FailedItem& f : execution_->failed)
        out.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("result-failed-") + f.id},
                               {QStringLiteral("text"), QStringLiteral("Not moved, %1: %2").arg(f.id, itemReasonSentence(f.reason))}});
    return out;
}

QStringList ResultSheetModel::emptiedFailedLines() const {
    return emptied_ ? trashResultFailedLines(*emptied_) : QStringList();
}

// Starts the controller's undo for this run and returns a future that ends with it. When undo is
// not possible, the future is already finished and nothing changes.
QFuture<void> ResultSheetModel::undo() {
    take();
    if (!canUndo() || !controller_) return readyVoid();
    busy_ = true;
    undoing_ = true;
    error_.reset();
    notify();
    // Copied now so the continuation looks up the same run it asked to undo.
    const QString runId = execution_->runId;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    controller_->undo(runId).then(this, [this, done, runId](QFuture<void>) {
        // Finished ahead of the shown_ test, so a caller waiting on the future is released even if
        // the sheet was closed meanwhile.
        done->finish();
        if (!shown_) return;
        busy_ = false;
        undoing_ = false;
        // Success is judged by whether the controller holds a restore for this run, not by the
        // future. A restore with some failed items still counts as put back, and message() reports
        // the failures.
        if (controller_ && controller_->restores().contains(runId)) {
            restore_ = controller_->restores().value(runId);
        } else {
            const QString why = controller_ ? controller_->historyError() : QString();
            error_ = why.isEmpty() ? QStringLiteral("Vorn could not put the files back.") : why;
        }
        notify();
    });
    return done->future();
}

// Runs the confirmed emptying for this one run. The question arrives through ask(), and busy_
// stays set while the user decides.
QFuture<void> ResultSheetModel::empty() {
    take();
    if (!canEmpty() || !emptier_) return readyVoid();
    busy_ = true;
    error_.reset();
    notify();
    TrashAsker asker;
    // The guarded pointer lets this be called after the sheet is destroyed; it then answers false,
    // as it does after close().
    asker.shown = [self = QPointer<ResultSheetModel>(this)] { return self && self->shown_; };
    asker.confirm = [this](const TrashQuestion& q) { return ask(q); };
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    confirmAndEmptyTrash(this, *emptier_, {execution_->runId}, asker,
                         [this](const QString& sentence) {
                             if (shown_) error_ = sentence;
                         })
        .then(this, [this, done](QFuture<std::optional<TrashEmptyResult>> f) {
            done->finish();
            if (!shown_) return;
            busy_ = false;
            // result() may only be read when a result exists. Without one the outcome stays as it
            // was and only busy_ is cleared.
            const std::optional<TrashEmptyResult> result = f.resultCount() > 0 ? f.result() : std::nullopt;
            if (result) {
                emptied_ = result;
                // Tells the controller which runs were emptied, since the emptying did not go
                // through it.
                if (controller_) controller_->runsEmptiedOutside(result->emptiedRuns);
            }
            notify();
        });
    return done->future();
}

QFuture<bool> ResultSheetModel::ask(const TrashQuestion& q) {
    question_ = q;
    // Only one question can be open: an older one is answered with no, so its waiting future still
    // finishes.
    if (pendingAnswer_) answer(false);
    pendingAnswer_ = std::make_shared<QPromise<bool>>();
    pendingAnswer_->start();
    // Taken before notify(), because a listener may answer at once, and answer() clears
    // pendingAnswer_.
    QFuture<bool> f = pendingAnswer_->future();
    notify();
    return f;
}

void ResultSheetModel::answer(bool confirmed) {
    if (!pendingAnswer_) return;
    // Moved out before the result is delivered, so code that runs on delivery finds no open
    // question and can neither answer twice nor have a new question wiped.
    auto p = std::move(pendingAnswer_);
    pendingAnswer_.reset();
    p->addResult(confirmed);
    p->finish();
    if (shown_) notify();
}

// Runs once; later calls, including the destructor's, return at the first test. shown_ is cleared
// before answer(false) so that a waiting confirmation ends with no and no change signal is sent
// from a closing sheet.
void ResultSheetModel::close() {
    if (!shown_) return;
    shown_ = false;
    answer(false);
}

}  // namespace vorn
