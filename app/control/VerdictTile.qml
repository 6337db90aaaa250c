// One item's safety-check verdict as an expandable row (collapsed at first; click it, or Enter on it, to
// expand). `verdict`: {path, subtitle, tone ("good", "caution", "danger"), checks: [{word, tone, title,
// plain, detail}]} as the cleanup controller's safety card gives it. Title: the path in at most two lines;
// subtitle in the decision's colour; expanded, each check's word in its colour, title, plain text and detail.
// objectName "verdict-<path>".
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

Item {
    id: tile
    property var verdict: ({})
    property bool expanded: false
    readonly property var checks: verdict && verdict.checks ? verdict.checks : []
    function toneColor(tone) {
        return tone === "good" ? Theme.tk.goodTone : tone === "caution" ? Theme.tk.cautionTone : Theme.tk.dangerTone
    }

    objectName: "verdict-" + (verdict.path || "")
    implicitHeight: heading.implicitHeight + (expanded ? body.implicitHeight + 8 : 0)
    Accessible.role: Accessible.Grouping
    Accessible.name: (verdict.path || "") + ". " + (verdict.subtitle || "")

    T.AbstractButton {
        id: heading
        objectName: "verdict-toggle"
        width: parent.width
        implicitHeight: headingColumn.implicitHeight + 16
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Button
        // Qt 6.4 has no expanded state to report: the state is the description, which a reader speaks on a change.
        Accessible.name: tile.verdict.path || ""
        Accessible.description: tile.expanded ? "Expanded" : "Collapsed"
        onClicked: tile.expanded = !tile.expanded
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            radius: 8
            color: heading.hovered ? Theme.tk.hover : "transparent"
            border.width: heading.visualFocus ? Theme.focusRingWidth : 0
            border.color: Theme.focusRing
            Behavior on color { ColorAnimation { duration: 200 * Theme.motionScale } }
        }
        contentItem: Item {}

        ColumnLayout {
            id: headingColumn
            x: 8
            y: 8
            width: parent.width - 16 - 28
            spacing: 2
            VornText {
                objectName: "verdict-title"
                Layout.fillWidth: true
                textStyle: "bodyMedium"
                color: Theme.tk.ink
                text: tile.verdict.path || ""
                Accessible.ignored: true
                wrapMode: Text.WrapAnywhere
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            VornText {
                objectName: "verdict-subtitle"
                Layout.fillWidth: true
                textStyle: "bodySmall"
                color: tile.toneColor(tile.verdict.tone)
                text: tile.verdict.subtitle || ""
                Accessible.ignored: true
                wrapMode: Text.Wrap
            }
        }
        VornIcon {
            x: parent.width - 8 - width
            y: 10
            name: tile.expanded ? "expand_less" : "expand_more"
            size: 20
        }
    }

    ColumnLayout {
        id: body
        visible: tile.expanded
        x: 8
        y: heading.height
        width: parent.width - 16
        spacing: 10
        Repeater {
            model: tile.checks
            RowLayout {
                id: checkRow
                required property var modelData
                required property int index
                objectName: "verdict-check-" + index
                Layout.fillWidth: true
                spacing: 12
                VornText {
                    Layout.preferredWidth: 56
                    Layout.alignment: Qt.AlignTop
                    textStyle: "labelLarge"
                    color: tile.toneColor(checkRow.modelData.tone)
                    text: checkRow.modelData.word
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    VornText {
                        Layout.fillWidth: true
                        textStyle: "labelLarge"
                        color: Theme.tk.ink
                        text: checkRow.modelData.title
                        wrapMode: Text.Wrap
                    }
                    VornText {
                        Layout.fillWidth: true
                        textStyle: "bodySmall"
                        text: checkRow.modelData.plain
                        wrapMode: Text.Wrap
                    }
                    VornText {
                        Layout.fillWidth: true
                        textStyle: "labelSmall"
                        font: {
                            const f = Theme.font("labelSmall")
                            f.family = "monospace"
                            return f
                        }
                        text: checkRow.modelData.detail
                        wrapMode: Text.WrapAnywhere
                    }
                }
            }
        }
    }
}
