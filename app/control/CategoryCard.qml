// One category of the scan results: risk badge, title and size; an expandable list of its items (the first
// 300 in the list's order) with their tick boxes, and the category's select buttons. Whether it is open is
// the list's to keep (`expanded`), so a new order or a new tick leaves it as the user left it.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

Rectangle {
    id: box
    property var card: ({})
    property QtObject controller
    property bool sizeOrder: true
    property bool expanded: false
    signal expandToggled()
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
            onClicked: box.expandToggled()
            Keys.onReturnPressed: clicked()
            background: Rectangle { radius: 8; color: header.hovered ? Theme.tk.hover : "transparent" }
            contentItem: Item {}
            RowLayout {
                id: headerRow
                width: parent.width
                y: 4
                spacing: 10
                RiskBadge { risk: box.card.risk; Layout.alignment: Qt.AlignTop }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    VornText { Layout.fillWidth: true; textStyle: "titleMedium"; text: box.card.title; wrapMode: Text.Wrap }
                    VornText { Layout.fillWidth: true; textStyle: "bodySmall"; text: box.card.subtitle; wrapMode: Text.Wrap }
                }
                VornText { objectName: "cat-size-" + box.card.id; textStyle: "titleMedium"; text: box.card.size }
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
            model: box.expanded ? box.card.items : []
            CheckRow {
                required property var modelData
                objectName: "item-" + modelData.id
                Layout.fillWidth: true
                dense: true
                title: modelData.path
                subtitle: modelData.detail
                consequence: modelData.consequence
                note: modelData.size
                ticked: modelData.ticked
                onToggled: box.controller.toggle(modelData.id)
            }
        }
        VornText {
            visible: box.expanded && (box.card.limitNote || "").length > 0
            textStyle: "bodySmall"
            text: box.card.limitNote || ""
        }
    }
}
