// Keeps the keyboard focus in view of a scrolling page: when the focus moves to a control out of view, and
// when the focused control moves while it was in view (rows added above it, a card growing, the view
// resized), the page scrolls just far enough to show it again. A focus the reader scrolled away from, by
// wheel, keys or scroll bar, stays where it is until the focus moves again.
import QtQuick

Item {
    id: keeper
    property Flickable flickable
    // Room left between the control and the edge of the view.
    property real margin: 12
    visible: false
    readonly property Item focused: flickable ? flickable.Window.activeFocusItem : null
    // The focused control was in view at the last look (or the focus is not in the page).
    property bool follow: true
    property bool moving: false

    function inside(item) {
        if (!flickable || !item || item === flickable) return false
        for (let p = item.parent; p; p = p.parent) if (p === flickable.contentItem) return true
        return false
    }
    function box(item) { return item.mapToItem(flickable.contentItem, 0, 0, item.width, item.height) }
    function shown(item) {
        const r = box(item)
        return r.y >= flickable.contentY - 0.5 && r.y + r.height <= flickable.contentY + flickable.height + 0.5
    }
    function reveal() {
        const item = focused
        if (!flickable || !flickable.visible || !inside(item)) return
        const r = box(item)
        const top = flickable.originY
        const bottom = top + Math.max(0, flickable.contentHeight - flickable.height)
        let to = flickable.contentY
        // A control taller than the view shows its top.
        if (r.y < flickable.contentY || r.height + 2 * margin > flickable.height) to = r.y - margin
        else if (r.y + r.height > flickable.contentY + flickable.height) to = r.y + r.height - flickable.height + margin
        to = Math.max(top, Math.min(bottom, to))
        if (to !== flickable.contentY) {
            moving = true
            flickable.contentY = to
            moving = false
        }
        follow = true
    }
    function followLater() { if (follow) Qt.callLater(keeper.reveal) }

    onFocusedChanged: reveal()
    Connections {
        target: keeper.flickable
        function onContentYChanged() {
            if (keeper.moving) return
            keeper.follow = !keeper.inside(keeper.focused) || keeper.shown(keeper.focused)
        }
        function onContentHeightChanged() { keeper.followLater() }
        function onHeightChanged() { keeper.followLater() }
    }
}
