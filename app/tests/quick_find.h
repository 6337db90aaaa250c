// Finding a control by its key. The search walks the visual tree: a Repeater's delegates have no object
// parent, and a popup's content lies in the window's overlay.
#pragma once

#include <QQuickItem>
#include <QString>

namespace vorn::test {

inline QQuickItem* findItem(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

}  // namespace vorn::test
