// A card of rows with an optional `title` (a heading) above it and `footer` under it; a hairline divider
// stands between two neighbouring rows, each stretched to the card's width. With `label` the group is one
// accessibility container of that name. `bottomGap` is the free space under it.
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    id: group
    property string title
    property string footer
    property string label
    property real bottomGap: 20
    default property alias rows: list.data
    spacing: 6
    Layout.bottomMargin: bottomGap
    Accessible.role: label.length > 0 ? Accessible.Grouping : Accessible.NoRole
    Accessible.name: label
    VornText {
        visible: group.title.length > 0
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.fillWidth: true
        textStyle: "titleMedium"
        wrapMode: Text.Wrap
        text: group.title
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: list.implicitHeight
        radius: 20
        color: Theme.tk.surface
        border.width: 1
        border.color: Theme.tk.hairline
        clip: true
        Column {
            id: list
            // The rows on show (a Repeater among the children is not one).
            readonly property var shownRows: {
                const out = []
                for (let i = 0; i < visibleChildren.length; ++i)
                    if (visibleChildren[i].height > 0) out.push(visibleChildren[i])
                return out
            }
            width: parent.width
            spacing: 0
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i) children[i].width = Qt.binding(() => list.width)
            }
        }
        Repeater {
            objectName: "group-dividers"
            model: Math.max(0, list.shownRows.length - 1)
            Rectangle {
                required property int index
                width: parent.width
                height: 1
                y: list.shownRows[index + 1] ? list.shownRows[index + 1].y : 0
                color: Theme.tk.hairline
            }
        }
    }
    VornText {
        visible: group.footer.length > 0
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.fillWidth: true
        textStyle: "bodySmall"
        wrapMode: Text.Wrap
        text: group.footer
    }
}
