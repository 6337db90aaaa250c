// A problem: a "Problem" badge, `text` in the danger tone ("history-error") and, when `retryable`,
// "Try again" that emits retry().
import QtQuick
import QtQuick.Layouts
import Vorn

RowLayout {
    id: line
    property string text
    property bool retryable: false
    signal retry()
    spacing: 10
    VornBadge { text: "Problem"; tone: "danger" }
    VornText {
        objectName: "history-error"
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: line.text
    }
    VornButton {
        visible: line.retryable
        kind: "text"
        text: "Try again"
        onClicked: line.retry()
    }
}
