#include "pro/pro_engine.h"

namespace vorn {

QJsonObject FfiProEngine::buildRequest(const QString& name, const QJsonObject& args, const QString& dataDir) {
    QJsonObject request = args;
    request.insert(QStringLiteral("op"), QStringLiteral("pro.") + name);
    request.insert(QStringLiteral("dataDir"), dataDir);
    return request;
}

QFuture<QJsonObject> FfiProEngine::call(const QString& name, const QJsonObject& args) {
    return control_->send(buildRequest(name, args, control_->dataDir()));
}

}  // namespace vorn
