// What a lab cannot tell: a small heading and one line per note. Takes no space at all without lines.
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    id: notes
    property string title
    property var lines: []
    Layout.fillWidth: true
    visible: lines.length > 0
    spacing: 0
    VornText {
        Layout.fillWidth: true
        Layout.bottomMargin: 6
        textStyle: "titleMedium"
        wrapMode: Text.Wrap
        text: notes.title
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Repeater {
        model: notes.lines
        VornText {
            required property string modelData
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: modelData
        }
    }
}
