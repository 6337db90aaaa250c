// A control client that answers from a script: per operation, a queue of replies (an object or a refusal);
// an operation with an empty queue answers {"ok": true}. A held operation keeps its answer until release(),
// to show what the screens do while a request is in flight. Every request is recorded.
#pragma once

#include <QFutureInterface>
#include <QJsonDocument>
#include <QMap>
#include <QQueue>

#include <variant>

#include "control/control_engine.h"
#include "engine/engine_errors.h"

namespace vorn::test {

class ScriptedControl : public JsonControlEngine {
public:
    using Reply = std::variant<QJsonObject, ControlException>;

    ScriptedControl() : JsonControlEngine(QStringLiteral("/data/Vorn")) {}

    void answer(const QString& op, const QJsonObject& reply) { script[op].enqueue(reply); }
    void answer(const QString& op, const char* json) {
        script[op].enqueue(QJsonDocument::fromJson(QByteArray(json)).object());
    }
    void refuse(const QString& op, const QString& code, const QString& message = {}) {
        script[op].enqueue(ControlException(code, message));
    }
    void hold(const QString& op) { held.insert(op); }
    void release() {
        held.clear();
        auto waiting = pending;
        pending.clear();
        for (auto& [fi, reply] : waiting) finish(fi, reply);
    }

    QFuture<QJsonObject> send(const OrderedJson& request) override {
        sent.append(request);
        const QString op = request.value(QStringLiteral("op")).toString();
        Reply reply = script[op].isEmpty() ? Reply(QJsonObject{}) : script[op].dequeue();
        QFutureInterface<QJsonObject> fi;
        fi.reportStarted();
        if (held.contains(op)) pending.append({fi, reply});
        else finish(fi, reply);
        return fi.future();
    }

    QStringList ops() const {
        QStringList out;
        for (const OrderedJson& r : sent) out.append(r.value(QStringLiteral("op")).toString());
        return out;
    }
    int count(const QString& op) const { return ops().count(op); }
    OrderedJson last(const QString& op) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->value(QStringLiteral("op")).toString() == op) return *it;
        return {};
    }

    QList<OrderedJson> sent;
    QMap<QString, QQueue<Reply>> script;
    QSet<QString> held;

private:
    static void finish(QFutureInterface<QJsonObject> fi, const Reply& reply) {
        if (auto* o = std::get_if<QJsonObject>(&reply)) fi.reportResult(*o);
        else fi.reportException(std::get<ControlException>(reply));
        fi.reportFinished();
    }
    QList<std::pair<QFutureInterface<QJsonObject>, Reply>> pending;
};

}  // namespace vorn::test
