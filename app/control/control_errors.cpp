#include "control/control_errors.h"

#include <QUnhandledException>

#include "engine/engine_errors.h"

namespace vorn {
namespace {

QString orDefault(const QString& message, const char* fallback) {
    return message.isEmpty() ? QString::fromUtf8(fallback) : message;
}

QString describeControl(const ControlException& e) {
    const QString m = e.message().trimmed();
    const QString& code = e.code();
    if (code == QLatin1String("stale")) {
        return m.isEmpty() ? QStringLiteral("The files or apps changed since Vorn looked, so nothing was changed. Look again to continue.")
                           : m + QStringLiteral(" Nothing was changed. Look again to continue.");
    }
    if (code == QLatin1String("not_approved"))
        return QStringLiteral("That approval is no longer valid (it expired or does not match), so nothing was changed. Review and approve again.");
    if (code == QLatin1String("blocked"))
        return orDefault(m, "Vorn refused this because it is a protected item. Nothing was changed.");
    if (code == QLatin1String("unsupported"))
        return orDefault(m, "This computer or this build of Vorn cannot do that.");
    if (code == QLatin1String("busy"))
        return QStringLiteral("Another Vorn window is changing files right now. Nothing was changed. Try again in a moment.");
    if (code == QLatin1String("not_implemented"))
        return QStringLiteral("That part of Vorn is not available in this build yet. Nothing was changed.");
    if (code == QLatin1String("bad_request")) {
        return m.isEmpty() ? QStringLiteral("Vorn could not understand that request. Nothing was changed.")
                           : QStringLiteral("Vorn could not use that request: ") + m + QStringLiteral(" Nothing was changed.");
    }
    if (code == QLatin1String("io"))
        return orDefault(m, "Vorn could not read or write what it needed. Nothing was changed unless a result above says so.");
    return orDefault(m, "Something went wrong and Vorn could not say what. Nothing was changed unless a result above says so.");
}

}  // namespace

QString describeControlError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ControlException& e) {
        return describeControl(e);
    } catch (const FormatError&) {
        return QStringLiteral("Vorn could not read the reply from its engine. Nothing was changed unless a result above says so.");
    } catch (const ReplyTypeError&) {
        return QStringLiteral("Vorn could not read the reply from its engine. Nothing was changed unless a result above says so.");
    } catch (const QUnhandledException& e) {
        if (e.exception()) return describeControlError(e.exception());
    } catch (...) {
    }
    return QStringLiteral("Something unexpected went wrong. Nothing was changed unless a result above says so.");
}

}  // namespace vorn
