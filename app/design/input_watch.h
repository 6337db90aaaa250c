// Whether the event being handled now is a key press: read where the keyboard focus is moved for the user,
// so that a page, level or dialog opened by keyboard puts the focus on its next control and one opened by the
// pointer (or by the app itself) moves nothing. The QML singleton `InputWatch` (`InputWatch.keyboard`). True
// from a key press (a modifier alone aside) until the event loop has handled it; it watches the
// application's events from its first use on. UI thread only.
#pragma once

#include <QObject>
#include <QQmlEngine>

namespace vorn {

class InputWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keyboard READ keyboard NOTIFY keyboardChanged)

public:
    // The one watch of the application; QML gets this one too.
    static InputWatch* instance();
    static InputWatch* create(QQmlEngine*, QJSEngine*);

    bool keyboard() const { return keyboard_; }

signals:
    void keyboardChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InputWatch();
    void setKeyboard(bool on);
    bool keyboard_ = false;
    bool endPending_ = false;
};

}  // namespace vorn
