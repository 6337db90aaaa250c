#include "design/accessible_name.h"

#include <QQmlContext>
#include <QQmlProperty>

namespace vorn {

void AccessibleName::setTarget(QQuickItem* item) {
    if (item == target_) return;
    target_ = item;
    apply();
    emit changed();
}

void AccessibleName::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    apply();
    emit changed();
}

void AccessibleName::apply() {
    QQmlContext* context = qmlContext(this);
    if (!target_ || !context) return;
    // The attached property, resolved through this object's own imports (QtQuick's Accessible).
    QQmlProperty(target_, QStringLiteral("Accessible.name"), context).write(name_);
}

}  // namespace vorn
