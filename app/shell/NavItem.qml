// One navigation entry: 32 px high, 12-px corners, filled surfaceRaised when selected and hover while
// hovered; a 1.5-px accent border while it has keyboard focus, else a 1-px hairline border when selected.
// Tapping, Space, Enter or Return activate it. Announced as one button with `label`; an entry of a list of
// pages (`selectable`) is marked selected while it is the page on show (a checkable button would read as a
// check box).
import QtQuick
import QtQuick.Templates as T
import Vorn

T.AbstractButton {
    id: item
    property bool selectedItem: false
    property bool selectable: false
    property string label
    property string tip: label
    // Beside the entry rather than under it: in a column of entries a tip below would cover the next one.
    property bool tipBeside: false
    default property alias content: slot.data
    implicitHeight: 32
    leftPadding: 10
    rightPadding: 10
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    checkable: false
    Accessible.name: label
    Accessible.selectable: selectable
    Accessible.selected: selectable && selectedItem
    Keys.onReturnPressed: item.clicked()
    Keys.onEnterPressed: item.clicked()

    HoverHandler { cursorShape: Qt.PointingHandCursor }

    background: Rectangle {
        radius: 12
        color: item.selectedItem ? Theme.tk.surfaceRaised : (item.hovered ? Theme.tk.hover : "transparent")
        border.width: item.visualFocus ? Theme.focusRingWidth : (item.selectedItem ? 1 : 0)
        border.color: item.visualFocus ? Theme.focusRing : Theme.tk.hairline
        Behavior on color { ColorAnimation { duration: Theme.motion(110) } }
        Behavior on border.width { NumberAnimation { duration: Theme.motion(110) } }
    }
    contentItem: Item {
        id: slot
        Accessible.ignored: true
    }

    // Made when first shown: a column of entries would otherwise hold a popup for each.
    property QtObject tipPopup: null
    onHoveredChanged: if (hovered && !tipPopup && tip.length > 0) tipPopup = tipMaker.createObject(item)
    Component {
        id: tipMaker
        VornToolTip {
            objectName: "nav-tip"
            visible: item.hovered && item.tip.length > 0
            text: item.tip
            x: item.tipBeside ? item.width + 8 : (item.width - implicitWidth) / 2
            y: item.tipBeside ? (item.height - implicitHeight) / 2 : item.height + 4
        }
    }
}
