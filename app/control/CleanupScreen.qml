// The clean-up page over one CleanupController: the Clean up / History switch, the note on Vorn's holding
// folder and the view of the controller's phase (start, scanning, results, preview, moving, result), or the
// run history. Everything shown comes from the controller; every control calls one of its operations.
// An approval that runs out while the page is open is redrawn in its expired form by a one-shot timer.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    property bool controlAvailable: true
    property bool autoScan: false
    // The switch's first segment: the list this page shows ("Clean up", or "Large files" on that page).
    property string listLabel: "Clean up"
    property real maxContentWidth: 1280
    objectName: "cleanup-screen"
    // What this page may move, said under the holding-folder note.
    property string scopeNote: "Vorn cleans caches and temporary files only, never Documents, Desktop, Pictures, OneDrive or anything under AppData\\Roaming."
    // The results' order: largest first, or by name.
    property bool sizeOrder: true
    // Bumped by the expiry timer so the expired forms are drawn again.
    property int tick: 0
    readonly property bool expiredPreview: tick >= 0 && controller && controller.previewExpired
    readonly property bool expiredPurge: tick >= 0 && controller && controller.purgeExpired

    actions: [
        Row {
            visible: page.controlAvailable
            spacing: 0
            ChoiceChip {
                objectName: "tab-cleanup"
                text: page.listLabel
                selected: page.controller && !page.controller.showHistory
                onClicked: page.controller.setShowHistory(false)
            }
            ChoiceChip {
                id: historyTab
                objectName: "tab-history"
                text: "History"
                selected: page.controller && page.controller.showHistory
                onClicked: page.controller.setShowHistory(true)
            }
        }
    ]

    // The preview's Back answers Escape and Alt+Left as every Back link does.
    Keys.onPressed: event => {
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        const back = event.key === Qt.Key_Escape && modifiers === Qt.NoModifier
                  || event.key === Qt.Key_Left && modifiers === Qt.AltModifier
        if (back && controlAvailable && controller && !controller.showHistory && controller.phase === "preview") {
            controller.backToResults()
            event.accepted = true
        }
    }

    Timer {
        id: expiry
        repeat: false
        onTriggered: page.tick++
    }
    function armExpiry() {
        expiry.stop()
        const s = controller ? controller.secondsToExpiry : undefined
        if (s !== undefined && s !== null && s > 0 && s <= 900) {
            expiry.interval = (s + 1) * 1000
            expiry.start()
        }
    }
    Connections {
        target: page.controller
        function onChanged() { page.armExpiry() }
    }
    Component.onCompleted: {
        if (!controlAvailable || !controller) return
        // Read again while a place was missing: one made meanwhile is not shown as "Not present".
        if (controller.categories.length === 0 || controller.categories.some(c => !c.exists)) controller.loadCategories()
        if (autoScan && controller.phase === "idle" && !controller.hasPlan) Qt.callLater(() => page.controller.scan())
        // Runs may have been made, put back or emptied on other pages meanwhile: History comes back current.
        if (controller.showHistory) controller.loadHistory(true)
        armExpiry()
    }

    ControlUnavailable {
        visible: !page.controlAvailable
        feature: page.title
    }
    VornText {
        objectName: "windows-holding-note"
        visible: page.controlAvailable
        Layout.fillWidth: true
        Layout.maximumWidth: page.maxContentWidth
        Layout.bottomMargin: 12
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: "Vorn's holding folder (AppData\\Local\\Vorn\\Trash) is its own folder, not the Recycle Bin. Nothing is deleted when you approve a move: files wait there so you can put each one back from the History tab at the top of this page, and space is freed only when you empty them. " + page.scopeNote
    }
    ControlErrorLine {
        visible: page.controlAvailable && !page.controller.showHistory && page.controller.error.length > 0
        sentence: page.controller ? page.controller.error : ""
    }
    // The last move stays in sight above the flow, as its run now stands, until the result view shows it whole.
    BentoCard {
        id: lastRunCard
        objectName: "cleanup-last-run"
        Layout.fillWidth: true
        Layout.maximumWidth: page.maxContentWidth
        Layout.bottomMargin: 12
        readonly property var last: page.controller ? page.controller.lastRun : ({})
        visible: page.controlAvailable && !!page.controller && !page.controller.showHistory && (last.line || "").length > 0 &&
                 page.controller.phase !== "result" && page.controller.phase !== "executing"
        Flow {
            spacing: 12
            VornText {
                objectName: "cleanup-last-run-line"
                height: 36
                verticalAlignment: Text.AlignVCenter
                textStyle: "bodyLarge"
                text: lastRunCard.last.line || ""
            }
            VornButton {
                objectName: "cleanup-last-history"
                text: "Open History"
                onClicked: page.controller.setShowHistory(true)
            }
        }
    }
    // An action that replaces the view (a scan, a preview, a move, Back, Done) hands the keyboard focus to
    // the next step of the view that follows: each view names it as `nextStep`.
    FocusHandOver { id: handOver; area: page }
    function handFocusOn() { if (flow.item && flow.item.nextStep !== undefined) handOver.handOver(flow.item.nextStep) }
    Loader {
        id: flow
        Layout.fillWidth: true
        Layout.maximumWidth: page.maxContentWidth
        visible: page.controlAvailable
        onLoaded: Qt.callLater(page.handFocusOn)
        sourceComponent: !page.controlAvailable || !page.controller ? null
                       : page.controller.showHistory ? historyView
                       : page.controller.phase === "idle" ? startView
                       : page.controller.phase === "scanning" ? scanningView
                       : page.controller.phase === "preview" ? previewView
                       : page.controller.phase === "executing" ? executingView
                       : page.controller.phase === "result" ? resultView
                       : resultsView
    }

    // --- start ---
    Component {
        id: startView
        ColumnLayout {
            spacing: 12
            readonly property Item nextStep: scanButton
            BentoCard {
                objectName: "cleanup-empty"
                Layout.fillWidth: true
                accent: true
                title: page.controller.lastRun.startTitle || "Nothing scanned yet"
                subtitle: "A scan only measures. It does not change any file."
                ColumnLayout {
                    spacing: 12
                    VornText {
                        Layout.fillWidth: true
                        textStyle: "bodyMedium"
                        color: Theme.tk.ink
                        wrapMode: Text.Wrap
                        text: "Vorn looks only in a fixed list of places under your home folder, such as caches and old downloads, and refuses system and protected locations. Items marked Safe are rebuilt by the apps that made them. Check first and Personal items are never selected for you."
                    }
                    VornButton {
                        id: scanButton
                        objectName: "cleanup-scan"
                        kind: "filled"
                        text: "Scan"
                        icon.name: "radar"
                        onClicked: page.controller.scan()
                    }
                }
            }
            BentoCard {
                objectName: "cleanup-other-results"
                Layout.fillWidth: true
                visible: page.controller.otherModeHasResults
                title: page.controller.mode === "duplicates" ? "You also have category scan results" : "You also have duplicate-file results"
                subtitle: "They are kept until you scan again or clean them."
                VornButton {
                    objectName: "cleanup-back-to-results"
                    text: "Back to those results"
                    onClicked: page.controller.setMode(page.controller.mode === "duplicates" ? "categories" : "duplicates")
                }
            }
            BentoCard {
                objectName: "cleanup-places"
                Layout.fillWidth: true
                visible: page.controller.categories.length > 0 || page.controller.categoriesError.length > 0
                title: "Where Vorn will look"
                ColumnLayout {
                    spacing: 10
                    VornText {
                        objectName: "cleanup-places-error"
                        Layout.fillWidth: true
                        visible: page.controller.categoriesError.length > 0
                        textStyle: "bodyMedium"
                        wrapMode: Text.Wrap
                        text: page.controller.categoriesError
                    }
                    Repeater {
                        model: page.controller.categories
                        RowLayout {
                            id: entry2
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 0
                            Item {
                                Layout.preferredWidth: 120
                                Layout.alignment: Qt.AlignTop
                                implicitHeight: badge.implicitHeight
                                // Read with the category's name, after it.
                                RiskBadge { id: badge; risk: entry2.modelData.risk; Accessible.ignored: true }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                VornText { Layout.fillWidth: true; textStyle: "bodyLarge"; text: entry2.modelData.title; wrapMode: Text.Wrap; Accessible.name: text + ", " + badge.text }
                                VornText { Layout.fillWidth: true; textStyle: "bodySmall"; text: entry2.modelData.description; wrapMode: Text.Wrap }
                                VornText {
                                    visible: !entry2.modelData.exists
                                    textStyle: "bodySmall"
                                    text: "Not present on this computer."
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // --- scanning ---
    Component {
        id: scanningView
        BentoCard {
            objectName: "cleanup-scanning"
            title: page.controller.mode === "duplicates" ? "Comparing files…" : "Scanning…"
            subtitle: "Reading sizes and names only. Nothing is changed."
            BusyBar { label: "Scanning" }
        }
    }

    // --- results (and checking) ---
    Component {
        id: resultsView
        ColumnLayout {
            id: results
            spacing: 12
            readonly property bool checking: page.controller.phase === "previewing"
            property string tab: "all"
            // The categories the user opened, by id: kept while the list is on screen, whatever the order or ticks.
            property var openCategories: ({})
            // Kept by the page, so that a new scan keeps the order the user chose.
            readonly property bool sizeOrder: page.sizeOrder
            readonly property var view: page.controller.selectedCount >= 0 ? page.controller.categoryView(tab, sizeOrder) : ({})
            // After a scan, the first category; with none, Scan again.
            readonly property Item nextStep: cards.count > 0 && cards.itemAt(0) ? cards.itemAt(0).firstControl : rescanButton
            // A preview that ends without one (refused, failed) gives the focus back to its button.
            onCheckingChanged: if (!checking) Qt.callLater(() => handOver.handOver(previewButton))
            VornButton {
                id: rescanButton
                objectName: "cleanup-rescan"
                text: "Scan again"
                enabled: !results.checking
                onClicked: page.controller.scan()
            }
            EmptyState {
                objectName: "cleanup-none-found"
                Layout.fillWidth: true
                visible: page.controller.hasPlan && results.view.empty === true
                icon: "check_circle_outline"
                title: (results.view.hiddenByRules || 0) > 0 ? "Everything found is hidden" : "Nothing found to move"
                // A rule that hid what was found says so; otherwise nothing was found.
                message: (results.view.hiddenByRules || 0) > 0 ? results.view.hiddenNote
                       : (results.view.movedNote || "").length > 0 ? results.view.movedNote
                       : "The scan found no files in the places Vorn checks. That is a measurement of those places only, not of the whole disk."
            }
            VornText {
                objectName: "cleanup-moved-note"
                Layout.fillWidth: true
                visible: page.controller.hasPlan && results.view.empty === false && (results.view.movedNote || "").length > 0
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: results.view.movedNote || ""
            }
            VornText {
                objectName: "cleanup-hidden-note"
                Layout.fillWidth: true
                visible: page.controller.hasPlan && results.view.empty === false && (results.view.hiddenNote || "").length > 0
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: results.view.hiddenNote || ""
            }
            Flow {
                Layout.fillWidth: true
                visible: page.controller.hasPlan && results.view.empty === false
                spacing: 8
                ChoiceChip { objectName: "tab-all"; text: "All " + results.view.allCount; selected: results.tab === "all"; onClicked: results.tab = "all" }
                ChoiceChip { objectName: "tab-safe"; text: "Safe " + results.view.safeCount; selected: results.tab === "safe"; onClicked: results.tab = "safe" }
                ChoiceChip { objectName: "tab-check"; text: results.view.checkLabel || ""; selected: results.tab === "check"; onClicked: results.tab = "check" }
                ChoiceChip { objectName: "sort-size"; text: "Largest first"; selected: results.sizeOrder; onClicked: page.sizeOrder = true }
                ChoiceChip { objectName: "sort-name"; text: "Name"; selected: !results.sizeOrder; onClicked: page.sizeOrder = false }
                VornButton {
                    objectName: "select-all-safe"
                    kind: "text"
                    visible: (results.view.safeIds || []).length > 0
                    text: "Select all safe"
                    onClicked: { for (const id of results.view.safeIds) page.controller.setCategory(id, true) }
                }
            }
            // Rows change in place on a tick, so the list keeps its place and the keyboard focus.
            CleanupList {
                id: cleanupList
                controller: page.controller
                tab: results.tab
                sizeOrder: results.sizeOrder
            }
            Repeater {
                id: cards
                model: cleanupList.cards
                CategoryCard {
                    required property string cardId
                    Layout.fillWidth: true
                    controller: page.controller
                    sizeOrder: results.sizeOrder
                    expanded: results.openCategories[cardId] === true
                    onExpandToggled: {
                        const open = Object.assign({}, results.openCategories)
                        open[cardId] = !expanded
                        results.openCategories = open
                    }
                }
            }
            VornText {
                objectName: "cleanup-skipped"
                Layout.fillWidth: true
                visible: (results.view.skippedNote || "").length > 0
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: results.view.skippedNote || ""
            }
            BentoCard {
                objectName: "selection-bar"
                Layout.fillWidth: true
                Flow {
                    spacing: 12
                    VornText {
                        objectName: "selection-summary"
                        height: 36
                        verticalAlignment: Text.AlignVCenter
                        textStyle: "titleMedium"
                        text: page.controller.selectedCount + (page.controller.selectedCount === 1 ? " item" : " items") +
                              " selected · " + Format.bytes(page.controller.selectedBytes)
                    }
                    VornButton {
                        id: previewButton
                        objectName: "cleanup-preview-button"
                        kind: "filled"
                        text: results.checking ? "Checking…" : "Preview what will move"
                        enabled: page.controller.canPreview && !results.checking
                        onClicked: page.controller.requestPreview()
                    }
                }
            }
            VornText {
                objectName: "keeper-warning"
                visible: page.controller.mode === "duplicates" && !page.controller.selectionValid
                textStyle: "bodyMedium"
                color: Theme.tk.cautionTone
                text: "Each group of duplicates needs one copy kept."
            }
        }
    }

    // --- preview ---
    Component {
        id: previewView
        ColumnLayout {
            id: pv
            spacing: 12
            readonly property var preview: page.controller.preview
            // After Preview, the approval box; with nothing to approve, Back.
            readonly property Item nextStep: approveCheck.enabled ? approveCheck : backButton
            BentoCard {
                objectName: "cleanup-preview"
                Layout.fillWidth: true
                accent: true
                title: "Check exactly what will move"
                subtitle: "Vorn re-checked every path just now. Only the items below will move."
                ColumnLayout {
                    spacing: 6
                    Repeater {
                        model: pv.preview.accepted || []
                        RowLayout {
                            id: entry
                            required property var modelData
                            Layout.fillWidth: true
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2
                                VornText {
                                    objectName: "preview-path-" + entry.modelData.id
                                    Layout.fillWidth: true
                                    textStyle: "bodyMedium"
                                    color: Theme.tk.ink
                                    text: entry.modelData.path
                                    wrapMode: Text.WrapAnywhere
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                VornText {
                                    objectName: "preview-kind-" + entry.modelData.id
                                    visible: (entry.modelData.kind || "").length > 0
                                    Layout.fillWidth: true
                                    textStyle: "bodySmall"
                                    text: entry.modelData.kind || ""
                                }
                            }
                            VornText { textStyle: "labelLarge"; text: entry.modelData.size; Layout.alignment: Qt.AlignTop }
                        }
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: Theme.tk.hairline }
                    RowLayout {
                        objectName: "preview-total"
                        Layout.fillWidth: true
                        VornText { Layout.fillWidth: true; textStyle: "titleMedium"; text: "Total to move to the holding folder" }
                        VornText { textStyle: "titleMedium"; text: pv.preview.total || "0 B" }
                    }
                    BlockLabel {
                        visible: (pv.preview.blocked || []).length > 0
                        topSpacing: 8
                        text: "NOT MOVED · VORN REFUSED THESE"
                    }
                    Repeater {
                        model: pv.preview.blocked || []
                        VornText {
                            required property var modelData
                            objectName: "blocked-" + modelData.id
                            Layout.fillWidth: true
                            textStyle: "bodySmall"
                            wrapMode: Text.WrapAnywhere
                            text: modelData.path + ": " + modelData.reason
                        }
                    }
                }
            }
            BentoCard {
                id: firewallCard
                objectName: "firewall-card"
                readonly property var firewall: page.controller.firewall
                visible: !!firewall.subtitle
                Layout.fillWidth: true
                title: "Regret Firewall"
                subtitle: firewall.subtitle || ""
                ColumnLayout {
                    spacing: 4
                    Repeater {
                        model: firewallCard.firewall.tiles || []
                        VerdictTile { required property var modelData; Layout.fillWidth: true; verdict: modelData }
                    }
                    CheckRow {
                        objectName: "escalation-check"
                        visible: !!firewallCard.firewall.escalation
                        Layout.fillWidth: true
                        Layout.topMargin: 6
                        title: firewallCard.firewall.escalation || ""
                        ticked: page.controller.escalationConfirmed
                        active: !page.expiredPreview
                        onToggled: checked => page.controller.setEscalationConfirmed(checked)
                    }
                }
            }
            BentoCard {
                objectName: "cleanup-approval"
                Layout.fillWidth: true
                title: "Your approval"
                ColumnLayout {
                    spacing: 10
                    VornText {
                        Layout.fillWidth: true
                        textStyle: "bodyMedium"
                        color: Theme.tk.ink
                        wrapMode: Text.Wrap
                        text: "This moves the files above to the holding folder. Moving files to the holding folder does not free space. The space comes back only after the holding folder is emptied. You can put them back from the History tab at the top of this page until the holding folder is emptied."
                    }
                    VornText {
                        objectName: "approval-expired"
                        visible: page.expiredPreview
                        textStyle: "bodyMedium"
                        color: Theme.tk.dangerTone
                        text: "This approval has expired. Go back and preview again."
                    }
                    CheckRow {
                        id: approveCheck
                        objectName: "approve-check"
                        Layout.fillWidth: true
                        title: "I have read the list. Move " + (pv.preview.items || "0 items") + " (" + (pv.preview.total || "0 B") + ") to the holding folder."
                        ticked: page.controller.approved
                        active: (pv.preview.acceptedCount || 0) > 0 && !page.expiredPreview
                        onToggled: checked => page.controller.setApproved(checked)
                    }
                    RowLayout {
                        spacing: 8
                        VornButton { id: backButton; objectName: "cleanup-back"; text: "Back"; onClicked: page.controller.backToResults() }
                        VornButton {
                            objectName: "approve-move"
                            kind: "filled"
                            text: "Move to holding folder"
                            enabled: page.tick >= 0 && page.controller.canExecute
                            onClicked: {
                                confirm.title = "Move " + pv.preview.items + " to the holding folder?"
                                confirm.whatHappens = "The items listed are moved to the holding folder. Nothing is deleted."
                                confirm.affected = pv.preview.items + " · " + pv.preview.total + " estimated"
                                confirm.undo = "Put back from the History tab at the top of this page while they remain in the holding folder."
                                confirm.whatMayBeLost = page.controller.riskLine()
                                confirm.confirmLabel = "Move to holding folder"
                                confirm.cancelLabel = "Cancel"
                                confirm.ask(ok => { if (ok) page.controller.execute() })
                            }
                        }
                    }
                }
            }
        }
    }

    // --- moving ---
    Component {
        id: executingView
        BentoCard {
            objectName: "cleanup-executing"
            title: "Moving to the holding folder…"
            subtitle: "Vorn cannot report progress per item, so this bar only shows that work is running. Do not quit Vorn until it finishes."
            BusyBar { label: "Moving files to the holding folder" }
        }
    }

    // --- result ---
    Component {
        id: resultView
        BentoCard {
            id: rv
            readonly property var execution: page.controller.execution
            // After the move, the first offer: what is left, or Scan again. An undo from here hides its own
            // button: the focus goes there too.
            readonly property Item nextStep: remainingButton.visible ? remainingButton : rescanAfter
            onExecutionChanged: Qt.callLater(page.handFocusOn)
            objectName: "cleanup-result"
            accent: true
            title: execution.title || ""
            subtitle: "Measured by Vorn after the move."
            ColumnLayout {
                spacing: 10
                FactRows { Layout.fillWidth: true; facts: rv.execution.facts || [] }
                VornText {
                    objectName: "trash-statement"
                    Layout.fillWidth: true
                    textStyle: "bodyMedium"
                    weight: Font.DemiBold
                    color: Theme.tk.cautionTone
                    wrapMode: Text.Wrap
                    text: "Moving files to the holding folder does not free space. The space comes back only after the holding folder is emptied."
                }
                VornText {
                    objectName: "result-note"
                    Layout.fillWidth: true
                    visible: (rv.execution.note || "").length > 0
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: rv.execution.note || ""
                }
                BlockLabel { visible: rv.execution.partial === true; text: "NOT MOVED" }
                Repeater {
                    model: rv.execution.failed || []
                    VornText {
                        required property var modelData
                        objectName: "result-failed-" + modelData.id
                        Layout.fillWidth: true
                        textStyle: "bodySmall"
                        wrapMode: Text.WrapAnywhere
                        text: modelData.name + ": " + modelData.reason
                    }
                }
                VornText {
                    visible: rv.execution.partial === true
                    textStyle: "bodySmall"
                    text: "Items that could not be moved were left where they are."
                }
                VornText {
                    objectName: "result-since"
                    Layout.fillWidth: true
                    visible: (rv.execution.since || "").length > 0
                    textStyle: "bodyMedium"
                    color: Theme.tk.ink
                    wrapMode: Text.Wrap
                    text: rv.execution.since || ""
                }
                VornText {
                    objectName: "result-left"
                    Layout.fillWidth: true
                    textStyle: "bodyMedium"
                    color: Theme.tk.ink
                    wrapMode: Text.Wrap
                    text: rv.execution.left || ""
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    VornButton {
                        id: remainingButton
                        objectName: "result-remaining"
                        visible: (rv.execution.leftCount || 0) > 0
                        text: "Review what is left"
                        onClicked: page.controller.finish()
                    }
                    VornButton {
                        id: rescanAfter
                        objectName: "result-rescan"
                        visible: (rv.execution.leftCount || 0) === 0
                        text: "Scan again"
                        onClicked: page.controller.scan()
                    }
                    VornButton {
                        objectName: "result-undo"
                        visible: rv.execution.undoable === true
                        kind: "filled"
                        text: "Undo: put them back"
                        enabled: !page.controller.historyBusy
                        onClicked: page.controller.undoFromResult()
                    }
                    VornButton {
                        objectName: "result-history"
                        text: "Open History"
                        onClicked: { page.controller.finish(); page.controller.setShowHistory(true) }
                    }
                    VornButton { objectName: "result-done"; text: "Done"; onClicked: page.controller.finish() }
                }
            }
        }
    }

    // --- history ---
    Component {
        id: historyView
        CleanupHistory {
            controller: page.controller
            purgeExpired: page.expiredPurge
            // Open History from the result: the tab that now shows.
            readonly property Item nextStep: historyTab
        }
    }

    ConfirmSheet { id: confirm }
}
