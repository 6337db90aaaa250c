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
    sentence: "The day's trend lines and the busiest apps come to this page in a later build of Vorn."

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
    BentoCard {
        id: storageCard
        objectName: "storage-card"
        readonly property var numbers: page.home && page.home.live && page.home.live.takenAtMs >= 0 ? page.home.careStorage() : ({})
        Layout.fillWidth: true
        title: "Storage"
        semanticLabel: numbers.state === "known" ? numbers.label : "Storage"
        ColumnLayout {
            spacing: 10
            VornText {
                objectName: "storage-unknown"
                visible: storageCard.numbers.state !== "known"
                textStyle: "bodyMedium"
                text: storageCard.numbers.text || "Reading your disk…"
            }
            VornText {
                objectName: "storage-used"
                visible: storageCard.numbers.state === "known"
                textStyle: "titleLarge"
                text: storageCard.numbers.used || ""
            }
            Rectangle {
                objectName: "storage-bar"
                visible: storageCard.numbers.state === "known"
                Layout.fillWidth: true
                implicitHeight: 10
                radius: 6
                color: Theme.tk.surfaceRaised
                Accessible.role: Accessible.ProgressBar
                Accessible.name: storageCard.numbers.spoken || ""
                Rectangle { width: parent.width * (storageCard.numbers.share || 0); height: parent.height; radius: 6; color: Theme.tk.brandTone }
            }
            VornText {
                objectName: "storage-free"
                visible: storageCard.numbers.state === "known"
                textStyle: "bodyLarge"
                text: storageCard.numbers.free || ""
            }
            VornText {
                visible: storageCard.numbers.state === "known"
                textStyle: "bodySmall"
                text: "Moving files to the Trash frees nothing until it is emptied."
            }
        }
    }
    BentoCard {
        objectName: "overview-readonly"
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 4
            VornText { textStyle: "titleMedium"; text: "Cleaning happens on the Clean page." }
            VornText {
                Layout.fillWidth: true
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: "This page only reads. Vorn moves files only after you preview and approve them under Space, and every run can be put back from its History."
            }
            VornButton {
                objectName: "open-storage-map"
                Layout.topMargin: 8
                text: "Open the Storage map"
                onClicked: page.home.go("storage")
            }
        }
    }
}
