// The body of a history page while local history is not open: why, and what the user can do, with the
// error and the data folder under "Technical details". While history is still opening it says so.
import QtQuick
import QtQuick.Layouts
import Vorn

Item {
    id: off
    property QtObject home
    readonly property bool opening: home && home.historyOpening

    BentoCard {
        objectName: off.opening ? "history-opening" : "history-error"
        x: 32
        y: 32
        width: Math.min(off.width - 64, 720)
        accent: false
        semanticLabel: off.opening ? "Opening local history" : off.home.historyFailureTitle

        ColumnLayout {
            spacing: 8
            RowLayout {
                spacing: 12
                VornIcon { name: off.opening ? "hourglass_empty" : "history"; size: 22 }
                VornText {
                    Layout.fillWidth: true
                    textStyle: "titleMedium"
                    text: off.opening ? "Opening local history…" : off.home.historyFailureTitle
                    Accessible.ignored: true  // the card's name
                }
            }
            VornText {
                Layout.fillWidth: true
                visible: off.opening
                textStyle: "bodyMedium"
                wrapMode: Text.Wrap
                text: "This page fills in as soon as Vorn has checked its history file."
            }
            VornText {
                Layout.fillWidth: true
                visible: !off.opening
                textStyle: "bodyMedium"
                color: Theme.tk.ink
                wrapMode: Text.Wrap
                text: off.home ? off.home.historyFailureExplanation : ""
            }
            VornText {
                Layout.fillWidth: true
                visible: !off.opening
                textStyle: "bodyMedium"
                wrapMode: Text.Wrap
                text: off.home ? off.home.historyFailureAdvice : ""
            }
            VornText {
                visible: !off.opening
                Layout.topMargin: 6
                textStyle: "labelSmall"
                text: "Technical details"
            }
            TextEdit {
                objectName: "history-failure-details"
                visible: !off.opening
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font: Theme.font("bodySmall")
                color: Theme.tk.inkMuted
                selectionColor: Theme.alpha(Theme.tk.accent, 0.35)
                text: off.home ? off.home.historyFailureDetails + "\nFolder: " + off.home.historyFailureFolder : ""
            }
        }
    }
}
