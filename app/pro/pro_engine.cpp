/*
 * Prefixes an operation's name with "pro.", puts the caller's arguments between "op" and the
 * control client's own "dataDir", and sends the request through that client, whose future is
 * handed back as it is.
 */
#include "pro/pro_engine.h"

namespace vorn {

OrderedJson FfiProEngine::buildRequest(const QString& name, const OrderedJson& args, const QString& dataDir) {
    OrderedJson request{{QStringLiteral("op"), QStringLiteral("pro.") + name}};
    for (const auto& [key, value] : args.members()) {
        if (key == QLatin1String("op") || key == QLatin1String("dataDir")) continue;
        request.insert(key, value);
    }
    request.insert(QStringLiteral("dataDir"), dataDir);
    return request;
}

QFuture<QJsonObject> FfiProEngine::call(const QString& name, const OrderedJson& args) {
    return control_->send(buildRequest(name, args, control_->dataDir()));
}

}  // namespace vorn
