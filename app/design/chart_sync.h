// The shared hover cursor of interactive charts (QML `ChartSync`): `cursor` is a time in ms or null;
// moveCursor(t) stores it and notifies only when it differs. Give several charts the same ChartSync to
// keep their cursors on one moment.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <optional>

namespace vorn {

class ChartSync : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant cursor READ cursorVariant NOTIFY cursorChanged)
public:
    using QObject::QObject;
    std::optional<qint64> cursor() const { return cursor_; }
    QVariant cursorVariant() const { return cursor_ ? QVariant(static_cast<double>(*cursor_)) : QVariant(); }
    void moveCursor(std::optional<qint64> t);
    // A number moves the cursor there; null or undefined clears it.
    Q_INVOKABLE void moveCursor(const QVariant& t);
signals:
    void cursorChanged();

private:
    std::optional<qint64> cursor_;
};

}  // namespace vorn
