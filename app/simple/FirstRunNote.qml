// The one-time note at the top of Care: what Vorn does with files and where that happens. Gone once
// "Got it" was pressed; Settings can bring it back.
import QtQuick
import QtQuick.Layouts
import Vorn

BentoCard {
    id: note
    property QtObject prefs
    // Counts the note as read and marks it seen (the home's completeOnboarding).
    signal dismissed()
    objectName: "first-run-note"
    visible: prefs !== null && !prefs.onboardingSeen
    semanticLabel: message.text

    RowLayout {
        spacing: 12
        VornIcon {
            Layout.alignment: Qt.AlignVCenter
            name: "info_outline"
            size: 20
            color: Theme.tk.inkMuted
        }
        VornText {
            id: message
            Layout.fillWidth: true
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            Accessible.ignored: true  // the card's name
            text: "Vorn finds things that are safe to move to its own holding folder. Nothing moves until you preview and approve it on the Clean up page under Space."
        }
        VornButton {
            objectName: "first-run-dismiss"
            kind: "text"
            text: "Got it"
            onClicked: note.dismissed()
        }
    }
}
