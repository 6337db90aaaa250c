/*
 * Carries a request through the native library and turns the answer into a reply object or an
 * exception. send first asks libraryHasControl, whose probe fills library_, then a worker runs
 * callNative and a continuation runs decodeReply. Failures inside the native call travel as reply
 * text, so decodeReply is the one place that words them as exceptions.
 */
#include "control/ffi_control_engine.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

FfiControlEngine::FfiControlEngine(QString dataDir, LibraryProvider library)
    : JsonControlEngine(std::move(dataDir)), provider_(std::move(library)) {}

bool FfiControlEngine::probe() {
    try {
        std::shared_ptr<NativeLibrary> lib = provider_();
        // Both functions are needed, since callNative binds one to ask and the other to release
        // the reply. library_ is set only here, so send may use it once the answer is true.
        if (lib && lib->provides("vorn_control_request") && lib->provides("vorn_string_free")) {
            library_ = std::move(lib);
            return true;
        }
    } catch (...) {
    }
    return false;
}

bool FfiControlEngine::libraryHasControl() {
    // A false answer is kept as well, so a library that turns up later is not noticed by this
    // object.
    if (!hasControl_) hasControl_ = probe();
    return *hasControl_;
}

QString FfiControlEngine::callNative(const std::shared_ptr<NativeLibrary>& library, const QByteArray& request) {
    auto call = library->bind<native::ControlRequest>("vorn_control_request");
    auto release = library->bind<native::StringFree>("vorn_string_free");
    char* reply = call(request.constData());
    if (!reply) {
        // Has the shape of an engine error, so decodeReply needs no special case.
        QJsonObject error{{QStringLiteral("code"), QStringLiteral("io")},
                          {QStringLiteral("message"), QStringLiteral("The native call returned nothing.")}};
        return QString::fromUtf8(encodeJson(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}));
    }
    return copyAndRelease(reply, release);
}

QJsonObject FfiControlEngine::decodeReply(const QString& text) {
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError) {
        throw ControlException(QStringLiteral("io"), QStringLiteral("The native layer returned a reply Vorn could not read."));
    }
    if (!doc.isObject()) {
        throw ControlException(QStringLiteral("io"), QStringLiteral("The native layer returned an unexpected reply."));
    }
    QJsonObject reply = doc.object();
    // Only the JSON value true is success; a missing "ok" or the text "true" goes on to the throw.
    if (reply.value(QStringLiteral("ok")) == QJsonValue(true)) return reply;
    QJsonValue error = reply.value(QStringLiteral("error"));
    if (!error.isObject()) throw ControlException(QStringLiteral("io"), QStringLiteral("The operation failed."));
    QJsonValue code = error.toObject().value(QStringLiteral("code"));
    QJsonValue message = error.toObject().value(QStringLiteral("message"));
    auto absent = [](const QJsonValue& v) { return v.isNull() || v.isUndefined(); };
    const QJsonValue reason = reply.value(QStringLiteral("reason"));
    // The reply {"ok":false,"error":{}} throws code "io" with "The operation failed." and an empty
    // reason.
    throw ControlException(absent(code) ? QStringLiteral("io") : jsonTextForm(code),
                           absent(message) ? QStringLiteral("The operation failed.") : jsonTextForm(message),
                           reason.isString() ? reason.toString() : QString());
}

QFuture<QJsonObject> FfiControlEngine::send(const OrderedJson& request) {
    if (!libraryHasControl()) {
        return failedFuture<QJsonObject>(
            ControlException(QStringLiteral("unsupported"), QStringLiteral("Control is not available in this build.")));
    }
    // The worker holds its own reference to the library and its own bytes, so it does not touch
    // this object.
    std::shared_ptr<NativeLibrary> lib = library_;
    const QByteArray text8 = request.toJson();
    QFuture<QString> text = onWorker([lib, text8]() { return callNative(lib, text8); });
    // The reply is decoded back on the thread of the application object (the UI thread).
    return text.then(QCoreApplication::instance(), [](const QString& reply) { return decodeReply(reply); });
}

}  // namespace vorn
