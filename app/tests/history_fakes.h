// A scripted history service for controller tests: every request is recorded; with a handler it is answered
// at once (a thrown HistoryException becomes the failure), otherwise it stays pending until the test
// answers it, in any order.
#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QStringList>

#include <functional>
#include <memory>

#include "engine/engine_errors.h"
#include "engine/ordered_json.h"
#include "history/history_service.h"
#include "intelligence/intelligence_engine.h"
#include "startup/await.h"

namespace vorn::test {

class ScriptedHistory : public HistoryService, public IntelligenceEngine {
public:
    struct Call {
        OrderedJson request;
        std::shared_ptr<QPromise<QJsonObject>> promise;
    };

    std::function<QJsonObject(const OrderedJson&)> handler;
    QList<Call> calls;

    QFuture<QJsonObject> request(const OrderedJson& r) override {
        auto p = std::make_shared<QPromise<QJsonObject>>();
        p->start();
        calls.append({r, p});
        if (handler) {
            try {
                p->addResult(handler(r));
            } catch (const QException& e) {
                p->setException(e);
            }
            p->finish();
        }
        return p->future();
    }
    void close() override {}

    QStringList ops() const {
        QStringList out;
        for (const Call& c : calls) out.append(c.request.value(QStringLiteral("op")).toString());
        return out;
    }
    QString text(int i) const { return QString::fromUtf8(calls.at(i).request.toJson()); }
    void reply(int i, const QJsonObject& data) {
        calls[i].promise->addResult(data);
        calls[i].promise->finish();
        settle();
    }
    void fail(int i, const QString& message) {
        calls[i].promise->setException(HistoryException(message));
        calls[i].promise->finish();
        settle();
    }
    static void settle() {
        for (int k = 0; k < 5; ++k) QCoreApplication::processEvents();
    }
};

inline QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

}  // namespace vorn::test
