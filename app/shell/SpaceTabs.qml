// The Space tabs as a row of choice chips ("space-tab-<id>"); the chip of the page on screen is selected,
// and to the accessibility tree it is a page tab, checked.
import QtQuick
import QtQuick.Templates as T
import Vorn

Flow {
    id: tabs
    property var tabs: []
    property string selected
    signal chosen(string id)
    spacing: 8
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Space sections"

    Repeater {
        model: tabs.tabs
        T.TabButton {
            id: chip
            required property var modelData
            readonly property bool on: tabs.selected === modelData.id || (tabs.selected === "space" && modelData.id === "cleanup")
            objectName: "space-tab-" + modelData.id
            implicitHeight: 32
            implicitWidth: chipText.implicitWidth + 28
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            autoExclusive: false
            checked: on
            onCheckedChanged: if (checked !== on) Qt.callLater(resync)
            function resync() { checked = Qt.binding(() => on) }
            Accessible.name: modelData.label
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: tabs.chosen(modelData.id)
            background: Rectangle {
                radius: 16
                color: chip.on ? Theme.blend(Theme.alpha(Theme.tk.brandTone, 0.14), Theme.tk.surface)
                               : (chip.hovered ? Theme.tk.hover : "transparent")
                border.width: chip.visualFocus ? Theme.focusRingWidth : 1
                border.color: chip.visualFocus ? Theme.focusRing : (chip.on ? Theme.tk.brandTone : Theme.tk.hairline)
            }
            contentItem: VornText {
                id: chipText
                textStyle: "labelLarge"
                text: chip.modelData.label
                horizontalAlignment: Text.AlignHCenter
                color: chip.on ? Theme.tk.ink : Theme.tk.inkMuted
                Accessible.ignored: true
            }
        }
    }
}
