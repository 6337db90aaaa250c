// One category of the scan results: risk badge, title and size; an expandable list of its items (the first
// 300 in the list's order) with their tick boxes, and the category's select buttons. Whether it is open is
// the list's to keep (`expanded`), so a new order or a new tick leaves it as the user left it. `card` is the
// category's card of the controller's view and `rows` its items' model, both changed in place on a tick.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

Rectangle {
    id: box
    required property var card
    required property QtObject rows
    property QtObject controller
    property bool sizeOrder: true
    property bool expanded: false
    signal expandToggled()
    // Where the keyboard focus goes when the list comes after an action.
    readonly property Item firstControl: header
    objectName: "cat-" + card.id
    implicitHeight: column.implicitHeight + 24
    radius: 14
    color: Theme.tk.surface
    border.width: 1
    border.color: Theme.tk.hairline

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: box.width - 24
        spacing: 8
        T.AbstractButton {
            id: header
            objectName: "cat-open-" + box.card.id
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 8
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            Accessible.name: box.card.title + ", " + box.card.size
            // What the header shows besides, then whether it is open (Qt 6.4 has no expanded state to report).
            Accessible.description: badge.text + ". " + box.card.subtitle + (/[.!?]$/.test(box.card.subtitle) ? " " : ". ")
                                    + (box.expanded ? "Expanded" : "Collapsed")
            onClicked: box.expandToggled()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            background: Rectangle {
                radius: 8
                color: header.hovered ? Theme.tk.hover : "transparent"
                Rectangle {
                    objectName: "cat-focus-" + box.card.id
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.width: Theme.focusRingWidth
                    border.color: Theme.focusRing
                    visible: header.visualFocus
                }
            }
            contentItem: Item {}
            RowLayout {
                id: headerRow
                width: parent.width
                y: 4
                spacing: 10
                RiskBadge { id: badge; risk: box.card.risk; Layout.alignment: Qt.AlignTop; Accessible.ignored: true }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    VornText { Layout.fillWidth: true; textStyle: "titleMedium"; text: box.card.title; wrapMode: Text.Wrap; Accessible.ignored: true }
                    VornText { Layout.fillWidth: true; textStyle: "bodySmall"; text: box.card.subtitle; wrapMode: Text.Wrap; Accessible.ignored: true }
                }
                VornText { objectName: "cat-size-" + box.card.id; textStyle: "titleMedium"; text: box.card.size; Accessible.ignored: true }
                VornIcon { name: box.expanded ? "expand_less" : "expand_more"; size: 20 }
            }
        }
        VornText {
            visible: box.expanded && box.card.risk === "personal"
            Layout.fillWidth: true
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: "These are your own files. Vorn never selects them for you; tick only what you are sure about."
        }
        RowLayout {
            visible: box.expanded && box.card.risk !== "personal"
            spacing: 8
            VornButton {
                objectName: "select-all-" + box.card.id
                kind: "text"
                text: "Select all shown"
                onClicked: box.controller.selectShown(box.card.id, box.sizeOrder)
            }
            VornButton {
                objectName: "select-none-" + box.card.id
                kind: "text"
                text: "Select none"
                onClicked: box.controller.setCategory(box.card.id, false)
            }
        }
        Repeater {
            model: box.expanded ? box.rows : null
            CheckRow {
                required property string itemId
                required property string itemPath
                required property string itemDetail
                required property string itemConsequence
                required property string itemSize
                required property bool itemTicked
                objectName: "item-" + itemId
                Layout.fillWidth: true
                dense: true
                title: itemPath
                subtitle: itemDetail
                consequence: itemConsequence
                note: itemSize
                ticked: itemTicked
                onToggled: box.controller.toggle(itemId)
            }
        }
        VornText {
            visible: box.expanded && (box.card.limitNote || "").length > 0
            textStyle: "bodySmall"
            text: box.card.limitNote || ""
        }
    }
}
