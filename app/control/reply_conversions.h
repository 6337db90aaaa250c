// The conversions every reader of control answers shares: whole numbers, counts, seconds (milliseconds
// above 100000000000 are taken as such), lists of objects, objects and text forms. Each takes any JSON
// value, absent included, and never fails. Pure functions, safe from any thread.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace vorn {

namespace reply {
// The shared conversions of the readers.
std::optional<qint64> intOrNull(const QJsonValue& v);
qint64 toInt(const QJsonValue& v);
qint64 count(const QJsonValue& v);
std::optional<qint64> secs(const QJsonValue& v);
QList<QJsonObject> list(const QJsonValue& v);
QJsonObject map(const QJsonValue& v);
QString text(const QJsonValue& v);
QString str(const QJsonValue& v);  // a text, else empty
}  // namespace reply

}  // namespace vorn
