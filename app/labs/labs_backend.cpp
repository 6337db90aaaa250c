/*
 * Passes history requests to the service and turns what such calls fail with into text for the
 * user. A missing service comes back as a failed future, so callers meet it where they meet a
 * failed request. The readers answer a member of the wrong kind with something empty instead of an
 * error.
 */
#include "labs/labs_backend.h"

#include <QJsonArray>
#include <QUnhandledException>

#include "control/control_errors.h"
#include "engine/engine_errors.h"
#include "engine/reply.h"

namespace vorn {

QFuture<QJsonObject> EngineLabsBackend::history(const OrderedJson& request) {
    if (!history_) return failedFuture<QJsonObject>(HistoryException(QStringLiteral("history is not open")));
    return history_->request(request);
}

QString sentence(const QString& text) {
    QString s = text.trimmed();
    if (s.isEmpty()) return s;
    // Relies on the empty check above, since there must be a first character: " disk is busy"
    // becomes "Disk is busy."
    s[0] = s[0].toUpper();
    if (!s.endsWith(u'.')) s += u'.';
    return s;
}

QString labsErrorText(const std::exception_ptr& error) {
    try {
        // Rethrown so that the handlers can choose the text by type; a null pointer falls through
        // to the last sentence.
        if (error) std::rethrow_exception(error);
    } catch (const ControlException& e) {
        const QString m = e.message().trimmed();
        if (e.code() == QLatin1String("blocked")) {
            return QStringLiteral("Not started. ") +
                   (m.isEmpty() ? QStringLiteral("Vorn refused this to keep this PC safe.") : sentence(m)) +
                   QStringLiteral(" Nothing was changed.");
        }
        if (e.code() == QLatin1String("unsupported")) {
            return (QStringLiteral("This PC or this build of Vorn cannot do that. ") + sentence(m)).trimmed();
        }
        return describeControlError(std::current_exception());
    } catch (const HistoryException& e) {
        const QString m = e.message().trimmed();
        return QStringLiteral("Vorn could not read its recorded history") +
               (m.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + sentence(m));
    } catch (const QUnhandledException& e) {
        // Qt wraps exceptions not derived from QException in this type; the inner one is
        // classified afresh, and an empty wrapper gets the general sentence.
        if (e.exception()) return labsErrorText(e.exception());
    } catch (...) {
    }
    return QStringLiteral("Something went wrong and Vorn could not finish. Nothing was changed.");
}

QStringList asStrings(const QJsonValue& value) {
    QStringList out;
    if (!value.isArray()) return out;
    for (const QJsonValue& v : value.toArray())
        if (!v.isNull() && !v.isUndefined()) out << jsonTextForm(v);
    return out;
}

QJsonObject asMap(const QJsonValue& value) { return value.isObject() ? value.toObject() : QJsonObject{}; }

QList<QJsonObject> asMaps(const QJsonValue& value) {
    QList<QJsonObject> out;
    if (!value.isArray()) return out;
    for (const QJsonValue& v : value.toArray())
        if (v.isObject()) out << v.toObject();
    return out;
}

// A real 0 stays a value, while the text "12" counts as absent.
std::optional<double> asDouble(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

}  // namespace vorn
