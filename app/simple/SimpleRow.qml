// One line of a SimpleGroup: `title`, optional `subtitle` and `note`, an optional `icon` before the text,
// an optional `chevron`; when `tappable` (the default once `tapped` is connected) the whole row is one
// button with hover and focus, activated by a click or the keyboard.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

T.AbstractButton {
    id: row
    property string title
    property string subtitle
    property string note
    property string iconName
    property bool chevron: false
    property bool tappable: true
    signal tapped()
    implicitHeight: Math.max(44, textColumn.implicitHeight + 20)
    hoverEnabled: tappable
    focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
    Accessible.role: tappable ? Accessible.Button : Accessible.StaticText
    Accessible.name: subtitle.length > 0 ? title + ", " + subtitle : title
    onClicked: if (tappable) row.tapped()
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    HoverHandler { cursorShape: row.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor }
    background: Rectangle {
        color: row.tappable && row.hovered ? Theme.tk.hover : "transparent"
        border.width: row.visualFocus ? 2 : 0
        border.color: Theme.tk.accent
    }
    contentItem: Item {}
    RowLayout {
        x: 16
        width: row.width - 32
        height: row.height
        spacing: 12
        VornIcon { visible: row.iconName.length > 0; name: row.iconName; size: 20 }
        ColumnLayout {
            id: textColumn
            Layout.fillWidth: true
            spacing: 2
            VornText { Layout.fillWidth: true; textStyle: "bodyLarge"; text: row.title; wrapMode: Text.Wrap }
            VornText { Layout.fillWidth: true; visible: row.subtitle.length > 0; textStyle: "bodySmall"; text: row.subtitle; wrapMode: Text.Wrap }
            VornText { Layout.fillWidth: true; visible: row.note.length > 0; textStyle: "bodySmall"; color: Theme.tk.inkFaint; text: row.note; wrapMode: Text.Wrap }
        }
        VornIcon { visible: row.chevron; name: "chevron_right"; size: 18; color: Theme.tk.inkFaint }
    }
}
