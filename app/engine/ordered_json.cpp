/*
 * Keeps the members in a plain list searched from the front, so each lookup costs time in
 * proportion to the member count, which suits small objects, and toJson writes the text by walking
 * that list.
 */
#include "engine/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vorn {
namespace {

// One value's compact JSON text, written by Qt's own writer (the same escapes as every other text).
QByteArray valueText(const QJsonValue& v) {
    // A QJsonDocument holds only an array or an object at its top, so the value is wrapped in a
    // one-element array and the two brackets are cut off: ["a"] becomes "a" with its quotes.
    const QByteArray t = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return t.mid(1, t.size() - 2);
}

}  // namespace

// A repeated key keeps its first place and takes its last value: a=1, b=2, a=3 gives a=3, b=2.
OrderedJson::OrderedJson(std::initializer_list<Member> members) {
    for (const Member& m : members) insert(m.first, m.second);
}

OrderedJson::OrderedJson(const QJsonObject& object) {
    for (auto it = object.begin(); it != object.end(); ++it) members_.append({it.key(), it.value()});
}

void OrderedJson::insert(const QString& key, const QJsonValue& value) {
    for (Member& m : members_) {
        if (m.first == key) {
            m.second = value;
            return;
        }
    }
    members_.append({key, value});
}

void OrderedJson::remove(const QString& key) {
    members_.removeIf([&](const Member& m) { return m.first == key; });
}

bool OrderedJson::contains(const QString& key) const {
    for (const Member& m : members_)
        if (m.first == key) return true;
    return false;
}

QJsonValue OrderedJson::value(const QString& key) const {
    for (const Member& m : members_)
        if (m.first == key) return m.second;
    // Undefined marks an absent member, distinct from a member that holds null.
    return QJsonValue(QJsonValue::Undefined);
}

QJsonObject OrderedJson::toObject() const {
    QJsonObject o;
    for (const Member& m : members_) o.insert(m.first, m.second);
    return o;
}

QByteArray OrderedJson::toJson() const {
    QByteArray out = "{";
    bool first = true;
    for (const Member& m : members_) {
        if (!first) out += ',';
        first = false;
        out += valueText(QJsonValue(m.first));
        out += ':';
        out += valueText(m.second);
    }
    out += '}';
    return out;
}

}  // namespace vorn
