// The typed control operations the screens use. Each builds one request object, adds the data folder where
// the operation keeps state, sends it and hands back the engine's reply object (which the screens' reply
// models read). Every failure is the ControlException of send.
#pragma once

#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include "engine/ordered_json.h"

#include <optional>

namespace vorn {

class ControlEngine {
public:
    virtual ~ControlEngine() = default;
    // The members go out in the order the request holds them.
    virtual QFuture<QJsonObject> send(const OrderedJson& request) = 0;
    virtual QString dataDir() const = 0;
};

class JsonControlEngine : public ControlEngine {
public:
    explicit JsonControlEngine(QString dataDir) : dataDir_(std::move(dataDir)) {}
    QString dataDir() const override { return dataDir_; }

    // A copy of `request` with "dataDir" set to the client's data folder (replacing one already there).
    OrderedJson withDir(OrderedJson request) const;

    QFuture<QJsonObject> gamerStatus();
    QFuture<QJsonObject> gamerThermal();
    QFuture<QJsonObject> gamerPreview(const QString& plan, const QString& gameMode, const QString& cooling,
                                      const QString& cpuBoost, const QString& cpuMax);
    QFuture<QJsonObject> gamerApply(const QString& plan, const QString& gameMode, const QString& cooling,
                                    const QString& cpuBoost, const QString& cpuMax, const QString& approvalToken);
    QFuture<QJsonObject> gamerRevert();
    // The run objects of the reply's "runs" (absent or null: none).
    QFuture<QList<QJsonObject>> cleanupHistory();
    // One run's history row with its entries ("items"); a reply without that one row is a type error.
    QFuture<QJsonObject> cleanupRun(const QString& runId);

    // The category objects of the reply's "categories" (absent: none).
    QFuture<QList<QJsonObject>> cleanupCategories();
    QFuture<QJsonObject> cleanupScan(const std::optional<QStringList>& categories = std::nullopt);
    QFuture<QJsonObject> cleanupPreview(const QStringList& itemIds, const QString& planId);
    QFuture<QJsonObject> cleanupExecute(const QString& approvalToken, const QStringList& itemIds, const QString& planId);
    QFuture<QJsonObject> cleanupUndo(const QString& runId);
    QFuture<QJsonObject> cleanupPurgePreview(const QString& runId);
    QFuture<QJsonObject> cleanupPurge(const QString& approvalToken, const QStringList& itemIds, const QString& runId);
    QFuture<QJsonObject> actionsPreview(const QString& id);
    QFuture<QJsonObject> actionsPropose(const OrderedJson& args, const QString& kind, const QString& source);
    QFuture<QJsonObject> actionsApprove(const QString& id, const QString& approvalToken);
    QFuture<QJsonObject> actionsExecute(const QString& id);
    QFuture<QJsonObject> actionsCancel(const QString& id);
    QFuture<QJsonObject> actionsRecover(const QString& id);
    QFuture<QJsonObject> recommendGenerate(const std::optional<QString>& mission = std::nullopt);

    // The objects of a reply member that must be a list of objects; absent (and, where allowed, null)
    // gives none; anything else fails with ReplyTypeError.
    static QList<QJsonObject> objectList(const QJsonObject& reply, const QString& key, bool nullAllowed);

private:
    QString dataDir_;
};

}  // namespace vorn
