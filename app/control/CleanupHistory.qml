// The run history of a CleanupController: each run with its state, undo and emptying, the confirmation of
// an emptying with its own expiring approval, and the measured outcome of the last emptying. A run opens to
// list its files by their own places and what became of each. Paths wrap between folders, never inside a name.
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    id: history
    property QtObject controller
    property bool purgeExpired: false
    readonly property var runs: controller.runs
    readonly property var purge: controller.purgePreview
    readonly property var purged: controller.purgeResult
    // Whether the emptying card also says where each item is held; a reading aid of this view only.
    property bool purgeDetails: false
    // The files button of the run whose emptying was asked for by keyboard: the focus waits there while the
    // emptying is prepared, moves to the emptying card once it shows, and comes back when the card closes.
    property Item purgeFrom: null
    property bool purgeFocusWaits: false
    spacing: 12
    onPurgeChanged: {
        if (!purgeFocusWaits || purge.items === undefined) return
        purgeFocusWaits = false
        if (purgeFrom && purgeFrom.activeFocus)
            (purgeCheck.enabled ? purgeCheck : purgeCancel).forceActiveFocus(Qt.TabFocusReason)
    }
    // The emptying card closes (cancelled or done): the focus goes back to the run it came from.
    function focusBackFromPurge(button) {
        if (button.activeFocus && purgeFrom) purgeFrom.forceActiveFocus(Qt.TabFocusReason)
    }

    ControlErrorLine {
        visible: history.controller.historyError.length > 0
        sentence: history.controller.historyError
    }
    BentoCard {
        objectName: "purge-confirm-card"
        Layout.fillWidth: true
        visible: history.purge.items !== undefined
        accent: true
        title: "Empty these items from the holding folder?"
        subtitle: history.purge.subtitle || ""
        ColumnLayout {
            spacing: 6
            Repeater {
                model: history.purge.items || []
                RowLayout {
                    id: entry
                    required property var modelData
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        VornText {
                            objectName: "purge-place-" + entry.modelData.id
                            Layout.fillWidth: true
                            textStyle: "bodyMedium"
                            color: Theme.tk.ink
                            // Whole, so the file's own name is never cut; it breaks only between folders.
                            wrapMode: Text.Wrap
                            text: entry.modelData.place
                        }
                        VornText {
                            objectName: "purge-kind-" + entry.modelData.id
                            visible: (entry.modelData.kind || "").length > 0
                            Layout.fillWidth: true
                            textStyle: "bodySmall"
                            text: entry.modelData.kind || ""
                        }
                        VornText {
                            objectName: "purge-held-" + entry.modelData.id
                            visible: history.purgeDetails
                            Layout.fillWidth: true
                            textStyle: "bodySmall"
                            wrapMode: Text.Wrap
                            text: "Held at " + entry.modelData.held
                        }
                    }
                    VornText { textStyle: "labelLarge"; text: entry.modelData.size; Layout.alignment: Qt.AlignTop }
                }
            }
            VornText {
                visible: (history.purge.more || "").length > 0
                textStyle: "bodySmall"
                text: history.purge.more || ""
            }
            VornButton {
                objectName: "purge-details"
                kind: "text"
                text: history.purgeDetails ? "Hide details" : "Details: where they are held"
                onClicked: history.purgeDetails = !history.purgeDetails
            }
            CheckRow {
                id: purgeCheck
                objectName: "purge-confirm-check"
                Layout.fillWidth: true
                title: "I understand these files will be gone for good."
                ticked: history.controller.purgeApproved
                active: !history.purgeExpired
                onToggled: checked => history.controller.setPurgeApproved(checked)
            }
            VornText {
                objectName: "purge-expired"
                visible: history.purgeExpired
                textStyle: "bodyMedium"
                color: Theme.tk.dangerTone
                text: "This approval has expired. Cancel and preview the emptying again."
            }
            RowLayout {
                spacing: 8
                VornButton {
                    id: purgeCancel
                    objectName: "purge-cancel"
                    text: "Cancel"
                    onClicked: { history.focusBackFromPurge(purgeCancel); history.controller.cancelPurge() }
                }
                VornButton {
                    id: purgeConfirm
                    objectName: "purge-confirm"
                    kind: "filled"
                    text: "Empty from the holding folder"
                    enabled: history.controller.purgeApproved && !history.controller.historyBusy && !history.purgeExpired
                    onClicked: { history.focusBackFromPurge(purgeConfirm); history.controller.confirmPurge() }
                }
            }
        }
    }
    BentoCard {
        objectName: "purge-result"
        Layout.fillWidth: true
        visible: history.purged.facts !== undefined
        title: "Holding folder emptied for this run"
        subtitle: "Measured by Vorn before and after."
        ColumnLayout {
            spacing: 4
            FactRows { Layout.fillWidth: true; facts: history.purged.facts || [] }
            VornText {
                objectName: "purge-result-note"
                Layout.fillWidth: true
                visible: (history.purged.note || "").length > 0
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: history.purged.note || ""
            }
            Repeater {
                model: history.purged.failed || []
                VornText {
                    required property var modelData
                    Layout.fillWidth: true
                    textStyle: "bodySmall"
                    wrapMode: Text.WrapAnywhere
                    text: modelData
                }
            }
        }
    }
    BusyBar {
        objectName: "history-busy"
        visible: history.controller.historyBusy
        label: "Working"
    }
    EmptyState {
        Layout.fillWidth: true
        visible: (history.runs === undefined || history.runs === null) && !history.controller.historyBusy
        icon: "history"
        title: "Loading history…"
        message: "Reading the record of past clean-ups."
    }
    EmptyState {
        objectName: "history-empty"
        Layout.fillWidth: true
        visible: history.runs !== undefined && history.runs !== null && history.runs.length === 0
        icon: "history"
        title: "No clean-ups yet"
        message: "When you move files to the holding folder with Vorn, each run is listed here so you can put it back or empty it."
    }
    // A run's state or files change in place, so the list keeps its place and the keyboard focus.
    CleanupRunList {
        id: runList
        controller: history.controller
    }
    Repeater {
        model: runList.runs
        Rectangle {
            id: runBox
            required property string runId
            required property var run
            required property QtObject files
            objectName: "run-" + runId
            Layout.fillWidth: true
            implicitHeight: runColumn.implicitHeight + 24
            radius: 14
            color: Theme.tk.surface
            border.width: 1
            border.color: Theme.tk.hairline
            ColumnLayout {
                id: runColumn
                x: 12
                y: 12
                width: runBox.width - 24
                spacing: 6
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    VornBadge { text: runBox.run.badge; tone: runBox.run.tone }
                    VornText { Layout.fillWidth: true; textStyle: "bodyMedium"; text: runBox.run.when }
                    VornText { objectName: "run-size-" + runBox.runId; textStyle: "titleMedium"; text: runBox.run.size }
                }
                VornText { textStyle: "bodyMedium"; color: Theme.tk.ink; text: runBox.run.line }
                VornText {
                    objectName: "restore-" + runBox.runId
                    visible: runBox.run.restore.length > 0
                    Layout.fillWidth: true
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: runBox.run.restore
                }
                Repeater {
                    model: runBox.files
                    // A plain column with bound widths, not nested layouts: a list made again (after a tab
                    // switch) wraps its lines at their final width at once, so no line lies over the next.
                    Item {
                        id: file
                        required property string fileId
                        required property string filePlace
                        required property string fileState
                        required property string fileSize
                        objectName: "run-item-" + runBox.runId + "-" + fileId
                        Layout.fillWidth: true
                        implicitHeight: Math.max(fileLines.implicitHeight, sizeText.implicitHeight)
                        Column {
                            id: fileLines
                            width: Math.max(0, file.width - sizeText.width - 10)
                            spacing: 2
                            VornText {
                                objectName: "run-item-place-" + runBox.runId + "-" + file.fileId
                                width: parent.width
                                textStyle: "bodyMedium"
                                color: Theme.tk.ink
                                wrapMode: Text.Wrap
                                text: file.filePlace
                            }
                            VornText {
                                objectName: "run-item-state-" + runBox.runId + "-" + file.fileId
                                width: parent.width
                                textStyle: "bodySmall"
                                wrapMode: Text.Wrap
                                text: file.fileState
                            }
                        }
                        VornText { id: sizeText; anchors.right: parent.right; textStyle: "labelLarge"; text: file.fileSize }
                    }
                }
                VornText {
                    objectName: "run-files-note-" + runBox.runId
                    visible: runBox.run.filesNote.length > 0
                    Layout.fillWidth: true
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: runBox.run.filesNote
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    VornButton {
                        id: filesButton
                        objectName: "run-files-" + runBox.runId
                        kind: "text"
                        text: runBox.run.open ? "Hide files" : "Show files"
                        onClicked: history.controller.openRun(runBox.runId)
                    }
                    VornButton {
                        objectName: "undo-" + runBox.runId
                        visible: runBox.run.actionable
                        text: "Undo: put back"
                        enabled: !history.controller.historyBusy
                        // Disabled while it works and gone once the run is put back: the focus waits on the
                        // run's files button, which stays.
                        onClicked: {
                            if (activeFocus) filesButton.forceActiveFocus(Qt.TabFocusReason)
                            history.controller.undo(runBox.runId)
                        }
                    }
                    VornButton {
                        objectName: "purge-" + runBox.runId
                        visible: runBox.run.actionable
                        text: "Empty these from the holding folder…"
                        enabled: !history.controller.historyBusy
                        // The focus waits on the run's files button and moves to the emptying card once it shows.
                        onClicked: {
                            history.purgeFrom = filesButton
                            history.purgeFocusWaits = activeFocus
                            if (activeFocus) filesButton.forceActiveFocus(Qt.TabFocusReason)
                            history.controller.startPurge(runBox.runId)
                        }
                    }
                }
            }
        }
    }
    VornText {
        Layout.fillWidth: true
        textStyle: "bodySmall"
        wrapMode: Text.Wrap
        text: "Undo puts items back where they were and never overwrites a file that is already there. Emptying removes only items Vorn itself moved and that are still in the holding folder, and cannot be undone."
    }
}
