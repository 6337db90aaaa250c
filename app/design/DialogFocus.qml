// The keyboard focus of a dialog, the one hand-over of every dialog and sheet. The dialog calls `opening()`
// as it is about to show, `opened(first)` once shown and `closed(giveBack)` once closed: `first` (its first
// field, or its safe choice) takes the focus, drawn; after closing, the control that had the focus before the
// dialog opened has it again, drawn when the user came by keyboard, so the keyboard goes on from where it was.
// `giveBack` false (a confirmed change that hands the focus on itself) leaves it where the dialog left it.
import QtQuick
import QtQuick.Templates as T
import Vorn

QtObject {
    id: keeper
    property T.Popup popup
    property Item opener: null
    property bool byKey: false

    // Focuses `item` with its ring, also when it holds the focus already (its reason would stay the old one).
    function drawnFocus(item) {
        if (item.activeFocus) item.focus = false
        item.forceActiveFocus(Qt.TabFocusReason)
    }
    function opening() {
        const parent = popup ? popup.parent : null
        opener = parent ? parent.Window.activeFocusItem : null
        byKey = InputWatch.keyboard || (opener !== null && opener.visualFocus === true)
    }
    function opened(first) {
        if (first && first.visible && first.enabled) drawnFocus(first)
    }
    function closed(giveBack) {
        const back = opener
        opener = null
        if (giveBack === false || !back || !back.visible || !back.enabled) return
        if (byKey) drawnFocus(back)
        else if (!back.activeFocus) back.forceActiveFocus(Qt.MouseFocusReason)
    }
}
