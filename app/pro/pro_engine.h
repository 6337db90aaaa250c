// The advanced "pro." operations, sent through the control client.
#pragma once

#include <QFuture>
#include <QJsonObject>

#include <memory>

#include "control/control_engine.h"

namespace vorn {

class ProEngine {
public:
    virtual ~ProEngine() = default;
    virtual QFuture<QJsonObject> call(const QString& name, const OrderedJson& args = {}) = 0;
};

class FfiProEngine : public ProEngine {
public:
    explicit FfiProEngine(std::shared_ptr<ControlEngine> control) : control_(std::move(control)) {}
    // Sends {"op": "pro." + name}, then the caller's arguments in their order, then "dataDir". An "op" or
    // "dataDir" among the arguments is dropped, so no argument can turn the call into another operation or
    // point it at another data folder.
    QFuture<QJsonObject> call(const QString& name, const OrderedJson& args = {}) override;
    static OrderedJson buildRequest(const QString& name, const OrderedJson& args, const QString& dataDir);

private:
    std::shared_ptr<ControlEngine> control_;
};

}  // namespace vorn
