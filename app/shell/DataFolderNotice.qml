// The one sentence on a data folder that Vorn does not use (a link it never follows, or not a folder it can
// open): shown above each page that keeps state there, and on pushed tools that do.
import QtQuick
import QtQuick.Layouts
import Vorn

Rectangle {
    id: notice
    property string text
    objectName: "data-folder-notice"
    implicitHeight: Math.max(48, sentence.implicitHeight + 24)
    color: Theme.blend(Theme.alpha(Theme.tk.cautionTone, 0.16), Theme.tk.canvas)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 16
        spacing: 12
        VornIcon { name: "link_off"; size: 20; color: Theme.tk.cautionTone }
        VornText {
            id: sentence
            objectName: "data-folder-notice-text"
            Layout.fillWidth: true
            textStyle: "bodyMedium"
            color: Theme.tk.ink
            wrapMode: Text.Wrap
            text: notice.text
        }
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.tk.hairline
    }
}
