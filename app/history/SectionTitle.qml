// A section heading of a history page: `title` (titleLarge, a heading) and an optional `subtitle`.
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    property string title
    property string subtitle
    spacing: 2
    VornText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        textStyle: "titleLarge"
        text: parent.title
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    VornText {
        Layout.fillWidth: true
        visible: parent.subtitle.length > 0
        textStyle: "bodySmall"
        text: parent.subtitle
        wrapMode: Text.Wrap
    }
}
