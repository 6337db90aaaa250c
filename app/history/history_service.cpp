/*
 * Carries history requests to the native engine as JSON text and unpacks the replies. Opening
 * yields a numeric handle, which later requests pass along from a background worker and which
 * closing hands back. Replies to opening and to requests go through one envelope decoder, which
 * turns a reported failure into an exception.
 */
#include "history/history_service.h"

#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

QJsonObject FfiHistoryService::decodeEnvelope(char* reply, native::StringFree release) {
    if (!reply) throw HistoryException(QStringLiteral("native call returned null"));
    QJsonObject envelope = decodeObject(copyAndRelease(reply, release));
    // Only the boolean true counts as success; 1 or "true" falls through to the error branch.
    if (envelope.value(QStringLiteral("ok")) == QJsonValue(true)) return castObject(envelope.value(QStringLiteral("data")));
    QJsonValue err = envelope.value(QStringLiteral("error"));
    if (err.isNull() || err.isUndefined()) throw HistoryException(QStringLiteral("unknown history error"));
    const QJsonValue refused = envelope.value(QStringLiteral("refused"));
    // A "refused" member that is absent or not a text becomes an empty string.
    throw HistoryException(jsonTextForm(err), refused.isString() ? refused.toString() : QString());
}

std::shared_ptr<FfiHistoryService> FfiHistoryService::open(const QString& databasePath) {
    return open(processNativeLibrary(), databasePath);
}

std::shared_ptr<FfiHistoryService> FfiHistoryService::open(std::shared_ptr<NativeLibrary> library,
                                                           const QString& databasePath) {
    // Both functions are bound before the engine is called, so a failed lookup is thrown while no
    // history is open and no reply awaits release.
    auto release = library->bind<native::StringFree>("vorn_string_free");
    auto historyOpen = library->bind<native::HistoryOpen>("vorn_history_open");
    const QByteArray text = OrderedJson{{QStringLiteral("path"), databasePath}}.toJson();
    QJsonObject data = decodeEnvelope(historyOpen(text.constData()), release);
    QJsonValue handle = data.value(QStringLiteral("handle"));
    if (!handle.isDouble()) throw ReplyTypeError(QStringLiteral("type error: \"handle\" is a %1, not a number").arg(jsonKindName(handle)));
    std::optional<QString> recovered = castOptString(data.value(QStringLiteral("recovered_from")));
    std::optional<QString> noBackup = castOptString(data.value(QStringLiteral("backup_not_kept")));
    // The constructor is private, which std::make_shared could not reach.
    return std::shared_ptr<FfiHistoryService>(new FfiHistoryService(
        std::move(library), quint64(castNumberAsInt(handle)), std::move(recovered), std::move(noBackup)));
}

QFuture<QJsonObject> FfiHistoryService::request(const OrderedJson& request) {
    if (closed_.load()) {
        return failedFuture<QJsonObject>(HistoryException(QStringLiteral("history is closed")));
    }
    QByteArray text = request.toJson();
    std::shared_ptr<NativeLibrary> lib = library_;
    quint64 handle = handle_;
    // The task captures copies and not this, so it reads no member of a service that may be gone
    // by then, and its shared pointer holds the library until the call ends.
    return onWorker([lib, handle, text]() -> QJsonObject {
        auto call = lib->bind<native::HistoryRequest>("vorn_history_request");
        auto release = lib->bind<native::StringFree>("vorn_string_free");
        return decodeEnvelope(call(handle, text.constData()), release);
    });
}

void FfiHistoryService::close() {
    // The exchange sets the flag and reads its old value in one step, so of two simultaneous
    // callers only one reaches the native close.
    if (closed_.exchange(true)) return;
    auto historyClose = library_->bind<native::HistoryClose>("vorn_history_close");
    historyClose(handle_);
}

}  // namespace vorn
