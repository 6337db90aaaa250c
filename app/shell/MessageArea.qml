// A short confirmation at the bottom of the window, shown for the time it is given.
import QtQuick
import Vorn

Rectangle {
    id: area
    objectName: "message-area"
    property alias text: label.text
    function show(message, durationMs) {
        text = message
        visible = true
        hideTimer.interval = durationMs
        hideTimer.restart()
    }
    visible: false
    z: 10
    anchors.horizontalCenter: parent.horizontalCenter
    anchors.bottom: parent.bottom
    anchors.bottomMargin: 24
    width: Math.min(label.implicitWidth + 32, parent.width - 48)
    height: 44
    radius: 14
    color: Theme.tk.surfaceRaised
    border.color: Theme.tk.hairline
    border.width: 1
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    VornText {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, area.width - 32)
        textStyle: "bodyMedium"
        color: Theme.tk.ink
        elide: Text.ElideRight
    }
    Timer {
        id: hideTimer
        onTriggered: area.visible = false
    }
}
