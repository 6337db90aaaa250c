// The analysis screens' view of the history service.
#pragma once

#include <QFuture>
#include <QJsonObject>

#include <memory>

#include "history/history_service.h"

namespace vorn {

class IntelligenceEngine {
public:
    virtual ~IntelligenceEngine() = default;
    virtual QFuture<QJsonObject> request(const OrderedJson& request) = 0;
};

// Passes each request on unchanged and hands back the service's own future, so replies and
// failures reach the caller as the service gives them. The shared pointer keeps the service alive
// as long as this object.
class HistoryIntelligenceEngine : public IntelligenceEngine {
public:
    explicit HistoryIntelligenceEngine(std::shared_ptr<HistoryService> service) : service_(std::move(service)) {}
    QFuture<QJsonObject> request(const OrderedJson& request) override { return service_->request(request); }

private:
    std::shared_ptr<HistoryService> service_;
};

}  // namespace vorn
