// The full side navigation, 232 px on the sidebar colour: the mark and name, one entry per destination with
// its Ctrl+<n> hint, and the footer under them.
import QtQuick
import QtQuick.Layouts
import Vorn

Rectangle {
    id: sidebar
    property var destinations: []
    property string highlighted
    property Component footer
    property string keyPrefix: "nav-"
    signal chosen(string id)
    color: Theme.tk.sidebar
    implicitWidth: 232

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.leftMargin: 18
            Layout.rightMargin: 14
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            spacing: 10
            VornMark { size: 22 }
            VornText {
                textStyle: "titleLarge"
                pixelSize: 15
                letterSpacing: -0.2
                text: "Vorn"
                Accessible.ignored: true
            }
            Item { Layout.fillWidth: true }
        }

        Flickable {
            id: entriesView
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 12
            contentHeight: entries.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            VornScrollBar { parent: entriesView; flickable: entriesView }
            Column {
                id: entries
                width: parent.width
                spacing: 2
                Repeater {
                    model: sidebar.destinations
                    NavItem {
                        id: entry
                        required property var modelData
                        objectName: sidebar.keyPrefix + modelData.id
                        width: entries.width
                        label: modelData.label
                        // The label is on show: a tip only when it had to be cut.
                        tip: entryLabel.truncated ? modelData.label : ""
                        selectable: true
                        selectedItem: sidebar.highlighted === modelData.id
                        Accessible.description: "Ctrl+" + modelData.shortcut
                        onClicked: sidebar.chosen(modelData.id)
                        RowLayout {
                            anchors.fill: parent
                            spacing: 10
                            VornIcon {
                                name: entry.modelData.icon
                                size: 17
                                color: entry.selectedItem ? Theme.tk.brandTone : Theme.tk.inkMuted
                            }
                            VornText {
                                id: entryLabel
                                Layout.fillWidth: true
                                textStyle: "labelLarge"
                                text: entry.modelData.label
                                Accessible.ignored: true  // the entry's name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                weight: entry.selectedItem ? Font.DemiBold : Font.Medium
                                color: entry.selectedItem ? Theme.tk.ink : Theme.tk.inkMuted
                            }
                            VornText {
                                objectName: "shortcut-" + entry.modelData.id
                                textStyle: "labelSmall"
                                letterSpacing: 0.2
                                color: Theme.tk.inkFaint
                                text: "Ctrl+" + entry.modelData.shortcut
                                Accessible.ignored: true  // the entry's description
                            }
                        }
                    }
                }
            }
        }

        Loader {
            objectName: "sidebar-footer"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.bottomMargin: 12
            sourceComponent: sidebar.footer
        }
    }
}
