// The care routines page: the saved routines, the form that makes or edits one, and the panel that walks
// one routine through preview, review, run and result. All state that outlives the page is the controller's;
// the page keeps only the form's.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    // A routine to preview once the page has been drawn; none by default.
    property string previewId
    property string formName
    property var selectedChecks: ["storage"]
    property bool offerOnOpen: false
    property string editingId
    property string formError
    property bool formOpen: false
    readonly property string phase: controller ? controller.phase : "idle"
    readonly property bool busy: controller ? controller.busy : false

    objectName: "care-routines"
    maxWidth: readingWidth
    topMargin: 20

    function openForm(routine) {
        editingId = routine ? routine.id : ""
        formName = routine ? routine.name : ""
        selectedChecks = routine ? routine.checks.slice() : ["storage"]
        offerOnOpen = routine ? routine.onOpen : false
        formError = ""
        formOpen = true
        nameField.forceActiveFocus(Qt.TabFocusReason)
    }
    function setCheck(key, on) {
        const next = selectedChecks.filter(k => k !== key)
        if (on) next.push(key)
        selectedChecks = next
    }
    function saveForm() {
        formError = controller.save(selectedChecks, editingId, formName, offerOnOpen)
        if (formError.length === 0) formOpen = false
    }

    // After the first frame: the preview of `previewId`, when such a routine exists.
    Component.onCompleted: if (previewId.length > 0) previewSoon.start()
    Timer {
        id: previewSoon
        interval: 0
        onTriggered: {
            const list = page.controller ? page.controller.routines : []
            for (let i = 0; i < list.length; ++i) {
                if (list[i].id === page.previewId) {
                    page.controller.preview(list[i].id)
                    return
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12

        VornText {
            Layout.fillWidth: true
            textStyle: "headlineSmall"
            text: "Care routines"
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        VornText {
            objectName: "rt-intro"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textStyle: "bodyMedium"
            // Starting one asks for recommendations, which this build refuses: the page says so as the hub does.
            text: "Save a set of Care checks under a name. A routine never runs by itself, and this version of Vorn for Windows saves routines but cannot preview or run them yet."
        }
        VornText {
            objectName: "rt-error"
            Layout.fillWidth: true
            visible: page.controller !== null && page.controller.error.length > 0
            wrapMode: Text.Wrap
            color: Theme.tk.dangerTone
            text: page.controller ? page.controller.error : ""
        }
        ErrorDetails {
            keyPrefix: "rt-error"
            detail: page.controller && page.controller.error.length > 0 ? page.controller.errorDetail : ""
        }
        VornText {
            objectName: "rt-message"
            Layout.fillWidth: true
            visible: page.controller !== null && page.controller.message.length > 0
            wrapMode: Text.Wrap
            text: page.controller ? page.controller.message : ""
        }
        VornButton {
            objectName: "rt-new"
            visible: !page.formOpen && page.phase === "idle"
            kind: "filled"
            text: "New routine"
            onClicked: page.openForm(null)
        }

        BentoCard {
            objectName: "rt-form"
            Layout.fillWidth: true
            visible: page.formOpen
            title: page.editingId.length > 0 ? "Edit routine" : "New routine"
            ColumnLayout {
                spacing: 10
                VornText { textStyle: "labelLarge"; text: "Routine name" }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 40
                    radius: 10
                    color: "transparent"
                    border.color: nameField.activeFocus ? Theme.focusRing : Theme.tk.hairline
                    border.width: nameField.activeFocus ? Theme.focusRingWidth : 1
                    TextInput {
                        id: nameField
                        objectName: "rt-name"
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 56
                        verticalAlignment: TextInput.AlignVCenter
                        maximumLength: 40
                        clip: true
                        color: Theme.tk.ink
                        selectionColor: Theme.alpha(Theme.tk.brandTone, 0.35)
                        font: Theme.textFont(14)
                        text: page.formName
                        activeFocusOnTab: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Routine name"
                        onTextEdited: page.formName = text
                        onAccepted: page.saveForm()
                    }
                    VornText {
                        objectName: "rt-name-counter"
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        textStyle: "labelSmall"
                        text: nameField.length + "/40"
                    }
                }
                Repeater {
                    model: page.controller ? page.controller.checkCatalogue : []
                    CheckRow {
                        required property var modelData
                        objectName: "rt-check-" + modelData.key
                        Layout.fillWidth: true
                        title: modelData.title
                        subtitle: modelData.detail
                        ticked: page.selectedChecks.indexOf(modelData.key) >= 0
                        onToggled: checked => page.setCheck(modelData.key, checked)
                    }
                }
                VornSwitch {
                    objectName: "rt-onopen"
                    text: "Offer this when I open Vorn"
                    checked: page.offerOnOpen
                    onToggled: page.offerOnOpen = checked
                }
                VornText {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    textStyle: "bodySmall"
                    text: "At most once a day, Vorn asks whether to preview it. It never runs on its own and nothing runs while Vorn is closed."
                }
                VornText {
                    objectName: "rt-form-error"
                    Layout.fillWidth: true
                    visible: page.formError.length > 0
                    wrapMode: Text.Wrap
                    color: Theme.tk.dangerTone
                    text: page.formError
                }
                RowLayout {
                    spacing: 8
                    VornButton { objectName: "rt-save"; kind: "filled"; text: "Save routine"; onClicked: page.saveForm() }
                    VornButton { objectName: "rt-form-cancel"; kind: "outlined"; text: "Cancel"; onClicked: page.formOpen = false }
                }
            }
        }

        BentoCard {
            objectName: "rt-panel"
            Layout.fillWidth: true
            visible: page.phase !== "idle"
            title: page.controller ? page.controller.activeTitle : "Routine"
            ColumnLayout {
                spacing: 10
                VornText {
                    objectName: "rt-previewing"
                    Layout.fillWidth: true
                    visible: page.phase === "previewing"
                    wrapMode: Text.Wrap
                    text: "Checking exactly what would change. Nothing is being changed."
                }
                VornText {
                    objectName: "rt-running"
                    Layout.fillWidth: true
                    visible: page.phase === "running"
                    wrapMode: Text.Wrap
                    text: "Making the confirmed changes and measuring…"
                }
                VornText {
                    objectName: "rt-nothing"
                    Layout.fillWidth: true
                    visible: page.phase === "review" && page.controller.steps.length === 0
                    wrapMode: Text.Wrap
                    text: "Nothing in this routine needs doing right now."
                }
                Repeater {
                    model: page.phase === "review" && page.controller ? page.controller.steps : []
                    CheckRow {
                        required property var modelData
                        required property int index
                        objectName: "rt-step-" + modelData.key
                        Layout.fillWidth: true
                        title: modelData.title
                        subtitle: modelData.subtitle
                        ticked: modelData.selected
                        active: modelData.canToggle && !page.busy
                        onToggled: page.controller.toggle(index)
                    }
                }
                Repeater {
                    model: page.phase === "finished" && page.controller ? page.controller.steps : []
                    ColumnLayout {
                        id: result
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 4
                        VornText { Layout.fillWidth: true; textStyle: "titleMedium"; wrapMode: Text.Wrap; text: result.modelData.title }
                        VornText {
                            objectName: "rt-steperr-" + result.modelData.key
                            Layout.fillWidth: true
                            visible: result.modelData.runError.length > 0
                            wrapMode: Text.Wrap
                            color: Theme.tk.dangerTone
                            text: result.modelData.runError
                        }
                        VornText {
                            Layout.fillWidth: true
                            visible: result.modelData.runError.length === 0 && !result.modelData.ran
                            textStyle: "bodyMedium"
                            text: "Not run (not ticked)."
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            visible: result.modelData.runError.length === 0 && result.modelData.ran
                            spacing: 2
                            VornText {
                                objectName: "rt-verdict-" + result.modelData.key
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                text: result.modelData.outcome
                            }
                            Repeater {
                                model: result.modelData.rows
                                VornText {
                                    required property string modelData
                                    Layout.fillWidth: true
                                    textStyle: "bodySmall"
                                    text: modelData
                                }
                            }
                            VornText {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                wrapMode: Text.Wrap
                                textStyle: "bodySmall"
                                text: result.modelData.statement
                            }
                            VornButton {
                                objectName: "rt-undo-" + result.modelData.key
                                visible: result.modelData.canUndo
                                enabled: !page.busy
                                kind: "text"
                                text: "Undo " + result.modelData.title
                                onClicked: page.controller.undo(result.index)
                            }
                        }
                    }
                }
                RowLayout {
                    spacing: 8
                    VornButton {
                        objectName: "rt-confirm"
                        visible: page.phase === "review" && page.controller.steps.length > 0
                        enabled: page.controller !== null && page.controller.anySelected && !page.busy
                        kind: "filled"
                        text: "Confirm the ticked changes"
                        onClicked: page.controller.confirmAndRun()
                    }
                    VornButton {
                        objectName: "rt-cancel"
                        visible: page.phase === "review"
                        enabled: !page.busy
                        kind: "outlined"
                        text: "Cancel, change nothing"
                        onClicked: page.controller.cancel()
                    }
                    VornButton {
                        objectName: "rt-undo-all"
                        visible: page.phase === "finished" && page.controller.anyUndoable
                        enabled: !page.busy
                        kind: "outlined"
                        text: "Undo everything this run did"
                        onClicked: page.controller.undoAll()
                    }
                    VornButton {
                        objectName: "rt-done"
                        visible: page.phase === "finished"
                        kind: "filled"
                        text: "Done"
                        onClicked: page.controller.close()
                    }
                }
            }
        }

        VornText {
            objectName: "rt-empty"
            visible: page.phase === "idle" && page.controller !== null && page.controller.routines.length === 0
            text: "No routines yet."
        }
        Repeater {
            model: page.phase === "idle" && page.controller ? page.controller.routines : []
            BentoCard {
                id: card
                required property var modelData
                objectName: "rt-card-" + modelData.id
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 6
                    VornText {
                        objectName: "rt-name-" + card.modelData.id
                        Layout.fillWidth: true
                        textStyle: "titleMedium"
                        elide: Text.ElideRight
                        text: card.modelData.name
                    }
                    VornText { Layout.fillWidth: true; wrapMode: Text.Wrap; textStyle: "bodyMedium"; text: card.modelData.checksLine }
                    VornText {
                        objectName: "rt-last-" + card.modelData.id
                        Layout.fillWidth: true
                        visible: card.modelData.lastRunLine.length > 0
                        wrapMode: Text.Wrap
                        textStyle: "bodySmall"
                        text: card.modelData.lastRunLine
                    }
                    RowLayout {
                        spacing: 8
                        VornButton {
                            objectName: "rt-run-" + card.modelData.id
                            kind: "filled"
                            text: "Preview"
                            enabled: !page.busy
                            onClicked: page.controller.preview(card.modelData.id)
                        }
                        VornButton { objectName: "rt-edit-" + card.modelData.id; kind: "outlined"; text: "Edit"; onClicked: page.openForm(card.modelData) }
                        VornButton {
                            objectName: "rt-delete-" + card.modelData.id
                            kind: "text"
                            text: "Delete " + card.modelData.name
                            onClicked: page.controller.remove(card.modelData.id)
                        }
                    }
                }
            }
        }
    }
}
