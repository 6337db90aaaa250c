// The app's tooltip: surfaceRaised box, 1-px hairline border, 8-px corners, bodySmall text in ink. Use as
// an attached-style child: `VornToolTip { visible: hover.hovered; text: "…" }` (delay 600 ms unless set).
import QtQuick
import QtQuick.Templates as T
import Vorn

T.ToolTip {
    id: tip
    delay: 600
    padding: 8
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: parent ? parent.height + 4 : 0
    implicitWidth: Math.min(contentItem.implicitWidth + leftPadding + rightPadding, 320)
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    contentItem: VornText {
        textStyle: "bodySmall"
        color: Theme.tk.ink
        text: tip.text
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        color: Theme.tk.surfaceRaised
        border.color: Theme.tk.hairline
        border.width: 1
        radius: 8
    }
}
