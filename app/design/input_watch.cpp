/*
 * Tracks whether a key press is being handled, by filtering the application's events. A key event
 * sets the flag, and a zero timer or a pointer press clears it. The C++ callers and QML share one
 * instance, which must first be asked for once the application object exists, as the filter is
 * installed in the constructor.
 */
#include "design/input_watch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>

namespace vorn {

InputWatch::InputWatch() {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

InputWatch* InputWatch::instance() {
    static InputWatch* watch = new InputWatch();
    return watch;
}

InputWatch* InputWatch::create(QQmlEngine*, QJSEngine*) {
    InputWatch* watch = instance();
    // Without this the QML engine could take ownership and delete the shared instance.
    QQmlEngine::setObjectOwnership(watch, QQmlEngine::CppOwnership);
    return watch;
}

void InputWatch::setKeyboard(bool on) {
    if (on == keyboard_) return;
    keyboard_ = on;
    emit keyboardChanged();
}

bool InputWatch::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut: {
        // A Shortcut event is not a QKeyEvent, so the cast below must not see it.
        if (event->type() != QEvent::Shortcut) {
            // A modifier alone (Alt held for Alt+Left, Ctrl for a shortcut) does nothing yet.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta) break;
        }
        setKeyboard(true);
        // The press is handled within this turn of the event loop, what it opens included.
        if (!endPending_) {
            endPending_ = true;
            QTimer::singleShot(0, this, [this] {
                endPending_ = false;
                setKeyboard(false);
            });
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        setKeyboard(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vorn
