/*
 * Chains engine requests so that run ids become a plan of previews, and the plan becomes purges.
 * Previewing and purging share one shape: a step function on the heap takes an index, sends one
 * request, and its continuation stores the reply and calls the step with the next index.
 * confirmAndEmptyTrash joins the two, with the user's question in between. A failed preview is an
 * exception in its future, while a failed purge is a sentence in the outcome, so that partial
 * results can travel with it.
 */
#include "control/trash_emptier.h"

#include <QDateTime>
#include <QPointer>
#include <QPromise>

#include "control/control_errors.h"
#include "engine/engine_errors.h"

namespace vorn {

qint64 TrashPlan::itemCount() const {
    qint64 n = 0;
    for (const auto& r : runs) n += r.first.items.size();
    return n;
}

// Adds up each preview's own total rather than the sizes of its items.
qint64 TrashPlan::bytes() const {
    qint64 n = 0;
    for (const auto& r : runs) n += r.first.totalBytes;
    return n;
}

TrashEmptier::TrashEmptier(std::shared_ptr<JsonControlEngine> engine, Clock clock, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), clock_(std::move(clock)) {}

// Whole seconds in both branches, the unit in which empty() compares against a preview's
// expiresAt.
qint64 TrashEmptier::now() const { return clock_ ? clock_() : QDateTime::currentSecsSinceEpoch(); }

// One request is in flight at a time, which keeps the plan in the order of runIds. An empty list
// finishes at once with an empty plan.
QFuture<TrashPlan> TrashEmptier::preview(const QStringList& runIds) {
    auto promise = std::make_shared<QPromise<TrashPlan>>();
    promise->start();
    auto plan = std::make_shared<TrashPlan>();
    auto step = std::make_shared<std::function<void(int)>>();
    // The step holds itself weakly; each pending request holds it strongly until it has called the next.
    std::weak_ptr<std::function<void(int)>> self = step;
    *step = [this, promise, plan, runIds, self](int i) {
        if (i >= runIds.size()) {
            promise->addResult(*plan);
            promise->finish();
            return;
        }
        // The lock succeeds because whoever calls the step still holds it: the local variable
        // below on the first call, the previous continuation after that. A strong capture in the
        // step itself would be a cycle that is never freed.
        auto step = self.lock();
        // Taking the future instead of its value makes the continuation run for failed requests
        // too; f.result() then rethrows inside the try.
        engine_->cleanupPurgePreview(runIds[i]).then(this, [promise, plan, runIds, step, i](QFuture<QJsonObject> f) {
            try {
                PurgePreview p = PurgePreview::fromJson(f.result());
                // Runs without items are left out, so plan indexes need not match runIds; the id
                // is therefore stored beside its preview.
                if (!p.items.isEmpty()) plan->runs.append({p, runIds[i]});
            } catch (const QException& e) {
                // Both catches end the chain without calling the step again, and the previews
                // gathered so far are not handed out.
                promise->setException(e);
                promise->finish();
                return;
            } catch (...) {
                promise->setException(std::current_exception());
                promise->finish();
                return;
            }
            (*step)(i + 1);
        });
    };
    (*step)(0);
    return promise->future();
}

// The step keeps its own copy of the plan, so the caller's may go away while purges are pending.
QFuture<TrashEmptyOutcome> TrashEmptier::empty(const TrashPlan& plan) {
    auto promise = std::make_shared<QPromise<TrashEmptyOutcome>>();
    promise->start();
    auto out = std::make_shared<TrashEmptyOutcome>();
    auto step = std::make_shared<std::function<void(int)>>();
    auto end = [promise, out] {
        promise->addResult(*out);
        promise->finish();
    };
    std::weak_ptr<std::function<void(int)>> self = step;
    *step = [this, plan, out, self, end](int i) {
        if (i >= plan.runs.size()) return end();
        const PurgePreview& p = plan.runs[i].first;
        const QString runId = plan.runs[i].second;
        // Checked before each run, since the purges before it take time. The expiry second itself
        // counts as expired: with expiresAt 1000, a clock at 999 sends the purge and one at 1000
        // stops.
        if (p.expiresAt && now() >= *p.expiresAt) {
            out->error = describeControlError(std::make_exception_ptr(ControlException(QStringLiteral("not_approved"), {})));
            return end();
        }
        // The ids come from the same preview as the token, so the purge names just what that
        // preview listed.
        QStringList ids;
        for (const PathBytes& item : p.items) ids.append(item.id);
        auto step = self.lock();
        engine_->cleanupPurge(p.approvalToken, ids, runId).then(this, [out, step, end, runId, i](QFuture<QJsonObject> f) {
            try {
                const PurgeResult r = PurgeResult::fromJson(f.result());
                TrashEmptyResult& t = out->result;
                // Across runs the first known freeBefore and the last known freeAfter are kept,
                // and reclaimed is summed. Runs going 100 to 130 and 130 to 150, reclaiming 30 and
                // 20, give 100, 150 and 50. A figure that no run reports stays absent.
                if (!t.freeBefore) t.freeBefore = r.freeBefore;
                if (r.freeAfter) t.freeAfter = r.freeAfter;
                if (r.reclaimed) t.reclaimed = t.reclaimed.value_or(0) + *r.reclaimed;
                t.failed.append(r.failed);
                // A run counts as emptied once its purge reply is read, even if some of its items
                // are in the failed list.
                t.emptiedRuns.append(runId);
            } catch (...) {
                out->error = describeControlError(std::current_exception());
                return end();
            }
            (*step)(i + 1);
        });
    };
    (*step)(0);
    return promise->future();
}

TrashQuestion trashQuestion(const TrashPlan& plan) {
    return {QStringLiteral("Empty the holding folder for these items?"),
            QStringLiteral("This permanently removes %1 (%2) that Vorn moved. It cannot be undone.")
                .arg(pluralize(plan.itemCount(), QStringLiteral("item")), formatDecimal(plan.bytes()))};
}

// Every path through the continuations below ends in one call of answer, directly or through fail,
// because the promise may be finished only once.
QFuture<std::optional<TrashEmptyResult>> confirmAndEmptyTrash(QObject* context, TrashEmptier& emptier,
                                                              const QStringList& runIds, TrashAsker asker,
                                                              std::function<void(const QString&)> onError) {
    using Answer = std::optional<TrashEmptyResult>;
    auto promise = std::make_shared<QPromise<Answer>>();
    promise->start();
    auto answer = [promise](Answer a) {
        promise->addResult(std::move(a));
        promise->finish();
    };
    // onError runs before the promise finishes, so the sentence is already delivered when the
    // caller's continuation sees the empty result.
    auto fail = [answer, onError](const QString& sentence) {
        if (onError) onError(sentence);
        answer(std::nullopt);
    };
    // The question can stay open for long, and the emptier may be destroyed meanwhile; the pointer
    // is tested again before purging.
    QPointer<TrashEmptier> target(&emptier);
    emptier.preview(runIds).then(context, [=](QFuture<TrashPlan> f) {
        TrashPlan plan;
        try {
            plan = f.result();
        } catch (...) {
            return fail(describeControlError(std::current_exception()));
        }
        if (plan.isEmpty())
            return fail(QStringLiteral("The holding folder has changed since Vorn last looked, so there is nothing of Vorn's "
                                       "left to empty. The list of runs is up to date again."));
        // The screen may have closed while the previews were loading. That is no failure, so
        // onError is not called.
        if (!asker.shown || !asker.shown() || !asker.confirm) return answer(std::nullopt);
        asker.confirm(trashQuestion(plan)).then(context, [=](QFuture<bool> yes) {
            bool confirmed = false;
            try {
                // The order matters: result() is read only once a result is known to exist. A
                // cancelled, empty or throwing answer leaves confirmed false, so nothing is
                // purged.
                confirmed = !yes.isCanceled() && yes.resultCount() > 0 && yes.result();
            } catch (...) {
            }
            if (!confirmed || !target) return answer(std::nullopt);
            target->empty(plan).then(context, [=](QFuture<TrashEmptyOutcome> done) {
                TrashEmptyOutcome out;
                try {
                    out = done.result();
                } catch (...) {
                    return fail(describeControlError(std::current_exception()));
                }
                // Both can apply: if the second of three runs fails, onError gets the sentence and
                // the answer still carries the first run.
                if (out.error && onError) onError(*out.error);
                if (out.result.emptiedRuns.isEmpty()) return answer(std::nullopt);
                answer(out.result);
            });
        });
    });
    return promise->future();
}

}  // namespace vorn
