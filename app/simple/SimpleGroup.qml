// A card of rows with an optional `title` above it and `footer` under it; a hairline divider stands between
// two neighbouring rows. The rows are the group's children.
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    id: group
    property string title
    property string footer
    default property alias rows: list.data
    spacing: 6
    Layout.bottomMargin: 20
    VornText {
        visible: group.title.length > 0
        Layout.leftMargin: 4
        textStyle: "titleMedium"
        text: group.title
        Accessible.role: Accessible.Heading
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: list.implicitHeight
        radius: 20
        color: Theme.tk.surface
        border.width: 1
        border.color: Theme.tk.hairline
        clip: true
        ColumnLayout {
            id: list
            width: parent.width
            spacing: 0
        }
        Repeater {
            model: Math.max(0, list.children.length - 1)
            Rectangle {
                required property int index
                x: 0
                width: parent.width
                height: 1
                y: list.children[index + 1] ? list.children[index + 1].y : 0
                color: Theme.tk.hairline
            }
        }
    }
    VornText {
        visible: group.footer.length > 0
        Layout.leftMargin: 4
        Layout.fillWidth: true
        textStyle: "bodySmall"
        wrapMode: Text.Wrap
        text: group.footer
    }
}
