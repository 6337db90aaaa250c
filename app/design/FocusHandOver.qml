// Hands the keyboard focus on when an action takes away the control that held it (a view replaced, a button
// hidden or disabled). While the focus was last on a control inside `area` and has since fallen back to no
// control, `handOver(next)` gives it to `next`, the action's next step. A focus the user moved out of
// the area stays where it is, and a page opened by a click elsewhere takes none.
import QtQuick
import QtQuick.Templates as T

// An Item only to reach the window's overlay; it takes no place in a layout.
Item {
    id: keeper
    property Item area
    visible: false
    // A control inside the area had the focus last, leaving dialogs aside.
    property bool held: false
    readonly property Item focused: area ? area.Window.activeFocusItem : null

    function inside(item) {
        for (let p = item ? item.parent : null; p; p = p.parent) if (p === area) return true
        return false
    }
    // A dialog or sheet over the window: the focus comes back from it, so it neither takes nor gives.
    function overWindow(item) {
        const overlay = T.Overlay.overlay
        for (let p = item; p; p = p.parent) if (p === overlay) return true
        return false
    }
    // No control holds it: no item, or one that only holds others (the home, the page, a loader's scope).
    function fellBack() {
        if (!focused) return true
        const tabs = focused.activeFocusOnTab === true ||
                     (focused.focusPolicy !== undefined && (focused.focusPolicy & Qt.TabFocus) !== 0)
        return !tabs
    }
    onFocusedChanged: {
        if (!area) return
        if (fellBack()) return
        if (inside(focused)) held = true
        else if (!overWindow(focused)) held = false
    }
    // True when the focus went to `next`.
    // A control that is enabled again gets its focus back unseen: it is given again so that it is drawn.
    function handOver(next) {
        if (!held || !next || !next.visible || !next.enabled) return false
        const again = focused === next && next.visualFocus === false
        if (!again && !fellBack()) return false
        if (again) next.focus = false
        next.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
}
