#include "control/control_errors.h"

#include <QUnhandledException>

#include "engine/engine_errors.h"

namespace vorn {
namespace {

// A sentence per code; the engine's own words (which may name an operation, a path or a machine word) are
// detail, never the sentence.
QString describeControl(const ControlException& e) {
    const QString& code = e.code();
    if (code == QLatin1String("stale"))
        return QStringLiteral("The files or apps changed since Vorn looked, so nothing was changed. Look again to continue.");
    if (code == QLatin1String("not_approved"))
        return QStringLiteral("That approval is no longer valid (it expired or does not match), so nothing was changed. Review and approve again.");
    if (code == QLatin1String("blocked"))
        return QStringLiteral("Vorn refused this because it is a protected item. Nothing was changed.");
    if (code == QLatin1String("unsupported"))
        return QStringLiteral("This computer or this build of Vorn cannot do that. Nothing was changed.");
    if (code == QLatin1String("unsupported_platform"))
        return QStringLiteral("This version of Vorn for Windows cannot do that yet. Nothing was changed.");
    if (code == QLatin1String("unknown_op"))
        return QStringLiteral("This version of Vorn cannot do that. Nothing was changed.");
    if (code == QLatin1String("busy"))
        return QStringLiteral("Another Vorn window is changing files right now. Nothing was changed. Try again in a moment.");
    if (code == QLatin1String("not_implemented"))
        return QStringLiteral("That part of Vorn is not available in this build yet. Nothing was changed.");
    if (code == QLatin1String("measurement_failed"))
        return QStringLiteral("Vorn could not take the measurement it needed, so it changed nothing.");
    if (code == QLatin1String("bad_request"))
        return QStringLiteral("Vorn could not use that request. Nothing was changed.");
    if (code == QLatin1String("io"))
        return QStringLiteral("Vorn could not read or write what it needed. Nothing was changed unless a result above says so.");
    return QStringLiteral("Something went wrong and Vorn could not say what. Nothing was changed unless a result above says so.");
}

}  // namespace

QString controlErrorDetail(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ControlException& e) {
        const QString m = e.message().trimmed();
        if (m.isEmpty()) return {};
        return m + QStringLiteral(" (") + e.code() + u')';
    } catch (const QUnhandledException& e) {
        if (e.exception()) return controlErrorDetail(e.exception());
    } catch (...) {
    }
    return {};
}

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
