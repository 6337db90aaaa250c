// One level of a whole as rectangles whose areas follow their values (the storage map): `items`
// [{id, label, valueText, value, openable, detail}] in any order, `selected` (the id shown as selected).
// Tiles are laid out largest first; openable tiles take focus, show the hand pointer, open on a click or
// Enter/Space (`tap(item)`), and while hovered dim the others (`hover(id)` after every hover change; null
// when none). Every tile shows its tooltip after 250 ms, under the pointer or with the keyboard focus.
// Tile keys: "xray-tile-<id>". Give the treemap a bounded width and height.
import QtQuick
import QtQuick.Templates as T
import Vorn

Item {
    id: map
    property var items: []
    property var selected: null
    // The colour the map stands on (a card's), which shows between its tiles.
    property color ground: Theme.tk.surface
    readonly property var hovered: layout.hovered
    signal tap(var item)
    signal hover(var id)

    TreemapLayout {
        id: layout
        items: map.items || []
        width: map.width
        height: map.height
        onHoverReported: (id) => map.hover(id === undefined ? null : id)
    }

    Repeater {
        model: layout.tiles
        delegate: T.AbstractButton {
            id: tile
            required property var modelData
            readonly property bool isHovered: layout.hovered !== undefined && layout.hovered !== null && layout.hovered === modelData.id
            readonly property bool dimmed: layout.hovered !== undefined && layout.hovered !== null && !isHovered
            readonly property bool isSelected: map.selected !== null && map.selected !== undefined && map.selected === modelData.id
            readonly property color baseFill: Theme.alpha(Theme.tk.ink, modelData.fillAlpha)
            objectName: "xray-tile-" + modelData.id
            // On whole pixels: each gap is then exactly 3 px, and the focus ring fits in it without touching
            // a neighbour's edge.
            x: Math.round(modelData.x)
            y: Math.round(modelData.y)
            width: Math.round(modelData.x + modelData.width) - x
            height: Math.round(modelData.y + modelData.height) - y
            enabled: true
            hoverEnabled: true
            focusPolicy: modelData.openable ? Qt.StrongFocus : Qt.NoFocus
            Accessible.role: modelData.openable ? Accessible.Button : Accessible.StaticText
            Accessible.name: modelData.accessibleLabel
            onHoveredChanged: hovered ? layout.enter(modelData.id) : layout.leave(modelData.id)
            onClicked: if (modelData.openable) map.tap(modelData.item)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()

            HoverHandler { cursorShape: tile.modelData.openable ? Qt.PointingHandCursor : Qt.ArrowCursor }

            background: Rectangle {
                radius: 8
                color: tile.isHovered ? Theme.blend(Theme.tk.hover, tile.baseFill) : tile.baseFill
                border.width: 1
                border.color: tile.isHovered || tile.isSelected ? Theme.alpha(Theme.tk.ink, 0.7)
                            : tile.modelData.rank === 0 ? Theme.alpha(Theme.tk.brandTone, 0.75)
                            : tile.dimmed ? Theme.alpha(Theme.tk.hairline, 0.5) : Theme.tk.hairline
                Behavior on color { ColorAnimation { duration: 120 * Theme.motionScale } }
                Behavior on border.color { ColorAnimation { duration: 120 * Theme.motionScale } }
            }
            // The focus ring stands outside the tile, in the gap around it, on a band of the map's ground that
            // keeps it apart from every fill and edge, hovered and selected ones too; a tile a few pixels wide
            // still shows it. Above the tiles beside it.
            z: visualFocus ? 1 : 0
            Rectangle {
                anchors.fill: parent
                anchors.margins: -3
                radius: 11
                color: "transparent"
                border.width: 4
                border.color: map.ground
                visible: tile.visualFocus
            }
            Rectangle {
                objectName: "tile-focus"
                anchors.fill: parent
                anchors.margins: -2
                radius: 10
                color: "transparent"
                border.width: Theme.focusRingWidth
                border.color: Theme.focusRing
                visible: tile.visualFocus
            }
            contentItem: Item {
                clip: true
                Accessible.ignored: true
                Column {
                    x: 10
                    y: 8
                    width: parent.width - 20
                    VornText {
                        objectName: "tile-label"
                        width: parent.width
                        visible: tile.modelData.showLabel
                        textStyle: "labelLarge"
                        text: tile.modelData.label
                        Accessible.ignored: true  // the tile's name says it
                        elide: Theme.nameElide
                        maximumLineCount: 1
                    }
                    VornText {
                        objectName: "tile-value"
                        width: parent.width
                        visible: tile.modelData.showValue
                        textStyle: "bodySmall"
                        text: tile.modelData.valueText
                        Accessible.ignored: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
            leftPadding: 0
            rightPadding: 0
            topPadding: 0
            bottomPadding: 0

            readonly property alias tooltipShown: tip.visible
            VornToolTip {
                id: tip
                objectName: "tile-tooltip"
                delay: 250
                // By pointer or by keyboard: a tile reached by Tab says what it is, as it does under the pointer.
                visible: tile.hovered || tile.visualFocus
                text: tile.modelData.tooltip
            }
        }
    }
}
