// The app's one way into the engine's local history: open a database, send requests, close.
//
// open() and close() run on the calling (UI) thread; each request encodes its text on the calling thread and
// makes its engine call and decoding on a background worker. Several requests may be in the engine at once.
#pragma once

#include <QFuture>
#include <QJsonObject>

#include <atomic>
#include <memory>

#include "engine/native_library.h"

namespace vorn {

class HistoryService {
public:
    virtual ~HistoryService() = default;
    virtual QFuture<QJsonObject> request(const QJsonObject& request) = 0;
    virtual void close() = 0;
};

class FfiHistoryService : public HistoryService {
public:
    // Opens the history database at `databasePath` through vorn_history_open.
    static std::shared_ptr<FfiHistoryService> open(std::shared_ptr<NativeLibrary> library,
                                                   const QString& databasePath);
    static std::shared_ptr<FfiHistoryService> open(const QString& databasePath);

    // After close, fails at once with "history is closed" without calling the engine.
    QFuture<QJsonObject> request(const QJsonObject& request) override;
    // The first call marks the service closed and calls vorn_history_close, which returns once the engine
    // has stopped the handle's recorder; later calls do nothing. A lookup failure is thrown, and the
    // service stays closed.
    void close() override;

    bool isClosed() const { return closed_.load(); }
    quint64 handle() const { return handle_; }

    // The envelope of a history reply: its "data" object, or the HistoryException of the failure.
    static QJsonObject decodeEnvelope(char* reply, native::StringFree release);

private:
    FfiHistoryService(std::shared_ptr<NativeLibrary> library, quint64 handle)
        : library_(std::move(library)), handle_(handle) {}

    std::shared_ptr<NativeLibrary> library_;
    quint64 handle_;
    std::atomic<bool> closed_{false};
};

}  // namespace vorn
