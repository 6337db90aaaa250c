// The one QML engine that the screen tests load their pages into, with the app's module on its import path.
#pragma once

#include <QQmlEngine>

namespace vorn::test {

inline QQmlEngine& qml() {
    static QQmlEngine* engine = [] {
        auto* e = new QQmlEngine;
        e->addImportPath(QStringLiteral("qrc:/"));
        return e;
    }();
    return *engine;
}

}  // namespace vorn::test
