// One cell of a BentoGrid: `span` (of 12 columns on a wide layout; 3, 4, 6, 8, 12 are usual), an optional
// `compactOrder` (position in the one-column layout; unset means the item's index; -1 moves it to the top),
// and one child (a card or tile) that fills the cell.
import QtQuick

Item {
    id: cell
    property int span: 12
    property var compactOrder
    default property Item child
    implicitHeight: child ? child.implicitHeight : 0
    onChildChanged: {
        if (!child) return
        child.parent = cell
        child.anchors.fill = cell
    }
}
