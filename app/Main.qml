// The root view: the home page, with the one-line history notice above it until dismissed.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Rectangle {
    id: main
    required property QtObject root
    readonly property bool dark: root.dark === undefined ? true : root.dark
    color: dark ? "#0f1115" : "#f6f7f9"

    // Around the whole shell; it never prompts in this build. The shell's navigation footer holds
    // UpdateChip { controller: root.updates } (a tap opens Settings), and Settings shows
    // UpdatesCard { controller: root.updates } below the history recording card, both only when root.updates is set.
    UpdatePromptHost {
        anchors.fill: parent
        controller: main.root.updates !== undefined ? main.root.updates : null

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            Rectangle {
                objectName: "history-note"
                visible: main.root.historyNotice.length > 0
                Layout.fillWidth: true
                Layout.preferredHeight: visible ? 48 : 0
                color: main.dark ? "#1d2430" : "#e4e9f2"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 16
                    Text {
                        Layout.fillWidth: true
                        text: main.root.historyNotice
                        textFormat: Text.PlainText
                        color: main.dark ? "#e6e8ec" : "#15181e"
                        elide: Text.ElideRight
                    }
                    Button {
                        objectName: "history-note-dismiss"
                        text: "OK"
                        onClicked: main.root.dismissHistoryNotice()
                    }
                }
            }

            HomePage {
                Layout.fillWidth: true
                Layout.fillHeight: true
                root: main.root
                dark: main.dark
            }
        }
    }
}
