/*
 * Turns each typed call into one ordered request object and passes it to send, which a subclass
 * supplies. A request starts as its "op" member, gains the operation's arguments and, except for
 * the thermal and category queries, ends with the data folder. Most replies go back as they
 * arrive; the history, single-run and category calls chain a step that picks the objects out of a
 * list member. No reply or token is kept between calls, so the caller carries plan ids, run ids
 * and approval tokens from one step to the next.
 */
#include "control/control_engine.h"

#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {
namespace {

OrderedJson op(const char* name) { return OrderedJson{{QStringLiteral("op"), QLatin1String(name)}}; }

// Preview and apply both build their choices here, so the two requests carry the same five members
// in the same order. The five texts share one type, so a swapped pair still compiles.
OrderedJson gamerChoices(OrderedJson request, const QString& plan, const QString& gameMode, const QString& cooling,
                         const QString& cpuBoost, const QString& cpuMax) {
    request.insert(QStringLiteral("plan"), plan);
    request.insert(QStringLiteral("gameMode"), gameMode);
    request.insert(QStringLiteral("cooling"), cooling);
    request.insert(QStringLiteral("cpuBoost"), cpuBoost);
    request.insert(QStringLiteral("cpuMax"), cpuMax);
    return request;
}

}  // namespace

// Takes the request by value, so the caller's own object stays as it was.
OrderedJson JsonControlEngine::withDir(OrderedJson request) const {
    request.insert(QStringLiteral("dataDir"), dataDir_);
    return request;
}

QList<QJsonObject> JsonControlEngine::objectList(const QJsonObject& reply, const QString& key, bool nullAllowed) {
    QJsonValue v = reply.value(key);
    QList<QJsonObject> out;
    // A missing key reads as undefined, which differs from null: {"runs": null} gives an empty
    // list when nullAllowed is true, but goes on to castArray when it is false.
    if (v.isUndefined() || (nullAllowed && v.isNull())) return out;
    // One element that is not an object fails the whole call; a shortened list is never returned.
    for (const QJsonValue& item : castArray(v)) out.append(castObject(item));
    return out;
}

// With the data folder, so the engine can say whether saved settings wait to be put back (Undo after a
// restart).
QFuture<QJsonObject> JsonControlEngine::gamerStatus() { return send(withDir(op("gamer.status"))); }
QFuture<QJsonObject> JsonControlEngine::gamerThermal() { return send(op("gamer.thermal")); }

QFuture<QJsonObject> JsonControlEngine::gamerPreview(const QString& plan, const QString& gameMode,
                                                     const QString& cooling, const QString& cpuBoost,
                                                     const QString& cpuMax) {
    return send(withDir(gamerChoices(op("gamer.preview"), plan, gameMode, cooling, cpuBoost, cpuMax)));
}

// The token joins the choices as a sixth argument, so the caller must pass the choices again along
// with it.
QFuture<QJsonObject> JsonControlEngine::gamerApply(const QString& plan, const QString& gameMode,
                                                   const QString& cooling, const QString& cpuBoost,
                                                   const QString& cpuMax, const QString& approvalToken) {
    OrderedJson r = gamerChoices(op("gamer.apply"), plan, gameMode, cooling, cpuBoost, cpuMax);
    r.insert(QStringLiteral("approvalToken"), approvalToken);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::gamerRevert() { return send(withDir(op("gamer.revert"))); }

QFuture<QList<QJsonObject>> JsonControlEngine::cleanupHistory() {
    OrderedJson r = op("cleanup.history");
    r.insert(QStringLiteral("limit"), 50);
    // The step captures nothing and objectList is static, so it does not need this engine to be
    // alive when the reply comes. If send's future fails, the step is skipped and the failure
    // passes to the returned future.
    return send(withDir(r)).then([](const QJsonObject& reply) {
        return objectList(reply, QStringLiteral("runs"), true);
    });
}

QFuture<QJsonObject> JsonControlEngine::cleanupRun(const QString& runId) {
    // The same operation as the history list, narrowed by "runId" in place of "limit".
    OrderedJson r = op("cleanup.history");
    r.insert(QStringLiteral("runId"), runId);
    return send(withDir(r)).then([](const QJsonObject& reply) {
        const QList<QJsonObject> runs = objectList(reply, QStringLiteral("runs"), false);
        // An absent "runs" arrives here as an empty list, so 0 rows fail just as 2 do. The check
        // also guards first(), which must not be called on an empty list. The exception is stored
        // in the returned future and surfaces when its result is read.
        if (runs.size() != 1) throw ReplyTypeError(QStringLiteral("type error: \"runs\" must hold the one run asked for"));
        return runs.first();
    });
}

QFuture<QList<QJsonObject>> JsonControlEngine::cleanupCategories() {
    return send(op("cleanup.categories")).then([](const QJsonObject& reply) {
        return objectList(reply, QStringLiteral("categories"), false);
    });
}

QFuture<QJsonObject> JsonControlEngine::cleanupScan(const std::optional<QStringList>& categories) {
    OrderedJson r = op("cleanup.scan");
    // No value leaves the member out, while an empty list is still sent as "categories": [].
    if (categories) r.insert(QStringLiteral("categories"), QJsonArray::fromStringList(*categories));
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::cleanupPreview(const QStringList& itemIds, const QString& planId) {
    OrderedJson r = op("cleanup.preview");
    r.insert(QStringLiteral("planId"), planId);
    r.insert(QStringLiteral("itemIds"), QJsonArray::fromStringList(itemIds));
    return send(withDir(r));
}

// The token and the plan id are both QString, so swapping the first and last arguments compiles;
// the member names below show which is which.
QFuture<QJsonObject> JsonControlEngine::cleanupExecute(const QString& approvalToken, const QStringList& itemIds,
                                                       const QString& planId) {
    OrderedJson r = op("cleanup.execute");
    r.insert(QStringLiteral("planId"), planId);
    r.insert(QStringLiteral("itemIds"), QJsonArray::fromStringList(itemIds));
    r.insert(QStringLiteral("approvalToken"), approvalToken);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::cleanupUndo(const QString& runId) {
    OrderedJson r = op("cleanup.undo");
    r.insert(QStringLiteral("runId"), runId);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::cleanupPurgePreview(const QString& runId) {
    OrderedJson r = op("cleanup.purge_preview");
    r.insert(QStringLiteral("runId"), runId);
    return send(withDir(r));
}

// Keyed by run rather than by plan, unlike cleanupExecute, though the arguments come in the same
// order.
QFuture<QJsonObject> JsonControlEngine::cleanupPurge(const QString& approvalToken, const QStringList& itemIds,
                                                     const QString& runId) {
    OrderedJson r = op("cleanup.purge");
    r.insert(QStringLiteral("runId"), runId);
    r.insert(QStringLiteral("itemIds"), QJsonArray::fromStringList(itemIds));
    r.insert(QStringLiteral("approvalToken"), approvalToken);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::actionsPreview(const QString& id) {
    OrderedJson r = op("actions.preview");
    r.insert(QStringLiteral("id"), id);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::actionsPropose(const OrderedJson& args, const QString& kind,
                                                       const QString& source) {
    OrderedJson r = op("actions.propose");
    r.insert(QStringLiteral("kind"), kind);
    // The arguments stay nested under "args", so a key of theirs named "kind" or "source" cannot
    // overwrite the members beside it.
    r.insert(QStringLiteral("args"), args.toObject());
    r.insert(QStringLiteral("source"), source);
    return send(withDir(r));
}

// The one action request that carries a token; actionsExecute afterwards sends the id alone.
QFuture<QJsonObject> JsonControlEngine::actionsApprove(const QString& id, const QString& approvalToken) {
    OrderedJson r = op("actions.approve");
    r.insert(QStringLiteral("id"), id);
    r.insert(QStringLiteral("approvalToken"), approvalToken);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::actionsExecute(const QString& id) {
    OrderedJson r = op("actions.execute");
    r.insert(QStringLiteral("id"), id);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::actionsCancel(const QString& id) {
    OrderedJson r = op("actions.cancel");
    r.insert(QStringLiteral("id"), id);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::actionsRecover(const QString& id) {
    OrderedJson r = op("actions.recover");
    r.insert(QStringLiteral("id"), id);
    return send(withDir(r));
}

QFuture<QJsonObject> JsonControlEngine::recommendGenerate(const std::optional<QString>& mission) {
    OrderedJson r = op("recommend.generate");
    // Left out when there is no value; an empty text counts as a value and is sent.
    if (mission) r.insert(QStringLiteral("mission"), *mission);
    return send(withDir(r));
}

}  // namespace vorn
