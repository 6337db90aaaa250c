// A JSON object that keeps its members in the order they were added, for the texts whose member order is
// stated: the requests sent to the engine and the app's own small settings files. QJsonObject sorts its
// members, so it serves for reading replies only. Plain value type; not shared between threads.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

namespace vorn {

class OrderedJson {
public:
    using Member = std::pair<QString, QJsonValue>;

    OrderedJson() = default;
    OrderedJson(std::initializer_list<Member> members);
    // The members of a QJsonObject, in its (sorted) order: for callers that hold no stated order.
    OrderedJson(const QJsonObject& object);  // NOLINT: implicit on purpose

    // Replaces the value of an existing member where it stands, otherwise appends the member.
    void insert(const QString& key, const QJsonValue& value);
    void remove(const QString& key);
    bool contains(const QString& key) const;
    QJsonValue value(const QString& key) const;
    const QList<Member>& members() const { return members_; }
    bool isEmpty() const { return members_.isEmpty(); }

    QJsonObject toObject() const;
    // Compact JSON text with the members in their order (nested objects as QJsonObject writes them).
    QByteArray toJson() const;

    // Equal when the members and their order are equal.
    friend bool operator==(const OrderedJson& a, const OrderedJson& b) { return a.members_ == b.members_; }

private:
    QList<Member> members_;
};

}  // namespace vorn
