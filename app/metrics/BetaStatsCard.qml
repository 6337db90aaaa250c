// The usage-counters card of Settings: the switch, exactly what would be sent, Send and Delete. `model` is
// the app's BetaStatsCardModel; its `metrics` the one set of counters.
import QtQuick
import QtQuick.Layouts
import Vorn

BentoCard {
    id: card
    property var model
    readonly property var metrics: model ? model.metrics : null
    objectName: "beta-stats"
    title: "Help improve Vorn (optional)"
    subtitle: "Off by default. Counts how often things happen, never what or where."

    ColumnLayout {
        spacing: 8
        RowLayout {
            Layout.fillWidth: true
            VornText {
                Layout.fillWidth: true
                textStyle: "bodyMedium"
                color: Theme.tk.ink
                wrapMode: Text.Wrap
                text: "Keep simple counts on this PC"
            }
            VornSwitch {
                objectName: "beta-stats-switch"
                Accessible.name: "Keep simple counts on this PC"
                checked: card.metrics ? card.metrics.enabled : false
                enabled: !!card.model && !card.model.sending
                onToggled: card.model.setEnabled(checked)
            }
        }
        VornText {
            Layout.fillWidth: true
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: card.model && !card.model.serviceConfigured
                  ? "This build has no service to send counts to, so it sends nothing. No file names, paths, app names or identifiers are ever counted."
                  : "Nothing is sent unless you press Send below. No file names, paths, app names or identifiers are ever counted."
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            visible: card.metrics ? card.metrics.enabled : false
            VornButton {
                objectName: "beta-stats-preview-toggle"
                kind: "outlined"
                // Without a service nothing would be sent: the preview shows what is counted.
                readonly property string what: card.model && !card.model.serviceConfigured ? "what is counted" : "what would be sent"
                text: card.model && card.model.showPreview ? "Hide " + what : "See exactly " + what
                onClicked: card.model.togglePreview()
            }
            VornButton {
                objectName: "beta-stats-send"
                visible: card.model ? card.model.serviceConfigured : false
                kind: "filled"
                text: card.model && card.model.sending ? "Sending…" : "Send these counts"
                enabled: card.model ? card.model.canSend : false
                onClicked: card.model.send()
            }
            VornButton {
                objectName: "beta-stats-delete"
                kind: "text"
                text: "Delete and turn off"
                enabled: card.model ? !card.model.sending : false
                onClicked: card.model.deleteAndTurnOff()
            }
        }
        TextEdit {
            objectName: "beta-stats-preview"
            Layout.fillWidth: true
            visible: !!card.metrics && card.metrics.enabled && card.model.showPreview
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font.family: "monospace"
            font.pixelSize: 12
            color: Theme.tk.ink
            text: card.metrics ? card.metrics.previewText : ""
        }
        VornText {
            objectName: "beta-stats-result"
            Layout.fillWidth: true
            visible: text.length > 0
            textStyle: "bodySmall"
            color: Theme.tk.ink
            wrapMode: Text.Wrap
            text: card.model ? card.model.resultText : ""
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
