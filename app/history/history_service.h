// The app's one way into the engine's local history: open a database, send requests, close.
//
// open() and close() run on the calling (UI) thread; each request encodes its text on the calling thread and
// makes its engine call and decoding on a background worker. Several requests may be in the engine at once.
#pragma once

#include <QFuture>
#include <QJsonObject>

#include <atomic>
#include <memory>
#include <optional>

#include "engine/native_library.h"
#include "engine/ordered_json.h"

namespace vorn {

class HistoryService {
public:
    virtual ~HistoryService() = default;
    virtual QFuture<QJsonObject> request(const OrderedJson& request) = 0;
    virtual void close() = 0;
    // The name of the damaged file the engine set aside when this open had to start a fresh history.
    virtual std::optional<QString> recoveredFrom() const { return std::nullopt; }
    // Why the engine upgraded an older history without keeping a copy of it, when it did.
    virtual std::optional<QString> backupNotKept() const { return std::nullopt; }
};

class FfiHistoryService : public HistoryService {
public:
    // Opens the history database at `databasePath` through vorn_history_open.
    static std::shared_ptr<FfiHistoryService> open(std::shared_ptr<NativeLibrary> library,
                                                   const QString& databasePath);
    static std::shared_ptr<FfiHistoryService> open(const QString& databasePath);

    // After close, fails at once with "history is closed" without calling the engine.
    QFuture<QJsonObject> request(const OrderedJson& request) override;
    // The first call marks the service closed and calls vorn_history_close, which returns once the engine
    // has stopped the handle's recorder; later calls do nothing. A lookup failure is thrown, and the
    // service stays closed.
    void close() override;

    bool isClosed() const { return closed_.load(); }
    std::optional<QString> recoveredFrom() const override { return recoveredFrom_; }
    std::optional<QString> backupNotKept() const override { return backupNotKept_; }
    quint64 handle() const { return handle_; }

    // The envelope of a history reply: its "data" object, or the HistoryException of the failure.
    static QJsonObject decodeEnvelope(char* reply, native::StringFree release);

private:
    FfiHistoryService(std::shared_ptr<NativeLibrary> library, quint64 handle, std::optional<QString> recoveredFrom,
                      std::optional<QString> backupNotKept)
        : library_(std::move(library)),
          handle_(handle),
          recoveredFrom_(std::move(recoveredFrom)),
          backupNotKept_(std::move(backupNotKept)) {}

    std::shared_ptr<NativeLibrary> library_;
    quint64 handle_;
    std::optional<QString> recoveredFrom_;
    std::optional<QString> backupNotKept_;
    std::atomic<bool> closed_{false};
};

}  // namespace vorn
