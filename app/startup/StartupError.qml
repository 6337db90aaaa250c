// Shown in place of the app when start-up fails, always in the dark theme. It speaks of the engine only
// when binding the engine failed; the error's text can be selected and copied.
import QtQuick
import QtQuick.Layouts
import Vorn

Rectangle {
    id: screen
    required property string errorText
    property bool engineFailure: true
    color: Theme.tk.canvas

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 900)
        spacing: 0

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Vorn could not start"
            color: Theme.tk.ink
            font.family: Theme.fontFamilies[0]
            font.pixelSize: 24
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
        }
        Item { implicitHeight: 12 }
        VornText {
            objectName: "startup-error-sentence"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textStyle: "bodyLarge"
            color: Theme.tk.inkMuted
            text: screen.engineFailure
                  ? "Its diagnostic engine could not be loaded. Reinstalling usually fixes this."
                  : "Something went wrong while it was starting. Reopening Vorn usually fixes this."
        }
        Item { implicitHeight: 16 }
        TextEdit {
            objectName: "startup-error"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.family: Theme.fontFamilies[0]
            font.pixelSize: 12
            color: Theme.tk.inkFaint
            selectionColor: Theme.alpha(Theme.tk.accent, 0.35)
            text: screen.errorText
        }
    }
}
