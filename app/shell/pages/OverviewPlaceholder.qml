// The care overview until its screen arrives: the first-run note, the live readings and local history.
import QtQuick
import QtQuick.Layouts
import Vorn

PlaceholderPage {
    id: page
    property QtObject home
    readonly property QtObject prefs: home ? home.prefs : null
    pageKey: "overview"
    title: "Care"
    subtitle: "How this PC is doing right now."
    sentence: "The full care overview comes in a later build of Vorn: storage, cleanup and what is worth doing next."

    BentoCard {
        objectName: "first-run-note"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        visible: page.prefs && !page.prefs.onboardingSeen
        accent: true
        title: "Welcome to Vorn"
        ColumnLayout {
            spacing: 12
            VornText {
                Layout.fillWidth: true
                textStyle: "bodyMedium"
                color: Theme.tk.ink
                wrapMode: Text.Wrap
                text: "Vorn shows what your PC is doing and never changes anything without showing you the change first."
            }
            VornButton {
                objectName: "first-run-dismiss"
                kind: "filled"
                text: "Got it"
                onClicked: page.prefs.onboardingSeen = true
            }
        }
    }
    LiveTiles {
        Layout.fillWidth: true
        live: page.home ? page.home.live : null
    }
    HistoryStatusCard {
        Layout.fillWidth: true
        home: page.home
    }
}
