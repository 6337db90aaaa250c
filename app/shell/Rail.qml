// The narrow side navigation, 72 px on the sidebar colour: one icon per destination with its label as a
// tooltip, and at the bottom the footer's entries as icons too (`footer`), so nothing the sidebar offers is
// out of reach at this width.
import QtQuick
import Vorn

Rectangle {
    id: rail
    property var destinations: []
    property string highlighted
    property Component footer
    signal chosen(string id)
    color: Theme.tk.sidebar
    implicitWidth: 72

    Column {
        y: 16
        width: rail.width
        spacing: 4
        Repeater {
            model: rail.destinations
            NavItem {
                id: entry
                required property var modelData
                objectName: "rail-" + modelData.id
                x: (rail.width - width) / 2
                width: 48
                label: modelData.label
                // The rail shows icons only: the tip names the entry, beside it.
                tipBeside: true
                selectable: true
                selectedItem: rail.highlighted === modelData.id
                onClicked: rail.chosen(modelData.id)
                VornIcon {
                    anchors.centerIn: parent
                    name: entry.modelData.icon
                    size: 20
                    color: entry.selectedItem ? Theme.tk.ink : Theme.tk.inkMuted
                }
            }
        }
    }

    Loader {
        objectName: "rail-footer"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        sourceComponent: rail.footer
    }
}
