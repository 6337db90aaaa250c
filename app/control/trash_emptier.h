// Emptying one or several runs from Vorn's holding folder: one purge preview per run, then the purges one
// after the other with each preview's token. A purge that fails part way still gives what was already
// emptied, beside the failure, since those files are gone for good. UI thread; one emptying at a time is
// the caller's business.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "control/cleanup_models.h"
#include "control/control_engine.h"

namespace vorn {

struct TrashPlan {
    QList<QPair<PurgePreview, QString>> runs;  // (preview, run id) of each run with something to empty
    qint64 itemCount() const;
    qint64 bytes() const;
    bool isEmpty() const { return itemCount() == 0; }
};

struct TrashEmptyResult {
    std::optional<qint64> freeBefore, freeAfter, reclaimed;
    QList<FailedItem> failed;
    QStringList emptiedRuns;  // the runs whose purge succeeded, in plan order
};

struct TrashEmptyOutcome {
    TrashEmptyResult result;
    std::optional<QString> error;  // the sentence of the failure that ended the emptying, if any
};

// A plain QObject: it only serves as the context of its requests' continuations.
class TrashEmptier : public QObject {
public:
    using Clock = std::function<qint64()>;  // whole Unix seconds
    TrashEmptier(std::shared_ptr<JsonControlEngine> engine, Clock clock = {}, QObject* parent = nullptr);

    // The purge previews of the runs, in order; the first failing request fails the whole preview.
    QFuture<TrashPlan> preview(const QStringList& runIds);
    // Purges the plan's runs in order. An approval that has run out stops the emptying before its run is
    // sent ("not_approved"); any failure ends it, with the runs emptied before it kept in the result.
    QFuture<TrashEmptyOutcome> empty(const TrashPlan& plan);

private:
    qint64 now() const;
    std::shared_ptr<JsonControlEngine> engine_;
    Clock clock_;
};

// The confirmation before emptying: title and text of the question asked of the user.
struct TrashQuestion {
    QString title, text;
};
TrashQuestion trashQuestion(const TrashPlan& plan);

// The screen that asks: whether it is still shown, and the question put to the user, answered true only
// for the confirming action (any other close is false).
struct TrashAsker {
    std::function<bool()> shown;
    std::function<QFuture<bool>(const TrashQuestion&)> confirm;
};

// Previews the runs, asks, and empties. Every failure reaches onError as one sentence and nothing is
// raised. Gives the result when something was emptied, else none. When a purge fails after earlier runs
// were emptied, onError gets the failure and the result of those runs still comes back, since their files
// are gone for good.
QFuture<std::optional<TrashEmptyResult>> confirmAndEmptyTrash(QObject* context, TrashEmptier& emptier,
                                                              const QStringList& runIds, TrashAsker asker,
                                                              std::function<void(const QString&)> onError);

}  // namespace vorn
