// The "Record history" card of Settings: the switch, the recorder's status line, what recording keeps,
// where, the errors, and "Delete history" behind a confirmation. `history` is the history controller.
import QtQuick
import QtQuick.Templates as T
import QtQuick.Layouts
import Vorn

BentoCard {
    id: card
    property QtObject history
    readonly property var c: history ? history.card : ({})
    readonly property bool on: c.recording === true

    title: "Record history"
    subtitle: on ? "On" : "Off until you turn it on"
    trailing: VornSwitch {
        objectName: "recording-switch"
        checked: card.on
        Accessible.name: "Record history"
        onToggled: card.history.switchRecording(checked)
    }
    Component.onCompleted: if (history) { history.reload(); history.follow() }
    Component.onDestruction: if (history) history.unfollow()

    ColumnLayout {
        spacing: 8
        VornText { objectName: "recording-status"; Layout.fillWidth: true; wrapMode: Text.Wrap; text: card.c.statusLine || "" }
        VornText {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            textStyle: "bodyMedium"
            objectName: "recording-explanation"
            // "Off until you turn it on" only while it is off: said while recording, it would be false.
            text: (card.on ? "" : "Off until you turn it on. ") + "When on, Vorn notes processor, memory and disk figures and the names of the busiest apps so it can explain slowdowns later. It stays on this computer, Vorn never uploads it, and old data is removed after 30 days."
        }
        TextEdit {
            Layout.fillWidth: true
            visible: card.c.hasStatus === true
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font: Theme.font("bodySmall")
            color: Theme.tk.inkMuted
            text: "Location: " + (card.c.path || "")
        }
        VornText {
            objectName: "history-error"
            Layout.fillWidth: true
            visible: card.history && card.history.error.length > 0
            color: Theme.tk.dangerTone
            wrapMode: Text.Wrap
            text: card.history ? card.history.error : ""
        }
        VornText {
            objectName: "recorder-error"
            Layout.fillWidth: true
            visible: (card.c.recorderError || "").length > 0
            color: Theme.tk.dangerTone
            wrapMode: Text.Wrap
            text: card.c.recorderError || ""
        }
        VornText {
            objectName: "recovered-note"
            Layout.fillWidth: true
            visible: card.c.recovered === true
            wrapMode: Text.Wrap
            text: "The previous history file was damaged. It was kept aside and a new one started."
        }
        VornButton {
            objectName: "delete-history"
            enabled: card.c.canDelete === true
            text: "Delete history"
            onClicked: confirm.open()
        }
    }

    T.Dialog {
        id: confirm
        objectName: "delete-confirm"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: Math.min(480, parent ? parent.width - 48 : 480)
        title: "Delete all history?"
        // Title, text and buttons share one 20-px margin, so the text stands under the title.
        padding: 20
        topPadding: 12
        bottomPadding: 16
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding
                                 + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                                 + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))
        T.Overlay.modal: Rectangle { color: Theme.alpha("#000000", Theme.dark ? 0.55 : 0.32) }
        background: Rectangle { color: Theme.tk.surface; radius: 20; border.width: 1; border.color: Theme.tk.hairline }
        header: VornText { objectName: "delete-confirm-title"; padding: 20; bottomPadding: 0; textStyle: "titleLarge"; text: confirm.title }
        contentItem: VornText {
            objectName: "delete-confirm-text"
            wrapMode: Text.Wrap
            text: "This removes every recorded sample from this computer, including application names. It cannot be undone. Recording, if on, will start again from now."
        }
        footer: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            VornButton { objectName: "cancel-delete"; Layout.bottomMargin: 20; text: "Keep history"; onClicked: confirm.reject() }
            VornButton {
                objectName: "confirm-delete"
                Layout.rightMargin: 20
                Layout.bottomMargin: 20
                kind: "filled"
                text: "Delete history"
                onClicked: confirm.accept()
            }
        }
        onAccepted: card.history.clearHistory()
    }
}
