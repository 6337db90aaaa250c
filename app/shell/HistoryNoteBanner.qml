// The one-line note about local history (a damaged file that was set aside) with its "OK" button.
import QtQuick
import QtQuick.Layouts
import Vorn

Rectangle {
    id: banner
    property string note
    signal dismissed()
    objectName: "history-note"
    implicitHeight: 48
    color: Theme.blend(Theme.alpha(Theme.tk.infoTone, 0.14), Theme.tk.canvas)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: note

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 16
        spacing: 12
        VornIcon { name: "info"; color: Theme.tk.infoTone }
        VornText {
            objectName: "history-note-text"
            Layout.fillWidth: true
            textStyle: "bodyMedium"
            color: Theme.tk.ink
            text: banner.note
            elide: Text.ElideRight
        }
        VornButton {
            objectName: "history-note-dismiss"
            kind: "text"
            text: "OK"
            onClicked: banner.dismissed()
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.tk.hairline
    }
}
