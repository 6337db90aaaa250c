// The scroll bar of a scrolling page or list: a thumb whose length is the share of the content in view and
// whose place is the view's place; drag the thumb to scroll, press the track to move a page towards the press
// (held, it goes on). Set `parent` and `flickable` to the Flickable it stands in, so it stays put while the
// content moves. Hidden while everything fits. It takes no keyboard focus: `keyScroll(event)` gives the page
// keys (Page Up/Down, Home/End, Ctrl+Home/End, Up/Down or Left/Right) to the page's own key handler. Only
// QtQuick, so a page that shows one loads nothing more.
import QtQuick
import Vorn

Item {
    id: bar
    property Flickable flickable
    property int orientation: Qt.Vertical
    readonly property bool vertical: orientation === Qt.Vertical
    // Lengths along the bar: the view, the content, and the furthest the view can go.
    readonly property real viewLength: flickable ? (vertical ? flickable.height : flickable.width) : 0
    readonly property real contentLength: flickable ? (vertical ? flickable.contentHeight : flickable.contentWidth) : 0
    readonly property real range: Math.max(0, contentLength - viewLength)
    readonly property real offset: flickable ? (vertical ? flickable.contentY - flickable.originY
                                                         : flickable.contentX - flickable.originX) : 0
    readonly property real trackLength: vertical ? height : width
    readonly property real thumbLength: range <= 0 ? trackLength
        : Math.min(trackLength, Math.max(32, trackLength * viewLength / contentLength))
    readonly property real thumbStart: range <= 0 ? 0
        : (trackLength - thumbLength) * Math.max(0, Math.min(1, offset / range))
    readonly property bool active: mouse.containsMouse || mouse.pressed
    // One step of an arrow key, and what a page leaves of the one before so the reader keeps their line.
    property real step: 48
    property real pageOverlap: 48

    visible: range > 0.5
    implicitWidth: vertical ? 12 : 0
    implicitHeight: vertical ? 0 : 12
    width: vertical ? implicitWidth : (parent ? parent.width : 0)
    height: vertical ? (parent ? parent.height : 0) : implicitHeight
    x: vertical && parent ? parent.width - width : 0
    y: !vertical && parent ? parent.height - height : 0
    z: 10

    Accessible.role: Accessible.ScrollBar
    Accessible.name: vertical ? "Vertical scroll bar" : "Horizontal scroll bar"

    // The view moved to `to` (along the bar), held within the content.
    function scrollTo(to) {
        if (!flickable) return
        const at = Math.max(0, Math.min(range, to))
        if (vertical) flickable.contentY = flickable.originY + at
        else flickable.contentX = flickable.originX + at
    }
    function scrollBy(delta) { scrollTo(offset + delta) }
    function pageLength() { return Math.max(step, viewLength - pageOverlap) }

    // The page keys; true when the key moved (or would move) the view. A key the focused control uses itself
    // never comes here: it takes it first. A text box keeps every one of them.
    function keyScroll(event) {
        if (!flickable || !flickable.visible) return false
        const focused = flickable.Window.activeFocusItem
        if (focused && focused.cursorPosition !== undefined && focused.selectByMouse !== undefined) return false
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        const plain = modifiers === Qt.NoModifier
        const ctrl = modifiers === Qt.ControlModifier
        const back = vertical ? Qt.Key_Up : Qt.Key_Left
        const forth = vertical ? Qt.Key_Down : Qt.Key_Right
        switch (event.key) {
        case Qt.Key_PageDown: if (!plain) return false; scrollBy(pageLength()); return true
        case Qt.Key_PageUp: if (!plain) return false; scrollBy(-pageLength()); return true
        case Qt.Key_Home: if (!plain && !ctrl) return false; scrollTo(0); return true
        case Qt.Key_End: if (!plain && !ctrl) return false; scrollTo(range); return true
        case back: if (!plain) return false; scrollBy(-step); return true
        case forth: if (!plain) return false; scrollBy(step); return true
        }
        return false
    }

    Rectangle {
        id: track
        anchors.fill: parent
        color: bar.active ? Theme.alpha(Theme.tk.ink, 0.06) : "transparent"
    }
    Rectangle {
        id: thumb
        objectName: "scroll-thumb"
        readonly property real thickness: bar.active ? 8 : 6
        x: bar.vertical ? (bar.width - thickness) / 2 : bar.thumbStart
        y: bar.vertical ? bar.thumbStart : (bar.height - thickness) / 2
        width: bar.vertical ? thickness : bar.thumbLength
        height: bar.vertical ? bar.thumbLength : thickness
        radius: thickness / 2
        color: mouse.pressed && mouse.dragging ? Theme.tk.ink
             : bar.active ? Theme.tk.inkMuted : Theme.alpha(Theme.tk.inkMuted, 0.55)
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        // Where on the thumb the drag took it, or the way a press on the track pages (-1 or 1).
        property real grip: 0
        property bool dragging: false
        property int paging: 0
        function along(m) { return bar.vertical ? m.y : m.x }
        function page() {
            const at = bar.vertical ? mouse.mouseY : mouse.mouseX
            // Paging stops once the thumb reaches the press.
            if (paging < 0 && at >= bar.thumbStart) return false
            if (paging > 0 && at <= bar.thumbStart + bar.thumbLength) return false
            bar.scrollBy(paging * bar.pageLength())
            return true
        }
        onPressed: m => {
            const at = along(m)
            if (at >= bar.thumbStart && at <= bar.thumbStart + bar.thumbLength) {
                dragging = true
                grip = at - bar.thumbStart
            } else {
                paging = at < bar.thumbStart ? -1 : 1
                page()
                repeat.interval = 400
                repeat.start()
            }
        }
        onPositionChanged: m => {
            if (!dragging) return
            const free = bar.trackLength - bar.thumbLength
            if (free > 0) bar.scrollTo((along(m) - grip) / free * bar.range)
        }
        onReleased: { dragging = false; paging = 0; repeat.stop() }
        onCanceled: { dragging = false; paging = 0; repeat.stop() }
        Timer {
            id: repeat
            repeat: true
            onTriggered: {
                interval = 60
                if (!mouse.pressed || !mouse.page()) stop()
            }
        }
    }
}
