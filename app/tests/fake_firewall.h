// A safety-check client that answers from a script: verdict decisions per call (or a failure), with an
// optional hold that keeps the answer until release(). Every call's inputs are recorded.
#pragma once

#include <QFutureInterface>
#include <QQueue>

#include <stdexcept>
#include <variant>

#include "control/regret_firewall.h"
#include "engine/engine_errors.h"

namespace vorn::test {

class FakeFirewall : public RegretFirewall {
public:
    // The verdicts, a plain failure's text, or the refusal of the safety-check operation.
    using Reply = std::variant<QList<FirewallVerdict>, QString, ControlException>;

    // One verdict per word ("allow", "escalate", "block"), each for the input at its place.
    void answer(const QStringList& decisions, const QString& headline = QStringLiteral("Opened in the last hour")) {
        QList<FirewallVerdict> out;
        for (const QString& d : decisions) out.append(FirewallVerdict{{}, headline, 0, firewallDecisionFrom(d), {}});
        script.enqueue(out);
    }
    void answerVerdicts(const QList<FirewallVerdict>& verdicts) { script.enqueue(verdicts); }
    void fail(const QString& why) { script.enqueue(why); }
    void refuse(const QString& code, const QString& message) { script.enqueue(ControlException(code, message)); }
    void hold() { held = true; }
    void release() {
        held = false;
        auto waiting = pending;
        pending.clear();
        for (auto& [fi, reply] : waiting) finish(fi, reply);
    }

    QFuture<QList<FirewallVerdict>> check(const QList<FirewallInput>& items) override {
        calls.append(items);
        Reply reply = script.isEmpty() ? Reply(QList<FirewallVerdict>{}) : script.dequeue();
        // Verdicts scripted without a path take the input's, as a real check would.
        if (auto* v = std::get_if<QList<FirewallVerdict>>(&reply))
            for (qsizetype i = 0; i < v->size() && i < items.size(); ++i) {
                if ((*v)[i].path.isEmpty()) (*v)[i].path = items[i].path;
                if ((*v)[i].bytes == 0) (*v)[i].bytes = items[i].bytes;
            }
        QFutureInterface<QList<FirewallVerdict>> fi;
        fi.reportStarted();
        if (held) pending.append({fi, reply});
        else finish(fi, reply);
        return fi.future();
    }

    QList<QList<FirewallInput>> calls;
    QQueue<Reply> script;
    bool held = false;

private:
    static void finish(QFutureInterface<QList<FirewallVerdict>> fi, const Reply& reply) {
        if (auto* v = std::get_if<QList<FirewallVerdict>>(&reply)) {
            fi.reportResult(*v);
        } else if (auto* c = std::get_if<ControlException>(&reply)) {
            fi.reportException(*c);
        } else {
            try {
                throw std::runtime_error(std::get<QString>(reply).toStdString());
            } catch (...) {
                fi.reportException(std::current_exception());
            }
        }
        fi.reportFinished();
    }
    QList<std::pair<QFutureInterface<QList<FirewallVerdict>>, Reply>> pending;
};

}  // namespace vorn::test
