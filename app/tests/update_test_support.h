// Waiting for the updater's callbacks with the event loop running, and the text of a caught error.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <exception>

#include "engine/engine_errors.h"

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vorn::test {

template <class Condition>
bool waitUntil(Condition condition, int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

// The message of a VornError (the whole text form with `full`), "<none>" for no error.
inline QString messageOf(const std::exception_ptr& error, bool full = false) {
    if (!error) return QStringLiteral("<none>");
    try {
        std::rethrow_exception(error);
    } catch (const VornError& e) {
        return full ? e.text() : e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("<unknown>");
    }
}

template <class E>
bool isKind(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace vorn::test
