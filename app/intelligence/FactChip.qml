// One short fact in a pill on the raised surface with a hairline border.
import QtQuick
import Vorn

Rectangle {
    property string text
    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: height / 2
    color: Theme.tk.surfaceRaised
    border.width: 1
    border.color: Theme.tk.hairline
    VornText {
        id: label
        anchors.centerIn: parent
        textStyle: "bodySmall"
        text: parent.text
    }
}
