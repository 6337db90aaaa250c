// The home screen shown in a test's view as the shell shows it: over a HomeState and the shell's root
// object, with the application's own QML module.
#pragma once

#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickView>
#include <QUrl>

namespace vorn::test {

// The members the home screen reads from the shell's root object.
inline void fillHomeRoot(QQmlPropertyMap& root, const QString& dataDir, QObject* theme) {
    root.insert("engineVersion", "0.1.9");
    root.insert("appVersion", "0.1.16");
    root.insert("dataDir", dataDir);
    root.insert("theme", QVariant::fromValue<QObject*>(theme));
    root.insert("updates", QVariant::fromValue<QObject*>(nullptr));
}

inline void showHome(QQuickView& view, QObject* state, QObject* root) {
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{"state", QVariant::fromValue<QObject*>(state)},
                               {"root", QVariant::fromValue<QObject*>(root)}});
    view.setSource(QUrl(QStringLiteral("qrc:/Vorn/shell/Home.qml")));
    view.resize(1360, 900);
    view.show();
}

}  // namespace vorn::test
