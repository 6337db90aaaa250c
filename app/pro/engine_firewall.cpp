/*
 * Sends cleanup items to the engine's firewall operation and turns the reply into one verdict per
 * item, in the same order. FirewallGate decides whether callers get that client at all: probe()
 * sends an empty request, its answer sets a shared atomic state, and client() hands out nothing
 * until that state is admitted. Requests from both sides are built by requestArgs, so the probe
 * has the same shape as a real check.
 */
#include "pro/engine_firewall.h"

#include <QJsonArray>
#include <QPromise>

#include <cmath>

#include "engine/engine_errors.h"

namespace vorn {

namespace {

QString textOr(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

}  // namespace

FirewallVerdict firewallVerdictFromJson(const QJsonObject& o) {
    FirewallVerdict v;
    v.path = textOr(o, "path");
    v.headline = textOr(o, "headline");
    const QJsonValue bytes = o.value(QStringLiteral("bytes"));
    // A size that is missing, no number or not finite leaves the field at its default; a fraction
    // is cut towards zero.
    if (bytes.isDouble() && std::isfinite(bytes.toDouble())) v.bytes = qint64(std::trunc(bytes.toDouble()));
    v.decision = firewallDecisionFrom(textOr(o, "decision"));
    for (const QJsonValue& c : o.value(QStringLiteral("checks")).toArray()) {
        if (!c.isObject()) continue;
        const QJsonObject k = c.toObject();
        v.checks.append({textOr(k, "status"), textOr(k, "title"), textOr(k, "plain"), textOr(k, "detail")});
    }
    return v;
}

QList<FirewallVerdict> firewallVerdictsFromReply(const QJsonObject& reply, qsizetype sent) {
    const QJsonValue list = reply.value(QStringLiteral("verdicts"));
    // Verdicts are matched to the items by place, so a list of another length cannot be used at all.
    if (!list.isArray() || list.toArray().size() != sent) throw VornError(QStringLiteral("firewall reply did not match the request"));
    QList<FirewallVerdict> out;
    for (const QJsonValue& v : list.toArray()) {
        // Skipping the entry would shift the rest: with three items sent and the second verdict
        // dropped, the third would be paired with the second item. The whole reply fails instead.
        if (!v.isObject()) throw ReplyTypeError(QStringLiteral("a firewall verdict is not an object"));
        out.append(firewallVerdictFromJson(v.toObject()));
    }
    return out;
}

OrderedJson EngineRegretFirewall::requestArgs(const QList<FirewallInput>& items) {
    QJsonArray list;
    for (const FirewallInput& i : items)
        list.append(OrderedJson{{QStringLiteral("path"), i.path},
                                {QStringLiteral("category"), i.category},
                                {QStringLiteral("risk"), i.risk},
                                {QStringLiteral("bytes"), double(i.bytes)}}
                        .toObject());
    return OrderedJson{{QStringLiteral("items"), list}, {QStringLiteral("copyRoots"), QJsonArray{}}};
}

QFuture<QList<FirewallVerdict>> EngineRegretFirewall::check(const QList<FirewallInput>& items) {
    if (items.isEmpty()) {
        // A future that is already finished. The promise has to be finished before it goes out of
        // scope, because destroying an unfinished one cancels its future.
        QPromise<QList<FirewallVerdict>> p;
        p.start();
        p.addResult(QList<FirewallVerdict>{});
        p.finish();
        return p.future();
    }
    // Captured by value, as the answer can arrive after `items` is gone. An exception thrown in
    // the continuation travels on in the returned future.
    const qsizetype sent = items.size();
    return pro_->call(QStringLiteral("firewall"), requestArgs(items)).then([sent](const QJsonObject& reply) {
        return firewallVerdictsFromReply(reply, sent);
    });
}

// client_ is built from the member pro_, not from the parameter, which has been moved from by
// then. This relies on pro_ being declared before client_.
FirewallGate::FirewallGate(std::shared_ptr<ProEngine> pro)
    : pro_(std::move(pro)), client_(std::make_shared<EngineRegretFirewall>(pro_)) {}

void FirewallGate::probe() {
    if (probed_ || !pro_) return;
    // Set before the call, so a call that throws counts as the one attempt and is not repeated.
    // Without an engine the state stays unknown.
    probed_ = true;
    std::shared_ptr<std::atomic<State>> state = state_;
    QFuture<QJsonObject> asked;
    try {
        asked = pro_->call(QStringLiteral("firewall"), EngineRegretFirewall::requestArgs({}));
    } catch (...) {
        *state = State::refused;
        return;
    }
    // The answer may finish on the client's worker; the state lives in its own cell, so an answer that comes
    // after the gate has gone changes nothing.
    asked.then([state](QFuture<QJsonObject> f) {
        try {
            *state = f.result().value(QStringLiteral("verdicts")).isArray() ? State::admitted : State::refused;
        } catch (...) {
            *state = State::refused;
        }
    });
}

std::shared_ptr<RegretFirewall> FirewallGate::client() const {
    // Not yet answered and refused look the same to the caller: no client.
    if (*state_ != State::admitted) return nullptr;
    return client_;
}

}  // namespace vorn
