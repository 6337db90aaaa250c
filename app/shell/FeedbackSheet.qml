// The feedback sheet until its screen arrives: a dialog that says so, with a button to close it.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

T.Popup {
    id: sheet
    objectName: "feedback-sheet"
    modal: true
    dim: true
    anchors.centerIn: T.Overlay.overlay
    width: Math.min(480, (parent ? parent.width : 480) - 48)
    padding: 20
    T.Overlay.modal: Rectangle { color: Theme.alpha(Theme.tk.overlay, 0.5) }
    background: Rectangle {
        radius: 20
        color: Theme.tk.surface
        border.color: Theme.tk.hairline
        border.width: 1
    }
    contentItem: ColumnLayout {
        spacing: 12
        VornText { textStyle: "titleLarge"; text: "Send feedback" }
        VornText {
            Layout.fillWidth: true
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: "Sending feedback from Vorn comes in a later build. Nothing was sent."
        }
        VornButton {
            objectName: "feedback-close"
            Layout.alignment: Qt.AlignRight
            kind: "filled"
            text: "Close"
            onClicked: sheet.close()
        }
    }
}
