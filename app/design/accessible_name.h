// Names an item for assistive technology from outside it: `AccessibleName { target: item; name: "…" }` sets
// the target's `Accessible.name`. For items QML cannot reach with an attached property, such as the item that
// stands for a popup in the accessibility tree (a popup itself is no item), which a reader announces as the
// dialog. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>

namespace vorn {

class AccessibleName : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)

public:
    using QObject::QObject;
    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* item);
    QString name() const { return name_; }
    void setName(const QString& name);

signals:
    void changed();

private:
    void apply();
    QPointer<QQuickItem> target_;
    QString name_;
};

}  // namespace vorn
