/*
 * Builds compact JSON by joining pieces of text, so members stay in the order given. value()
 * writes and escapes one scalar or key, while object() and array() paste in texts that must be
 * JSON already: they check nothing, so a raw string passed there would spoil the output.
 */
#include "pro/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "engine/engine_errors.h"

namespace vorn::jsontext {

QByteArray value(const QJsonValue& v) {
    // A QJsonDocument holds only an array or an object, so the value is wrapped in an array and
    // the brackets cut off: 5 becomes [5], then 5.
    const QByteArray t = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return t.mid(1, t.size() - 2);
}

QByteArray textOrNull(const std::optional<QString>& v) { return v ? value(*v) : QByteArrayLiteral("null"); }

QByteArray realOrNull(const std::optional<double>& v) { return v ? value(*v) : QByteArrayLiteral("null"); }

QByteArray object(const QList<std::pair<QString, QByteArray>>& members) {
    QByteArray out = "{";
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        out += value(members[i].first) + ':' + members[i].second;
    }
    return out + '}';
}

QByteArray array(const QList<QByteArray>& elements) {
    QByteArray out = "[";
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ',';
        out += elements[i];
    }
    return out + ']';
}

QString textForm(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isUndefined() || v.isNull()) return {};
    return QString::fromUtf8(value(v));
}

std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) throw ReplyTypeError(QStringLiteral("\"%1\" is neither a text nor null").arg(QLatin1String(key)));
    return v.toString();
}

}  // namespace vorn::jsontext
