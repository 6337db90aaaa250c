// A plain home page: the product, its engine and the state of local history.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: page
    required property QtObject root

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 12

        Text {
            text: "Vorn"
            color: "#e6e8ec"
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "home-build"
            text: "Version " + page.root.appVersion + " · engine " + page.root.engineVersion
            textFormat: Text.PlainText
            color: "#9aa3b2"
        }

        Rectangle {
            objectName: "history-error"
            visible: !page.root.historyOpen
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            implicitHeight: failure.implicitHeight + 32
            radius: 20
            color: "#171a21"
            border.color: "#2a2f3a"
            ColumnLayout {
                id: failure
                anchors.fill: parent
                anchors.margins: 16
                spacing: 6
                Text {
                    text: page.root.historyFailureTitle
                    textFormat: Text.PlainText
                    color: "#e6e8ec"
                    font.pixelSize: 18
                }
                Text {
                    Layout.fillWidth: true
                    text: page.root.historyFailureExplanation
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#c3c9d4"
                }
                Text {
                    Layout.fillWidth: true
                    text: page.root.historyFailureAdvice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#c3c9d4"
                }
                Text {
                    text: "Technical details"
                    color: "#9aa3b2"
                    font.pixelSize: 12
                }
                TextEdit {
                    objectName: "history-failure-details"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    color: "#9aa3b2"
                    font.pixelSize: 12
                    text: page.root.historyFailureDetails + "\nFolder: " + page.root.historyFailureFolder
                }
            }
        }

        Text {
            objectName: "home-history"
            visible: page.root.historyOpen
            text: page.root.history && page.root.history.recording
                  ? "Local history is recording (" + page.root.history.samples + " samples so far)."
                  : "Local history is ready. Recording is off."
            textFormat: Text.PlainText
            color: "#c3c9d4"
        }

        Item { Layout.fillHeight: true }
    }

    Component.onCompleted: if (page.root.history) page.root.history.refresh()
}
