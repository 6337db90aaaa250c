// The app's drop-down choice: `model` (a list of texts, or of objects with `textRole`), `currentIndex`,
// and `activated(index)` when the user picks an entry. Outlined like VornButton (36 px, 12-px corners);
// entries in bodyLarge on a surface popup with a hairline border. `label` says what is chosen ("Volume"):
// read before the choice shown.
import QtQuick
import QtQuick.Templates as T
import Vorn

T.ComboBox {
    id: control
    implicitWidth: Math.max(120, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 36
    leftPadding: 12
    rightPadding: 32
    focusPolicy: Qt.StrongFocus
    property string label
    Accessible.name: label.length > 0 ? label + ", " + displayText : displayText

    contentItem: VornText {
        textStyle: "bodyLarge"
        text: control.displayText
        elide: Text.ElideRight
    }
    indicator: VornIcon {
        x: control.width - width - 8
        anchors.verticalCenter: parent.verticalCenter
        name: "expand_more"
        size: 18
    }
    background: Rectangle {
        radius: 12
        color: control.hovered ? Theme.tk.hover : "transparent"
        border.width: 1
        border.color: Theme.tk.hairline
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
    delegate: T.ItemDelegate {
        id: entry
        required property int index
        required property var modelData
        width: control.width
        implicitHeight: 32
        leftPadding: 12
        highlighted: control.highlightedIndex === index
        // The entry's text is its name to a reader.
        text: control.textRole ? entry.modelData[control.textRole] : entry.modelData
        contentItem: VornText {
            textStyle: "bodyLarge"
            text: entry.text
            elide: Text.ElideRight
        }
        background: Rectangle { color: entry.highlighted || entry.hovered ? Theme.tk.hover : "transparent" }
    }
    popup: T.Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 8, 320)
        padding: 4
        contentItem: ListView {
            id: choices
            clip: true
            VornScrollBar { parent: choices; flickable: choices }
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
        }
        background: Rectangle {
            color: Theme.tk.surface
            radius: 12
            border.color: Theme.tk.hairline
            border.width: 1
        }
    }
}
