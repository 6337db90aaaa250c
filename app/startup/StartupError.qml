// Shown in place of the app when start-up fails; always dark. It speaks of the engine only when binding the
// engine failed.
import QtQuick
import QtQuick.Layouts

Rectangle {
    id: screen
    required property string errorText
    property bool engineFailure: true
    color: "#0f1115"

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 900)
        spacing: 0

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Vorn could not start"
            color: "#e6e8ec"
            font.pixelSize: 24
            font.weight: Font.DemiBold
        }
        Item { implicitHeight: 12 }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            objectName: "startup-error-sentence"
            text: screen.engineFailure
                  ? "Its diagnostic engine could not be loaded. Reinstalling usually fixes this."
                  : "Something went wrong while it was starting. Reopening Vorn usually fixes this."
            color: "#c3c9d4"
        }
        Item { implicitHeight: 16 }
        TextEdit {
            objectName: "startup-error"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.pixelSize: 12
            color: "#9aa3b2"
            text: screen.errorText
        }
    }
}
