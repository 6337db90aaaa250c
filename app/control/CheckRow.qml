// A check-box line: the box in front of `title`, an optional `subtitle` (one or more lines, small) and a
// trailing `note`; `dense` tightens it. `toggled(checked)` comes with the new state when the user ticks;
// `active: false` makes the row inactive. The row's key is its objectName. A check box to the accessibility
// tree, checked as drawn: the box follows `ticked` and never ticks itself, so a refused tick stays unticked.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

T.CheckBox {
    id: row
    property string title
    property string subtitle
    property string subtitleColorKey: ""
    property string consequence
    property string note
    property bool dense: false
    property bool active: true
    property bool ticked: false
    signal toggled(bool checked)
    enabled: active
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    checked: ticked
    nextCheckState: () => checkState
    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight + (dense ? 8 : 16)
    Accessible.name: title
    // The row's other texts, which a reader does not read inside a check box.
    Accessible.description: [subtitle, consequence, note].filter(t => t.length > 0).join(". ")
    onClicked: row.toggled(!row.ticked)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 8
        color: row.hovered && row.enabled ? Theme.tk.hover : "transparent"
        border.width: row.visualFocus ? Theme.focusRingWidth : 0
        border.color: Theme.focusRing
        Behavior on color { ColorAnimation { duration: 200 * Theme.motionScale } }
    }
    contentItem: Item {}

    RowLayout {
        id: content
        x: 4
        y: row.dense ? 4 : 8
        width: row.width - 8
        spacing: 10
        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            width: 18
            height: 18
            radius: 4
            opacity: row.enabled ? 1 : 0.4
            color: row.ticked ? Theme.tk.brandTone : "transparent"
            border.width: row.ticked ? 0 : 1.5
            border.color: Theme.tk.inkMuted
            VornIcon {
                anchors.centerIn: parent
                visible: row.ticked
                name: "check"
                size: 14
                color: Theme.tk.surface
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            VornText {
                Layout.fillWidth: true
                textStyle: row.dense ? "bodyMedium" : "bodyLarge"
                text: row.title
                Accessible.ignored: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                opacity: row.enabled ? 1 : 0.5
            }
            VornText {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                textStyle: "bodySmall"
                text: row.subtitle
                Accessible.ignored: true
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            VornText {
                objectName: row.objectName.length > 5 ? "consequence-" + row.objectName.substring(5) : ""
                Layout.fillWidth: true
                visible: row.consequence.length > 0
                textStyle: "bodySmall"
                color: Theme.tk.cautionTone
                text: row.consequence
                Accessible.ignored: true
                wrapMode: Text.Wrap
            }
        }
        VornText {
            Layout.alignment: Qt.AlignTop
            visible: row.note.length > 0
            textStyle: "labelLarge"
            text: row.note
            Accessible.ignored: true
        }
    }
}
