// The control client: one JSON request per call of vorn_control_request, on a background worker, with the
// reply decoded on the calling thread into the reply object or a ControlException.
#pragma once

#include <QFuture>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

#include "control/control_engine.h"
#include "engine/native_library.h"

namespace vorn {

class FfiControlEngine : public JsonControlEngine {
public:
    using LibraryProvider = std::function<std::shared_ptr<NativeLibrary>()>;

    // `library` gives the engine library at the first probe; by default the process's one library.
    explicit FfiControlEngine(QString dataDir, LibraryProvider library = processNativeLibrary);

    QFuture<QJsonObject> send(const OrderedJson& request) override;

    // Whether the library provides control; probed once, the answer kept for the client's life.
    bool libraryHasControl();

    // The reply text as the reply object, or the ControlException it stands for.
    static QJsonObject decodeReply(const QString& text);
    // One engine call inside a worker; a null reply gives the "io" failure text.
    static QString callNative(const std::shared_ptr<NativeLibrary>& library, const QByteArray& request);

private:
    bool probe();

    LibraryProvider provider_;
    std::shared_ptr<NativeLibrary> library_;
    std::optional<bool> hasControl_;
};

}  // namespace vorn
