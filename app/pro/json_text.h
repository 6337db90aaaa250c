// Compact JSON text whose object members keep the order they are given in, nested objects included: for the
// app's own record files, whose member order is stated (QJsonObject sorts its members, so it cannot write
// them); and the two readers those files share. Plain functions; safe from any thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace vorn::jsontext {

// A scalar (or any QJsonValue) as JSON text.
QByteArray value(const QJsonValue& v);
// A text, or null when there is none.
QByteArray textOrNull(const std::optional<QString>& v);
// A real, or null when there is none.
QByteArray realOrNull(const std::optional<double>& v);
// {"k1":t1,...} from members whose values are JSON text already.
QByteArray object(const QList<std::pair<QString, QByteArray>>& members);
// [t1,...] from elements that are JSON text already.
QByteArray array(const QList<QByteArray>& elements);

// The text form of a value: a text as it is, nothing or null as the empty text, anything else as its JSON.
QString textForm(const QJsonValue& v);
// A member that must be a text when present: none when absent or null; another kind throws ReplyTypeError.
std::optional<QString> optionalText(const QJsonObject& o, const char* key);

}  // namespace vorn::jsontext
