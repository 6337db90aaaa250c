// Gives the keyboard focus, with its ring, to a control that a change made by keyboard is about to show:
// `give(area, name)` focuses the control named `name` under `area` once it stands, or with no name (or when
// it has not come within half a second) the first control under `area`. What a page shows may come a few
// frames after the page (a loaded page, a list read in the background). It gives up once the focus has moved
// to another control meanwhile (the user's, or the page's own choice), or after a second.
import QtQuick

Item {
    id: later
    visible: false
    property Item area: null
    property string name
    property Item from: null
    property int tries: 0

    function give(inArea, controlName) {
        area = inArea
        name = controlName || ""
        from = inArea ? inArea.Window.activeFocusItem : null
        tries = 0
        timer.restart()
    }
    function cancel() { timer.stop() }
    function within(item, above) {
        for (let p = item; p; p = p.parent) if (p === above) return true
        return false
    }
    function takesTab(item) {
        return item.activeFocusOnTab === true || (item.focusPolicy !== undefined && (item.focusPolicy & Qt.TabFocus) !== 0)
    }
    // The item named `wanted` on show under `from`.
    function named(from, wanted) {
        if (!from || !from.visible) return null
        if (from.objectName === wanted) return from
        for (let i = 0; i < from.children.length; ++i) {
            const found = named(from.children[i], wanted)
            if (found) return found
        }
        return null
    }
    function firstControl(from) {
        const next = from ? from.nextItemInFocusChain(true) : null
        return next && next !== from && within(next, from) ? next : null
    }
    function attempt() {
        if (!area) return true
        const now = area.Window.activeFocusItem
        if (now && now !== from && takesTab(now)) return true
        let target = name.length > 0 ? named(area, name) : null
        if (!target && (name.length === 0 || tries > 30)) target = firstControl(area)
        if (!target || !target.enabled) return false
        // A control that holds the focus already is given it again so that its ring is drawn.
        if (target.activeFocus) target.focus = false
        target.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    Timer {
        id: timer
        interval: 16
        repeat: true
        onTriggered: if (++later.tries > 60 || later.attempt()) stop()
    }
}
