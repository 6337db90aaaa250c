// The Advanced tools list under a back button to Settings: the startup apps row, then the 18 tools; each
// row opens its page.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

ShellPage {
    id: page
    property QtObject home
    title: "Advanced tools"
    subtitle: "Deeper looks at what this PC recorded, and tools for experienced users."

    BackBar {
        objectName: "advanced-back-settings"
        label: "Settings"
        onClicked: page.home.go("settings")
    }
    BentoCard {
        objectName: "advanced-list"
        Layout.fillWidth: true
        inset: 6
        Column {
            spacing: 0
            Repeater {
                model: page.home ? page.home.advancedTools : []
                T.AbstractButton {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "advanced-" + modelData.id
                    width: parent.width
                    implicitHeight: 56
                    hoverEnabled: true
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.title
                    Accessible.description: modelData.subtitle
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: page.home.go(modelData.id)
                    background: Rectangle {
                        radius: 14
                        color: row.hovered ? Theme.tk.hover : "transparent"
                        border.width: row.visualFocus ? 1.5 : 0
                        border.color: Theme.tk.accent
                    }
                    contentItem: RowLayout {
                        spacing: 14
                        VornIcon { Layout.leftMargin: 10; name: row.modelData.icon; size: 20 }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 1
                            VornText { Layout.fillWidth: true; textStyle: "titleMedium"; text: row.modelData.title; elide: Text.ElideRight }
                            VornText { Layout.fillWidth: true; textStyle: "bodySmall"; text: row.modelData.subtitle; elide: Text.ElideRight }
                        }
                        VornIcon { Layout.rightMargin: 10; name: "chevron_right"; size: 20; color: Theme.tk.inkFaint }
                    }
                }
            }
        }
    }
}
