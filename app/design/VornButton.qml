// The app's button: `kind` "filled" (primary with onPrimary text), "outlined" (1-px hairline side, ink
// text) or "text"; 36 px minimum size, 12-px corners, labelLarge. Enter, Return and Space activate it
// while it has focus; the theme's focus ring marks keyboard focus.
import QtQuick
import QtQuick.Templates as T
import Vorn

T.Button {
    id: control
    property string kind: "outlined"
    implicitWidth: Math.max(36, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(36, contentItem.implicitHeight + topPadding + bottomPadding)
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6
    focusPolicy: Qt.StrongFocus
    Accessible.name: text

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: VornText {
        textStyle: "labelLarge"
        text: control.text
        horizontalAlignment: Text.AlignHCenter
        color: control.kind === "filled" ? Theme.tk.onPrimary : Theme.tk.ink
        opacity: control.enabled ? 1 : 0.45
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: 12
        color: control.kind === "filled" ? (control.down ? Theme.alpha(Theme.tk.primary, 0.85) : Theme.tk.primary)
                                         : (control.down || control.hovered ? Theme.tk.hover : "transparent")
        border.width: control.kind === "outlined" ? 1 : 0
        border.color: Theme.tk.hairline
        opacity: control.enabled ? 1 : 0.45
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 15
            color: "transparent"
            border.width: Theme.focusRingWidth
            border.color: Theme.focusRing
            visible: control.visualFocus
        }
    }
}
