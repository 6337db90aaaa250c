// The pro tools hub, pushed over the home: seven entries, each handing its action to the home.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

VornBackdrop {
    id: hub
    objectName: "pro-hub"
    signal back()
    signal open(string title, string sentence)
    signal regretFirewall()
    signal routines()
    readonly property var entries: [
        { id: "timeline", title: "Storage Time Machine", subtitle: "How your folders changed between snapshots", icon: "history" },
        { id: "simulator", title: "Cleanup Simulator", subtitle: "What a cleanup would free, before it runs", icon: "science" },
        { id: "firewall", title: "Regret Firewall", subtitle: "A second check on every item before it moves", icon: "shield" },
        { id: "rules", title: "Cleanup rules", subtitle: "Folders and files a cleanup always leaves alone", icon: "rule" },
        { id: "report", title: "Cleanup report", subtitle: "What past cleanups moved, freed and put back", icon: "description" },
        { id: "detective", title: "Slowdown Detective", subtitle: "A saved investigation of why this PC felt slow", icon: "manage_search" },
        { id: "routines", title: "Care routines", subtitle: "Saved checks you can run again", icon: "event_repeat" }
    ]

    function activate(entry) {
        if (entry.id === "firewall") regretFirewall()
        else if (entry.id === "routines") routines()
        else open(entry.title, entry.title + " comes in a later build of Vorn.")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 8
            spacing: 8
            NavItem {
                objectName: "pro-hub-back"
                implicitWidth: 40
                implicitHeight: 40
                label: "Back"
                onClicked: hub.back()
                VornIcon { anchors.centerIn: parent; name: "arrow_back"; size: 22; color: Theme.tk.ink }
            }
            VornText { Layout.fillWidth: true; textStyle: "titleLarge"; text: "Pro tools" }
        }
        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: grid.implicitHeight + 48
            clip: true
            GridLayout {
                id: grid
                x: 24
                y: 12
                width: Math.min(parent.width - 48, 1280)
                columns: width >= 900 ? 3 : (width >= 560 ? 2 : 1)
                columnSpacing: 12
                rowSpacing: 12
                Repeater {
                    model: hub.entries
                    T.AbstractButton {
                        id: tile
                        required property var modelData
                        objectName: "pro-" + modelData.id
                        Layout.fillWidth: true
                        implicitHeight: 96
                        hoverEnabled: true
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: hub.activate(modelData)
                        background: Rectangle {
                            radius: 20
                            color: tile.hovered ? Theme.blend(Theme.tk.hover, Theme.tk.surface) : Theme.tk.surface
                            border.width: tile.visualFocus ? 1.5 : 1
                            border.color: tile.visualFocus ? Theme.tk.accent : Theme.tk.hairline
                        }
                        contentItem: RowLayout {
                            spacing: 14
                            VornIcon { Layout.leftMargin: 16; name: tile.modelData.icon; size: 24 }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.rightMargin: 16
                                spacing: 2
                                VornText { Layout.fillWidth: true; textStyle: "titleMedium"; text: tile.modelData.title; elide: Text.ElideRight }
                                VornText { Layout.fillWidth: true; textStyle: "bodySmall"; text: tile.modelData.subtitle; wrapMode: Text.Wrap; maximumLineCount: 2; elide: Text.ElideRight }
                            }
                        }
                    }
                }
            }
        }
    }
    Keys.onEscapePressed: back()
}
