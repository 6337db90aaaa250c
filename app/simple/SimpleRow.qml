// One line of a SimpleGroup: `title`, optional `subtitle` and `note`; in front, `leading` (any control) or
// else `iconName`; at the end, `trailing` (any control) and a `chevron`. With `tapAction` (a function) the
// whole row is one button (hover colour, focus ring, click or keyboard activation, announced as its title
// and subtitle, then its note); without it the row is plain text, read the same. With `stackOnNarrow`, when the width inside the row's
// margins is below 440 the end part moves to a second line, under the text and aligned left.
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
    property Item leading: null
    property Item trailing: null
    property bool chevron: false
    property bool stackOnNarrow: false
    property var tapAction: null
    readonly property bool interactive: typeof tapAction === "function"
    readonly property bool hasEnd: trailing !== null || chevron
    readonly property bool narrow: stackOnNarrow && hasEnd && availableWidth < 440

    leftPadding: 16
    rightPadding: 16
    topPadding: 10
    bottomPadding: 10
    implicitWidth: 320
    implicitHeight: Math.max(44, contentItem.implicitHeight + topPadding + bottomPadding)
    hoverEnabled: interactive
    focusPolicy: interactive ? Qt.StrongFocus : Qt.NoFocus
    Accessible.role: interactive ? Accessible.Button : Accessible.StaticText
    // Its texts are read in its name, the note beside it too: a row that does nothing in this version says so.
    Accessible.name: (subtitle.length > 0 ? title + ", " + subtitle : title) + (note.length > 0 ? ". " + note : "")
    onClicked: if (interactive) row.tapAction()
    Keys.onReturnPressed: if (interactive) row.tapAction()
    Keys.onEnterPressed: if (interactive) row.tapAction()

    onLeadingChanged: if (leading) leading.parent = leadingSlot
    onTrailingChanged: if (trailing) trailing.parent = trailingSlot
    Component.onCompleted: {
        if (leading) leading.parent = leadingSlot
        if (trailing) trailing.parent = trailingSlot
    }

    HoverHandler { enabled: row.interactive; cursorShape: Qt.PointingHandCursor }
    background: Rectangle {
        color: row.interactive && row.hovered ? Theme.tk.hover : "transparent"
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.width: Theme.focusRingWidth
            border.color: Theme.focusRing
            visible: row.interactive && row.visualFocus
        }
    }

    contentItem: Item {
        implicitHeight: row.narrow ? top.implicitHeight + 8 + endPart.implicitHeight : top.implicitHeight
        RowLayout {
            id: top
            width: parent.width
            height: row.narrow ? implicitHeight : parent.height
            spacing: 0
            Item {
                id: leadingSlot
                visible: row.leading !== null
                implicitWidth: row.leading ? row.leading.implicitWidth : 0
                implicitHeight: row.leading ? row.leading.implicitHeight : 0
                Layout.rightMargin: 12
            }
            VornIcon {
                visible: row.leading === null && row.iconName.length > 0
                name: row.iconName
                size: 20
                color: Theme.tk.inkMuted
                Layout.rightMargin: 12
            }
            ColumnLayout {
                id: textColumn
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2
                VornText {
                    Layout.fillWidth: true
                    textStyle: "bodyLarge"
                    text: row.title
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                VornText {
                    Layout.fillWidth: true
                    visible: row.subtitle.length > 0
                    textStyle: "bodySmall"
                    text: row.subtitle
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                VornText {
                    Layout.fillWidth: true
                    visible: row.note.length > 0
                    textStyle: "bodySmall"
                    pixelSize: 11
                    color: Theme.tk.inkFaint
                    text: row.note
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }
            // The end part's place on the one-line layout.
            Item {
                visible: row.hasEnd && !row.narrow
                implicitWidth: endPart.implicitWidth
                implicitHeight: endPart.implicitHeight
                Layout.leftMargin: 12
            }
        }
        RowLayout {
            id: endPart
            objectName: row.objectName.length > 0 ? row.objectName + "-end" : ""
            visible: row.hasEnd
            spacing: 0
            x: row.narrow ? 0 : parent.width - implicitWidth
            y: row.narrow ? top.implicitHeight + 8 : Math.round((parent.height - implicitHeight) / 2)
            Item {
                id: trailingSlot
                visible: row.trailing !== null
                implicitWidth: row.trailing ? row.trailing.implicitWidth : 0
                implicitHeight: row.trailing ? row.trailing.implicitHeight : 0
            }
            VornIcon {
                visible: row.chevron
                name: "chevron_right"
                size: 18
                color: Theme.tk.inkFaint
                Layout.leftMargin: row.trailing !== null ? 6 : 0
            }
        }
    }
}
