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

}  // namespace vorn
