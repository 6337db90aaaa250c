// The sidebar's "Send feedback" row; `activated()` when tapped (the shell opens the feedback sheet). In a
// build without a service (`sends` false) the sheet only copies the message, and the row says "Write feedback".
import QtQuick
import QtQuick.Layouts
import Vorn

Rectangle {
    id: button
    signal activated()
    property bool sends: true
    readonly property string label: sends ? "Send feedback" : "Write feedback"
    objectName: "send-feedback"
    radius: 12
    color: hover.hovered ? Theme.tk.hover : "transparent"
    implicitHeight: 36
    implicitWidth: row.implicitWidth + 20
    activeFocusOnTab: true
    border.color: activeFocus ? Theme.focusRing : "transparent"
    border.width: activeFocus ? Theme.focusRingWidth : 0
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: button.activated()
    Keys.onReturnPressed: button.activated()
    Keys.onEnterPressed: button.activated()
    Keys.onSpacePressed: button.activated()

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        VornIcon { name: "chat_bubble_outline"; size: 15; color: Theme.tk.inkMuted }
        VornText {
            Layout.fillWidth: true
            textStyle: "labelLarge"
            color: Theme.tk.inkMuted
            elide: Text.ElideRight
            maximumLineCount: 1
            text: button.label
            Accessible.ignored: true  // the button's name
        }
    }
    HoverHandler { id: hover }
    // A tap gives it the focus as a key would, so the focus comes back here when the sheet closes.
    TapHandler { onTapped: { button.forceActiveFocus(Qt.MouseFocusReason); button.activated() } }
}
