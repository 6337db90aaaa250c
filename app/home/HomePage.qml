// A plain home page: the product, its engine and the state of local history.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

Item {
    id: page
    required property QtObject root
    property bool dark: true
    readonly property color ink: dark ? "#e6e8ec" : "#15181e"
    readonly property color inkMuted: dark ? "#9aa3b2" : "#5b6472"
    readonly property color body: dark ? "#c3c9d4" : "#2f3540"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 12

        Text {
            text: "Vorn"
            color: page.ink
            font.pixelSize: 28
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "home-page"
            visible: page.root.pageId !== undefined && page.root.pageId !== "overview"
            text: "Page: " + page.root.pageId
            textFormat: Text.PlainText
            color: page.inkMuted
        }
        Text {
            objectName: "home-build"
            text: "Version " + page.root.appVersion + " · engine " + page.root.engineVersion
            textFormat: Text.PlainText
            color: page.inkMuted
        }

        Rectangle {
            objectName: "history-error"
            visible: !page.root.historyOpen
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            implicitHeight: failure.implicitHeight + 32
            radius: 20
            color: page.dark ? "#171a21" : "#ffffff"
            border.color: page.dark ? "#2a2f3a" : "#dde1e8"
            ColumnLayout {
                id: failure
                anchors.fill: parent
                anchors.margins: 16
                spacing: 6
                Text {
                    text: page.root.historyFailureTitle
                    textFormat: Text.PlainText
                    color: page.ink
                    font.pixelSize: 18
                }
                Text {
                    Layout.fillWidth: true
                    text: page.root.historyFailureExplanation
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: page.body
                }
                Text {
                    Layout.fillWidth: true
                    text: page.root.historyFailureAdvice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: page.body
                }
                Text {
                    text: "Technical details"
                    color: page.inkMuted
                    font.pixelSize: 12
                }
                TextEdit {
                    objectName: "history-failure-details"
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    color: page.inkMuted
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
            color: page.body
        }

        Item { Layout.fillHeight: true }
    }

    Component.onCompleted: if (page.root.history) page.root.history.refresh()
}
