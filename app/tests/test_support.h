// Helpers shared by the app's tests: waiting for futures with the event loop running, and the text of a
// failed future.
#pragma once

#include <QFuture>
#include <QString>

#include "startup/await.h"
#include "engine/engine_errors.h"

namespace vorn::test {

// The text form of the error the call throws, or "<no error>".
template <class F>
QString thrownText(F&& f) {
    try {
        f();
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QStringLiteral("<no error>");
}

template <class T>
QString failureOf(QFuture<T> future) {
    return thrownText([&] { awaitFuture(future); });
}

inline void setReply(const char* variable, const char* text) { qputenv(variable, QByteArray(text)); }

}  // namespace vorn::test
