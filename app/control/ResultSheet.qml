// The outcome of a cleanup run as a dialog over the care overview: what was moved and the measured free
// space, with Undo, Empty holding folder and Done. `model` is a ResultSheetModel made for this showing. A tap
// outside does not close it; only Done does, and `finished` follows. Emptying first asks in a dialog of
// its own ("empty-confirm" / "empty-cancel"; Escape counts as no).
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

SimpleAlert {
    id: sheet
    // Held as a value, so the model the home made for this showing lives as long as the sheet.
    property var model
    readonly property string outcome: model ? model.outcome : "open"
    signal finished()

    objectName: "result-sheet"
    maxWidth: 440
    title: model ? model.title : ""
    message: model ? model.message : ""
    onClosed: {
        if (model) model.close()
        finished()
    }

    body: ColumnLayout {
        spacing: 6
        FactRows {
            objectName: "result-facts"
            Layout.fillWidth: true
            visible: sheet.outcome === "open"
            facts: sheet.model ? sheet.model.facts : []
        }
        TrashResultFacts {
            objectName: "result-emptied-facts"
            Layout.fillWidth: true
            visible: sheet.outcome === "emptied"
            rows: sheet.model ? sheet.model.facts : []
            failedLines: sheet.model ? sheet.model.emptiedFailedLines : []
        }
        VornText {
            objectName: "result-note"
            Layout.fillWidth: true
            visible: text.length > 0
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: sheet.model ? sheet.model.note : ""
        }
        Repeater {
            model: sheet.model ? sheet.model.failedLines : []
            VornText {
                required property var modelData
                objectName: modelData.key
                Layout.fillWidth: true
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: modelData.text
            }
        }
        VornText {
            objectName: "result-error"
            Layout.fillWidth: true
            visible: text.length > 0
            textStyle: "bodyMedium"
            color: Theme.tk.dangerTone
            wrapMode: Text.Wrap
            text: sheet.model ? sheet.model.error : ""
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        BusyBar {
            objectName: "result-busy"
            visible: sheet.model ? sheet.model.undoing : false
            label: "Putting the files back"
        }
    }

    actions: [
        VornButton {
            objectName: "result-undo"
            visible: sheet.outcome === "open"
            kind: "outlined"
            text: "Undo"
            enabled: sheet.model ? sheet.model.canUndo : false
            onClicked: sheet.model.undo()
        },
        VornButton {
            objectName: "result-empty"
            visible: sheet.outcome === "open"
            kind: "outlined"
            text: "Empty holding folder"
            enabled: sheet.model ? sheet.model.canEmpty : false
            onClicked: sheet.model.empty()
        },
        VornButton {
            objectName: "result-done"
            kind: "filled"
            text: "Done"
            enabled: sheet.model ? sheet.model.canDone : false
            onClicked: sheet.close()
        }
    ]

    SimpleAlert {
        id: question
        objectName: "empty-confirm-dialog"
        maxWidth: 360
        closePolicy: T.Popup.CloseOnEscape
        title: sheet.model ? sheet.model.questionTitle : ""
        message: sheet.model ? sheet.model.questionText : ""
        // Any close but "Empty holding folder" counts as no; a second answer changes nothing.
        onClosed: if (sheet.model) sheet.model.answer(false)
        actions: [
            VornButton {
                objectName: "empty-confirm"
                kind: "filled"
                text: "Empty holding folder"
                onClicked: {
                    sheet.model.answer(true)
                    question.close()
                }
            },
            VornButton {
                objectName: "empty-cancel"
                kind: "text"
                text: "Cancel"
                onClicked: question.close()
            }
        ]
    }
    Connections {
        target: sheet.model
        function onChanged() {
            if (sheet.model.asking && !question.visible) question.open()
            else if (!sheet.model.asking && question.visible) question.close()
        }
    }
}
