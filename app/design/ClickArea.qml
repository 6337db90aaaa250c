// The click target of a row, link or card drawn as a shape: fills its parent, takes the keyboard focus by
// Tab and by a press (so Tab goes on from what was clicked), and gives `activated()` on a click and on
// Return, Enter or Space. The focus ring is drawn just outside the shape while the focus came by keyboard.
import QtQuick
import Vorn

MouseArea {
    id: area
    signal activated()
    // The corner radius of the shape it covers, for the ring.
    property real radius: 12
    // The focus came by Tab or by a key, not by the pointer.
    readonly property bool visualFocus: activeFocus && !pressFocus
    property bool pressFocus: false

    anchors.fill: parent
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    activeFocusOnTab: enabled
    onPressed: {
        pressFocus = true
        forceActiveFocus(Qt.MouseFocusReason)
    }
    onActiveFocusChanged: if (!activeFocus) pressFocus = false
    onClicked: area.activated()
    Keys.onReturnPressed: area.activated()
    Keys.onEnterPressed: area.activated()
    Keys.onSpacePressed: event => { if (!event.isAutoRepeat) area.activated() }

    Rectangle {
        anchors.fill: parent
        anchors.margins: -3
        radius: area.radius + 3
        color: "transparent"
        border.width: Theme.focusRingWidth
        border.color: Theme.focusRing
        visible: area.visualFocus
    }
}
