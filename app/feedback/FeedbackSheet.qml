// The feedback dialog: write, choose what goes with the message, look at exactly what would be sent, send,
// and read the outcome. `controller` is the home's FeedbackSheetController, which keeps an unsent draft
// from one opening to the next; nothing is sent until Send. Closing (Cancel, Done, Escape, a click outside)
// tells the controller, so a late outcome is dropped. It is the app's plain dialog: the phase's title and text, the form as its body, the phase's
// buttons one to a line, 480 wide while editing and 360 after.
import QtQuick
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

SimpleAlert {
    id: sheet
    property var controller
    readonly property string phase: controller ? controller.phase : "editing"
    readonly property bool editing: phase === "editing"
    readonly property bool canSend: !!controller && controller.serviceConfigured
    // Without a service the message is only copied, and a copy carries the kind, the message and the ticked
    // details: the files, the address and the score would go nowhere, so the form does not ask for them.
    readonly property bool asksForSent: editing && canSend

    component Chip: Rectangle {
        id: chip
        property string text
        property bool selected: false
        property bool compact: false
        signal chosen()
        radius: 8
        implicitHeight: compact ? 28 : 32
        implicitWidth: chipText.implicitWidth + (compact ? 16 : 24)
        color: selected ? Theme.alpha(Theme.tk.brandTone, 0.18) : "transparent"
        border.color: selected ? Theme.tk.brandTone : Theme.tk.hairline
        border.width: 1
        activeFocusOnTab: true
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.checked: selected
        Keys.onSpacePressed: chip.chosen()
        Keys.onReturnPressed: chip.chosen()
        Keys.onEnterPressed: chip.chosen()
        VornText {
            id: chipText
            anchors.centerIn: parent
            textStyle: "labelLarge"
            color: chip.selected ? Theme.tk.ink : Theme.tk.inkMuted
            text: chip.text
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: 10
            color: "transparent"
            border.color: Theme.focusRing
            border.width: Theme.focusRingWidth
            visible: chip.activeFocus
        }
        TapHandler { onTapped: chip.chosen() }
    }

    component CheckRow: RowLayout {
        id: checkRow
        property string title
        property string subtitle
        property string subtitleKey
        property bool checked: false
        signal toggled(bool on)
        spacing: 10
        Rectangle {
            id: box
            objectName: checkRow.objectName + "-box"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 2
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            radius: 4
            color: checkRow.checked ? Theme.tk.primary : "transparent"
            border.color: checkRow.checked ? Theme.tk.primary : Theme.tk.inkMuted
            border.width: 1.5
            activeFocusOnTab: true
            // The keyboard focus, drawn as the app's other controls draw it.
            Rectangle {
                objectName: checkRow.objectName + "-focus"
                anchors.fill: parent
                anchors.margins: -3
                radius: 6
                color: "transparent"
                border.color: Theme.focusRing
                border.width: Theme.focusRingWidth
                visible: box.activeFocus
            }
            Accessible.role: Accessible.CheckBox
            Accessible.name: checkRow.title
            Accessible.checked: checkRow.checked
            Keys.onSpacePressed: checkRow.toggled(!checkRow.checked)
            VornIcon { anchors.centerIn: parent; name: "check"; size: 14; color: Theme.tk.onPrimary; visible: checkRow.checked }
            TapHandler { onTapped: checkRow.toggled(!checkRow.checked) }
        }
        // A plain column, not a layout: a layout keeps the height of its wrapped title at one line, and the
        // subtitle then runs into the next row. The column takes what the row leaves; its texts wrap in it.
        Column {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            spacing: 2
            VornText {
                width: parent.width
                textStyle: "bodyMedium"
                color: Theme.tk.ink
                wrapMode: Text.Wrap
                text: checkRow.title
                TapHandler { onTapped: checkRow.toggled(!checkRow.checked) }
            }
            VornText {
                objectName: checkRow.subtitleKey
                width: parent.width
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: checkRow.subtitle
                visible: text.length > 0
            }
        }
    }

    component Field: Rectangle {
        id: field
        property alias text: input.text
        property string hint
        property bool multiLine: false
        property bool error: false
        property int maximumLength: 32767
        property alias input: input
        implicitHeight: multiLine ? Math.min(6, Math.max(4, input.lineCount)) * 20 + 16 : 40
        radius: 10
        color: "transparent"
        border.color: error ? Theme.tk.dangerTone : (input.activeFocus ? Theme.focusRing : Theme.tk.hairline)
        border.width: input.activeFocus ? Theme.focusRingWidth : 1
        // A press on the box's margin puts the cursor at the end of the text.
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.IBeamCursor
            onPressed: {
                input.forceActiveFocus(Qt.MouseFocusReason)
                input.cursorPosition = input.length
            }
        }
        Flickable {
            id: flick
            anchors.fill: parent
            anchors.margins: 8
            contentHeight: input.height
            clip: true
            flickableDirection: Flickable.VerticalFlick
            TextEdit {
                id: input
                width: flick.width
                // As tall as the box at least, so a click anywhere inside it lands in the text.
                height: Math.max(flick.height, implicitHeight)
                wrapMode: field.multiLine ? TextEdit.Wrap : TextEdit.NoWrap
                textFormat: TextEdit.PlainText
                color: Theme.tk.ink
                selectionColor: Theme.alpha(Theme.tk.brandTone, 0.35)
                font: Theme.textFont(14)
                Accessible.role: Accessible.EditableText
                Accessible.name: field.hint
                // A Tab stop like every other control; Tab and Shift+Tab move on rather than type a tab.
                activeFocusOnTab: true
                Keys.onTabPressed: (event) => { nextItemInFocusChain().forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                Keys.onReturnPressed: (event) => { event.accepted = !field.multiLine }
                Keys.onEnterPressed: (event) => { event.accepted = !field.multiLine }
                onTextChanged: if (length > field.maximumLength) remove(field.maximumLength, length)
            }
            VornText {
                anchors.fill: input
                textStyle: "bodyMedium"
                color: Theme.tk.inkFaint
                text: field.hint
                visible: input.length === 0 && !input.activeFocus
            }
        }
    }

    objectName: phase === "failed" || phase === "limited" ? "feedback-failed" : "feedback-sheet"
    maxWidth: editing ? 480 : 360
    // Typed text goes into the message from the start.
    initialFocus: editing ? message.input : null
    closePolicy: phase === "sending" ? T.Popup.NoAutoClose : (T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside)
    onClosed: if (controller) controller.close()
    title: ({ editing: canSend ? "Send feedback" : "Write feedback", sending: "Sending…", sent: "Thank you",
              failed: "Could not send", limited: "Too many messages today" })[phase]
    message: {
        switch (phase) {
        case "editing": return sheet.canSend
                               ? "Tell us what happened or what you would like. Nothing is sent until you press Send."
                               : "This build has no feedback service, so it sends nothing. You can write your message here and copy it, to keep it or to pass it to the person who invited you to the beta."
        case "sending": return "This takes a moment."
        case "sent": return controller ? controller.thankYouText : ""
        case "failed": return "Nothing was sent. Check your internet connection and try again. Your message is still here. You can copy it to keep it, or pass it to the person who invited you to the beta."
        case "limited": return "You have sent several messages today. Please try again tomorrow. You can copy this one to keep it, or pass it to the person who invited you to the beta."
        }
        return ""
    }

    FileDialog {
        id: picker
        title: "Add screenshots or files"
        fileMode: FileDialog.OpenFiles
        nameFilters: ["Screenshots and text files (*.png *.jpg *.jpeg *.webp *.gif *.txt *.log *.json)"]
        onAccepted: sheet.controller.addFiles(selectedFiles.map(url => url.toString()))
    }

    body: ColumnLayout {
        id: form
        spacing: 12

        // Editing.
        Flow {
            Layout.fillWidth: true
            spacing: 8
            visible: sheet.editing
            Repeater {
                model: [["problem", "Something is wrong"], ["idea", "I have an idea"], ["praise", "I like something"]]
                Chip {
                    required property var modelData
                    required property int index
                    objectName: "feedback-kind-" + modelData[0]
                    text: modelData[1]
                    selected: !!sheet.controller && sheet.controller.kind === index
                    onChosen: sheet.controller.kind = index
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            visible: sheet.editing
            Field {
                id: message
                objectName: "feedback-message"
                Layout.fillWidth: true
                multiLine: true
                maximumLength: 2000
                hint: "What happened, or what would help?"
                text: sheet.controller ? sheet.controller.message : ""
                onTextChanged: if (sheet.controller && sheet.controller.message !== text) sheet.controller.message = text
            }
            RowLayout {
                Layout.fillWidth: true
                VornText {
                    Layout.fillWidth: true
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: "Please leave out passwords, file names and other personal details."
                }
                VornText { textStyle: "bodySmall"; text: message.input.length + " / 2000" }
            }
        }
        VornButton {
            objectName: "feedback-add-files"
            visible: sheet.asksForSent
            kind: "text"
            text: "Add screenshots or files (optional)"
            enabled: sheet.controller ? sheet.controller.canAddFiles : false
            onClicked: picker.open()
        }
        VornText {
            objectName: "feedback-files-note"
            visible: sheet.asksForSent
            Layout.fillWidth: true
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: "Only the files you choose are sent, with your message. Screenshots can show names, messages and other personal details, so look at each one first. Pictures are saved again without their hidden details, such as location and camera. Up to 3 files: PNG, JPEG, WebP, GIF or plain text, " + Format.bytes(1000000) + " each."
        }
        VornText {
            objectName: "feedback-file-error"
            visible: sheet.asksForSent && text.length > 0
            Layout.fillWidth: true
            textStyle: "bodySmall"
            color: Theme.tk.dangerTone
            wrapMode: Text.Wrap
            text: sheet.controller ? sheet.controller.fileError : ""
        }
        Repeater {
            model: sheet.asksForSent && sheet.controller ? sheet.controller.files : []
            RowLayout {
                id: entry
                required property var modelData
                required property int index
                objectName: "feedback-file-" + index
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    width: 44
                    height: 44
                    radius: 8
                    color: Theme.tk.surfaceRaised
                    clip: true
                    Image {
                        id: thumb
                        anchors.fill: parent
                        visible: entry.modelData.image && status === Image.Ready
                        fillMode: Image.PreserveAspectCrop
                        source: entry.modelData.image ? entry.modelData.dataUrl : ""
                        asynchronous: true
                    }
                    VornIcon {
                        anchors.centerIn: parent
                        visible: !thumb.visible
                        name: entry.modelData.image ? "image" : "description"
                        size: 22
                    }
                }
                VornText {
                    Layout.fillWidth: true
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    text: entry.modelData.line
                }
                VornButton {
                    objectName: "feedback-file-remove-" + entry.index
                    kind: "text"
                    text: "✕"
                    Accessible.name: "Remove " + entry.modelData.name
                    VornToolTip { visible: parent.hovered; text: "Remove " + entry.modelData.name }
                    onClicked: sheet.controller.removeFile(index)
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            visible: sheet.asksForSent
            VornText { textStyle: "bodySmall"; text: "Email (optional)" }
            Field {
                id: contact
                objectName: "feedback-contact"
                Layout.fillWidth: true
                hint: "Email (optional)"
                error: sheet.controller ? !sheet.controller.contactOk : false
                text: sheet.controller ? sheet.controller.contact : ""
                onTextChanged: if (sheet.controller && sheet.controller.contact !== text) sheet.controller.contact = text
            }
            VornText {
                Layout.fillWidth: true
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                color: contact.error ? Theme.tk.dangerTone : Theme.tk.inkMuted
                text: contact.error ? "That does not look like an email address" : "Only used to reply to this message. Never used for marketing."
            }
        }
        CheckRow {
            objectName: "feedback-attach-pro"
            visible: sheet.editing
            Layout.fillWidth: true
            title: "Include Pro support details (off unless you tick this)"
            subtitle: sheet.controller ? sheet.controller.proText : ""
            subtitleKey: "feedback-pro-preview"
            checked: sheet.controller ? sheet.controller.includePro : false
            onToggled: (on) => sheet.controller.includePro = on
        }
        VornText {
            objectName: "feedback-nps-question"
            visible: sheet.asksForSent
            Layout.fillWidth: true
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: "Optional: how likely are you to recommend Vorn to a friend? (0 = not at all, 10 = very)"
        }
        Flow {
            visible: sheet.asksForSent
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: 11
                Chip {
                    required property int index
                    objectName: "feedback-nps-" + index
                    compact: true
                    text: String(index)
                    selected: !!sheet.controller && sheet.controller.score === index
                    onChosen: sheet.controller.chooseScore(index)
                }
            }
        }
        CheckRow {
            objectName: "feedback-attach"
            visible: sheet.editing
            Layout.fillWidth: true
            title: "Include basic details about this computer"
            subtitle: "Vorn version and operating system version only. No files, names or measurements."
            checked: sheet.controller ? sheet.controller.includeBasic : false
            onToggled: (on) => sheet.controller.includeBasic = on
        }
        VornButton {
            objectName: "feedback-preview-toggle"
            visible: sheet.editing
            kind: "text"
            readonly property string what: sheet.canSend ? "what would be sent" : "what would be copied"
            text: sheet.controller && sheet.controller.previewOpen ? "Hide " + what : "See exactly " + what
            onClicked: sheet.controller.previewOpen = !sheet.controller.previewOpen
        }
        Rectangle {
            objectName: "feedback-preview"
            visible: sheet.editing && !!sheet.controller && sheet.controller.previewOpen
            Layout.fillWidth: true
            implicitHeight: previewText.implicitHeight + 20
            radius: 10
            color: Theme.tk.surfaceRaised
            TextEdit {
                id: previewText
                anchors.fill: parent
                anchors.margins: 10
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.tk.ink
                text: sheet.controller ? sheet.controller.previewText : ""
            }
        }

        VornText {
            objectName: "feedback-copied"
            visible: text.length > 0
            Layout.fillWidth: true
            textStyle: "bodySmall"
            text: sheet.controller ? sheet.controller.copyNote : ""
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // Sending.
        BusyIndicatorRing {
            visible: sheet.phase === "sending"
            Layout.alignment: Qt.AlignHCenter
        }
    }

    // The buttons of each phase, the main one first.
    actions: [
        VornButton {
            objectName: "feedback-send"
            visible: sheet.editing && sheet.canSend
            kind: "filled"
            text: "Send"
            enabled: sheet.controller ? sheet.controller.valid && sheet.controller.contactOk : false
            onClicked: sheet.controller.send()
        },
        VornButton {
            objectName: "feedback-cancel"
            visible: sheet.editing
            text: "Cancel"
            onClicked: sheet.close()
        },
        VornButton {
            objectName: "feedback-done"
            visible: sheet.phase === "sent"
            kind: "filled"
            text: "Done"
            onClicked: sheet.close()
        },
        VornButton {
            objectName: "feedback-status"
            visible: sheet.phase === "sent" && !!sheet.controller && sheet.controller.hasRequestId
            text: "Check status"
            onClicked: sheet.controller.checkStatus()
        },
        VornButton {
            objectName: "feedback-retry"
            visible: sheet.phase === "failed"
            kind: "filled"
            text: "Try again"
            onClicked: sheet.controller.send()
        },
        VornButton {
            objectName: "feedback-copy"
            visible: sheet.phase === "failed" || sheet.phase === "limited" || (sheet.editing && !sheet.canSend)
            enabled: !sheet.editing || (!!sheet.controller && sheet.controller.valid)
            text: "Copy my message"
            onClicked: sheet.controller.copyToClipboard()
        },
        VornButton {
            objectName: "feedback-back"
            visible: sheet.phase === "failed" || sheet.phase === "limited"
            kind: "text"
            text: "Back"
            onClicked: sheet.controller.back()
        }
    ]

    // A small progress circle, 22 by 22 with a 2-px stroke; its bright arc turns.
    component BusyIndicatorRing: Item {
        id: ring
        implicitWidth: 22
        implicitHeight: 22
        Rectangle {
            anchors.fill: parent
            radius: 11
            color: "transparent"
            border.color: Theme.tk.hairline
            border.width: 2
        }
        Rectangle {
            x: 8
            y: 0
            width: 6
            height: 2
            radius: 1
            color: Theme.tk.brandTone
        }
        RotationAnimation on rotation {
            from: 0; to: 360; duration: 1000; loops: Animation.Infinite
            running: ring.visible && !Theme.reduceMotion
        }
    }
}
