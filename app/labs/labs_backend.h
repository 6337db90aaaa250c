// The back end of the labs pages: the control client and, when local history is open, the history service.
#pragma once

#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

#include "control/control_engine.h"
#include "history/history_service.h"

namespace vorn {

class LabsBackend {
public:
    virtual ~LabsBackend() = default;
    virtual ControlEngine& control() = 0;
    virtual QFuture<QJsonObject> history(const OrderedJson& request) = 0;
    // Whether local history was open when the back end was made.
    virtual bool hasHistory() const = 0;
};

class EngineLabsBackend : public LabsBackend {
public:
    EngineLabsBackend(std::shared_ptr<ControlEngine> control, std::shared_ptr<HistoryService> history)
        : control_(std::move(control)), history_(std::move(history)) {}
    ControlEngine& control() override { return *control_; }
    // Without a history service: a failed future with "history is not open"; the call itself never throws.
    QFuture<QJsonObject> history(const OrderedJson& request) override;
    bool hasHistory() const override { return history_ != nullptr; }

private:
    std::shared_ptr<ControlEngine> control_;
    std::shared_ptr<HistoryService> history_;
};

// One sentence for the user for an error of a labs call.
QString labsErrorText(const std::exception_ptr& error);
// Trimmed, first character in upper case, ending with ".".
QString sentence(const QString& text);

// Lenient readers of the labs pages' replies.
QStringList asStrings(const QJsonValue& value);
QJsonObject asMap(const QJsonValue& value);
QList<QJsonObject> asMaps(const QJsonValue& value);
std::optional<double> asDouble(const QJsonValue& value);

}  // namespace vorn
