// A full-screen page pushed over the home: an app bar with the back button and the title, and the tool's
// page as its body; without a body, a card that says plainly that its screen is not in this build yet.
import QtQuick
import QtQuick.Layouts
import Vorn

VornBackdrop {
    id: pushed
    property string title
    property string sentence: "This tool comes in a later build of Vorn."
    property Component body: null
    // Why the data folder is not used, for a tool that keeps state there; empty for none.
    property string dataFolderNotice
    signal back()
    objectName: "pushed-page"

    Component.onCompleted: backButton.forceActiveFocus(Qt.TabFocusReason)
    Keys.onEscapePressed: back()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: Theme.tk.canvas
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                spacing: 8
                NavItem {
                    id: backButton
                    objectName: "pushed-back"
                    implicitWidth: 40
                    implicitHeight: 40
                    label: "Back"
                    onClicked: pushed.back()
                    VornIcon { anchors.centerIn: parent; name: "arrow_back"; size: 22; color: Theme.tk.ink }
                }
                VornText {
                    objectName: "pushed-title"
                    Layout.fillWidth: true
                    textStyle: "titleLarge"
                    text: pushed.title
                    elide: Text.ElideRight
                }
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.tk.hairline }
        }
        DataFolderNotice {
            Layout.fillWidth: true
            visible: pushed.dataFolderNotice.length > 0
            text: pushed.dataFolderNotice
        }
        Loader {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: pushed.body !== null
            sourceComponent: pushed.body
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: pushed.body === null
            EmptyState {
                x: 32
                y: 32
                width: Math.min(parent.width - 64, 720)
                icon: "construction"
                title: "Not in this build yet"
                message: pushed.sentence
            }
        }
    }
}
