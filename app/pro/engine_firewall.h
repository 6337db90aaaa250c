// The engine's side of the per-item safety check: "pro.firewall" through the pro-tools client, and the gate
// that gives it to the cleanup flow. The gate asks the engine once, with no item, whether it runs the check;
// the flow gets the client only after that answer came back with its verdict list, so an engine whose
// platform refuses the operation ("unsupported_platform") keeps the preview without the safety pass, as
// before. A refusal that comes later, during a check, reaches the flow unchanged. UI thread only.
#pragma once

#include <QJsonObject>

#include <atomic>
#include <memory>

#include "control/regret_firewall.h"
#include "pro/pro_engine.h"

namespace vorn {

// One verdict of the reply, leniently: a member of the wrong kind counts as empty (a decision as a block).
FirewallVerdict firewallVerdictFromJson(const QJsonObject& o);
// The verdicts of a reply to `sent` inputs; fails with ReplyTypeError when they cannot be matched to them.
QList<FirewallVerdict> firewallVerdictsFromReply(const QJsonObject& reply, qsizetype sent);

class EngineRegretFirewall : public RegretFirewall {
public:
    explicit EngineRegretFirewall(std::shared_ptr<ProEngine> pro) : pro_(std::move(pro)) {}
    // {"op": "pro.firewall", "items": [{path, category, risk, bytes}...], "copyRoots": [], "dataDir"}; an
    // empty list answers at once without a request.
    QFuture<QList<FirewallVerdict>> check(const QList<FirewallInput>& items) override;
    static OrderedJson requestArgs(const QList<FirewallInput>& items);

private:
    std::shared_ptr<ProEngine> pro_;
};

class FirewallGate {
public:
    enum class State { unknown, admitted, refused };
    explicit FirewallGate(std::shared_ptr<ProEngine> pro);
    // Sends the check of no item, once; later calls do nothing.
    void probe();
    State state() const { return state_->load(); }
    // The client once the engine has admitted the check, else none.
    std::shared_ptr<RegretFirewall> client() const;

private:
    std::shared_ptr<ProEngine> pro_;
    std::shared_ptr<EngineRegretFirewall> client_;
    std::shared_ptr<std::atomic<State>> state_ = std::make_shared<std::atomic<State>>(State::unknown);
    bool probed_ = false;
};

}  // namespace vorn
