// The dialog between a previewed change and its execution. Set `title`, `whatHappens`, `affected`,
// `undoable`, `undo`, `whatMayBeLost`, `confirmLabel`, `cancelLabel`, then call `ask()` (or `open()`); the
// signal `answered(confirmed)` comes exactly once per opening: true only when the confirm button was
// activated (click, or Space/Enter while it has keyboard focus); false for Cancel, Escape, a click outside
// or any other close. The focus starts on Cancel, so a stray Enter never approves. `ask(callback)` also
// calls `callback(confirmed)` once. When `undoable` is false the Undo row reads "No. " in dangerTone.
// For moving cleanup items, pass holdingFolderWhatHappens / holdingFolderUndo / holdingFolderConfirm.
// Keys: "confirm-sheet", "confirm-what", "confirm-affected", "confirm-undo", "confirm-lost",
// "confirm-cancel", "confirm-ok".
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

T.Popup {
    id: sheet
    property string title
    property string whatHappens
    property string affected
    property bool undoable: true
    property string undo
    property string whatMayBeLost
    property string confirmLabel: "Confirm"
    property string cancelLabel: "Cancel"
    signal answered(bool confirmed)

    readonly property string holdingFolderWhatHappens: "The items listed are moved to Vorn's holding folder. Nothing is deleted until you purge them."
    readonly property string holdingFolderUndo: "Put back from the History tab of Clean up while they remain in the holding folder. Purging removes them for good."
    readonly property string holdingFolderConfirm: "Move to holding folder"

    property bool _confirmed: false
    property var _callback: null
    property bool _open: false

    function ask(callback) {
        _callback = callback || null
        open()
    }
    function _finish(confirmed) {
        _confirmed = confirmed
        close()
    }
    function _escape(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;")
    }

    objectName: "confirm-sheet"
    // Read as one dialog, named by its title: the item that stands for the popup is the dialog.
    readonly property AccessibleName _dialogName: AccessibleName {
        target: sheet.contentItem ? sheet.contentItem.parent : null
        name: sheet.title
    }
    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: parent ? Math.min(520, parent.width - 32) : 520
    padding: 24
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    // The control that had the keyboard focus when the sheet opened: a sheet answered "no" gives it back, so
    // the keyboard goes on from where it was; a confirmed change hands the focus on itself.
    readonly property DialogFocus _focus: DialogFocus { popup: sheet }
    onAboutToShow: {
        _confirmed = false
        _open = true
        _focus.opening()
    }
    // Shown with its focus ring, so it is plain where Enter and Space go.
    onOpened: _focus.opened(cancelButton)
    onClosed: {
        if (!_open) return
        _open = false
        const confirmed = _confirmed
        _confirmed = false
        const cb = _callback
        _callback = null
        _focus.closed(!confirmed)
        answered(confirmed)
        if (cb) cb(confirmed)
    }

    T.Overlay.modal: Rectangle { color: Theme.alpha("#000000", Theme.dark ? 0.55 : 0.32) }
    background: Rectangle {
        color: Theme.tk.surface
        radius: 20
        border.color: Theme.tk.hairline
        border.width: 1
    }

    contentItem: ColumnLayout {
        spacing: 0
        // Enter or Return anywhere but on the focused confirm button never approves.
        Keys.onReturnPressed: (event) => { event.accepted = true }
        Keys.onEnterPressed: (event) => { event.accepted = true }

        VornText {
            Layout.fillWidth: true
            textStyle: "labelSmall"
            letterSpacing: 1.2
            text: "BEFORE ANYTHING CHANGES"
        }
        VornText {
            Layout.fillWidth: true
            Layout.topMargin: 8
            textStyle: "headlineSmall"
            text: sheet.title
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Item { implicitHeight: 12 }
        Repeater {
            model: [
                { label: "What happens", key: "confirm-what" },
                { label: "Affected", key: "confirm-affected" },
                { label: "Undo", key: "confirm-undo" },
                { label: "What may be lost", key: "confirm-lost" }
            ]
            RowLayout {
                id: entry
                required property var modelData
                Layout.fillWidth: true
                Layout.topMargin: 6
                Layout.bottomMargin: 6
                spacing: 0
                // Read with its value, below.
                VornText {
                    Layout.preferredWidth: 112
                    Layout.alignment: Qt.AlignTop
                    textStyle: "bodyMedium"
                    text: entry.modelData.label
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                VornText {
                    objectName: entry.modelData.key
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    textStyle: "bodyMedium"
                    color: Theme.tk.ink
                    wrapMode: Text.Wrap
                    // The Undo row marks its answer; every text of the caller is escaped.
                    textFormat: entry.modelData.key === "confirm-undo" ? Text.StyledText : Text.PlainText
                    text: {
                        switch (entry.modelData.key) {
                        case "confirm-what": return sheet.whatHappens
                        case "confirm-affected": return sheet.affected
                        case "confirm-lost": return sheet.whatMayBeLost
                        }
                        const mark = sheet.undoable ? "Yes. " : "No. "
                        const tone = sheet.undoable ? Theme.tk.goodTone : Theme.tk.dangerTone
                        return "<b><font color=\"" + tone + "\">" + mark + "</font></b>" + sheet._escape(sheet.undo)
                    }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: entry.modelData.label + ": " +
                                     (entry.modelData.key === "confirm-undo" ? (sheet.undoable ? "Yes. " : "No. ") + sheet.undo : text)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            spacing: 8
            Item { Layout.fillWidth: true }
            VornButton {
                id: cancelButton
                objectName: "confirm-cancel"
                kind: "outlined"
                text: sheet.cancelLabel
                onClicked: sheet._finish(false)
            }
            VornButton {
                id: okButton
                objectName: "confirm-ok"
                kind: "filled"
                text: sheet.confirmLabel
                onClicked: sheet._finish(true)
            }
        }
    }
}
