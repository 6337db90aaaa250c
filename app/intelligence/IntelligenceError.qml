// An analysis page's failure: an error icon, the message ("intelligence-error") and "Try again"
// ("intelligence-retry") that emits retry().
import QtQuick
import QtQuick.Layouts
import Vorn

RowLayout {
    id: line
    property string message
    signal retry()
    spacing: 10
    VornIcon { name: "error_outline"; color: Theme.tk.dangerTone }
    VornText {
        objectName: "intelligence-error"
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: line.message
    }
    VornButton {
        objectName: "intelligence-retry"
        kind: "text"
        text: "Try again"
        onClicked: line.retry()
    }
}
