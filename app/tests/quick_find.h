// Finding a control by its key or a button by its text. The search walks the visual tree: a Repeater's delegates have no object
// parent, and a popup's content lies in the window's overlay. And drawing frames, for what waits for one.
#pragma once

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QString>

namespace vorn::test {

inline QQuickItem* findItem(QQuickItem* from, const QString& name) {
    if (!from) return nullptr;
    if (from->objectName() == name) return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

// The item under `from` whose "text" is `text` and that can be clicked, searched through every item.
inline QQuickItem* buttonNamed(QQuickItem* from, const QString& text) {
    if (!from) return nullptr;
    if (from->property("text").toString() == text && from->metaObject()->indexOfSignal("clicked()") >= 0) return from;
    for (QQuickItem* c : from->childItems())
        if (QQuickItem* found = buttonNamed(c, text)) return found;
    return nullptr;
}

// Draws `count` frames of the window, with the events posted between them: layouts settle in the frame's
// polish, and what a page does after them (a call deferred to the event loop) in the next.
inline bool drawFrames(QQuickWindow& window, int count = 2) {
    for (int i = 0; i < count; ++i) {
        QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
        window.update();
        if (!swapped.wait(5000)) return false;
        QCoreApplication::processEvents();
    }
    return true;
}

}  // namespace vorn::test
