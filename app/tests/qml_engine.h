// The one QML engine that the screen tests load their pages into, with the app's module on its import path,
// and a page made from QML text in a window of its own.
#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "design/theme.h"

namespace vorn::test {

inline QQmlEngine& qml() {
    static QQmlEngine* engine = [] {
        auto* e = new QQmlEngine;
        e->addImportPath(QStringLiteral("qrc:/"));
        return e;
    }();
    return *engine;
}

// The page that `qmlText` makes, shown alone in a `width` × `height` window that has the focus; `page` stays
// null (and the test fails) when the text does not make an item.
struct QmlFrame {
    QQmlComponent component{&qml()};
    std::unique_ptr<QObject> root;
    QQuickItem* page = nullptr;
    QQuickWindow window;

    QmlFrame(const char* qmlText, const char* url, int width, int height) {
        VornTheme::instance()->setReduceMotion(true);
        component.setData(qmlText, QUrl(QString::fromLatin1(url)));
        root.reset(component.create());
        page = qobject_cast<QQuickItem*>(root.get());
        if (!page) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        window.resize(width, height);
        page->setParentItem(window.contentItem());
        window.show();
        window.requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~QmlFrame() {
        if (page) page->setParentItem(nullptr);
    }
};

}  // namespace vorn::test
