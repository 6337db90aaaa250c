// Tile hover (used by StatTile): wraps one card; while the pointer is over it a 1-px ring of `ink` at 5 %
// shows around it, animated over 140 ms (at once under reduced motion). `hovered` reports the state.
import QtQuick
import Vorn

Item {
    id: hoverable
    default property Item card
    readonly property bool hovered: hover.hovered
    implicitWidth: card ? card.implicitWidth : 0
    implicitHeight: card ? card.implicitHeight : 0

    Rectangle {
        anchors.fill: parent
        anchors.margins: -1
        radius: 21
        color: hoverable.hovered ? Theme.alpha(Theme.tk.ink, 0.05) : "transparent"
        Behavior on color { ColorAnimation { duration: 140 * Theme.motionScale } }
    }
    onCardChanged: {
        if (!card) return
        card.parent = hoverable
        card.anchors.fill = hoverable
    }
    HoverHandler { id: hover }
}
