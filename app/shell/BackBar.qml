// A compact text button with a left-pointing chevron: "Back to Care" above Care's drill-downs, "Back to Advanced tools"
// above the advanced tools.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

T.AbstractButton {
    id: back
    property string label
    implicitHeight: 32
    implicitWidth: row.implicitWidth + 20
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    background: Rectangle {
        radius: 12
        color: back.hovered ? Theme.tk.hover : "transparent"
        border.width: back.visualFocus ? Theme.focusRingWidth : 0
        border.color: Theme.focusRing
    }
    contentItem: Item {
        RowLayout {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            x: 10
            spacing: 6
            VornIcon { name: "chevron_left"; size: 18; color: Theme.tk.ink }
            VornText { textStyle: "labelLarge"; text: back.label; Accessible.ignored: true }
        }
    }
}
