/*
 * Gives the app's errors their two text outlets: a C string for std::exception users and one text
 * for a caught exception pointer.
 */
#include "engine/engine_errors.h"

#include <QUnhandledException>

namespace vorn {

const char* VornError::what() const noexcept {
    // Stored in the object because the returned pointer must outlive this call; the next what()
    // overwrites it.
    what_ = text().toUtf8();
    return what_.constData();
}

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const VornError& e) {
        return e.text();
    } catch (const QUnhandledException& e) {
        // Qt wraps foreign exceptions from a worker in this type, so the inner one is unwrapped by
        // recursion to reach its own text.
        if (e.exception()) return errorText(e.exception());
        return QStringLiteral("unhandled exception");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace vorn
