/*
 * Reads loosely typed JSON values by testing the type first and returning null, zero or an empty
 * value on a mismatch. The number readers build on intOrNull, so they share its truncation.
 */
#include "control/reply_conversions.h"

#include <QJsonArray>

#include <cmath>

namespace vorn {
namespace reply {

std::optional<qint64> intOrNull(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double d = std::trunc(v.toDouble());
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<qint64>(d);
}
qint64 toInt(const QJsonValue& v) { return intOrNull(v).value_or(0); }
// An array counts every element, including those list() drops: [1, {}] counts 2 but lists one
// object.
qint64 count(const QJsonValue& v) { return v.isArray() ? v.toArray().size() : toInt(v); }
std::optional<qint64> secs(const QJsonValue& v) {
    auto n = intOrNull(v);
    // 1700000000000 becomes 1700000000, while 1700000000 stays as it is.
    if (n && *n > 100000000000LL) *n /= 1000;
    return n;
}
QList<QJsonObject> list(const QJsonValue& v) {
    QList<QJsonObject> out;
    if (!v.isArray()) return out;
    for (const QJsonValue& e : v.toArray())
        if (e.isObject()) out.append(e.toObject());
    return out;
}
QJsonObject map(const QJsonValue& v) { return v.isObject() ? v.toObject() : QJsonObject{}; }
QString text(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole doubles below 9e15 are exact, so 85.0 prints as "85"; 17 digits below keep other
        // values exact, and 0.1 prints as "0.10000000000000001".
        if (d == std::trunc(d) && std::fabs(d) < 9e15) return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    return {};
}
QString str(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }

}  // namespace reply

}  // namespace vorn
