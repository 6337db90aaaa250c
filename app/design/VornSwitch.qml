// The app's switch: thumb onPrimary when on and inkMuted when off; track primary when on and surfaceRaised
// when off, outlined in hairline. `text` is its label (labelLarge, to the left); Space, Enter and Return
// toggle it while it has focus.
import QtQuick
import QtQuick.Templates as T
import Vorn

T.Switch {
    id: control
    implicitWidth: text.length > 0 ? label.implicitWidth : 40  // the label's padding holds the indicator
    implicitHeight: 36
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Keys.onReturnPressed: toggle(), toggled()
    Keys.onEnterPressed: toggle(), toggled()

    indicator: Rectangle {
        x: control.width - width
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 22
        radius: 11
        color: control.checked ? Theme.tk.primary : Theme.tk.surfaceRaised
        border.color: Theme.tk.hairline
        border.width: 1
        Rectangle {
            x: control.checked ? parent.width - width - 3 : 3
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 8
            color: control.checked ? Theme.tk.onPrimary : Theme.tk.inkMuted
            Behavior on x { NumberAnimation { duration: 110 * Theme.motionScale } }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 14
            color: "transparent"
            border.width: Theme.focusRingWidth
            border.color: Theme.focusRing
            visible: control.visualFocus
        }
    }
    contentItem: VornText {
        id: label
        textStyle: "labelLarge"
        text: control.text
        rightPadding: control.indicator.width + 10
    }
}
