// Settings ("settings"): appearance, recording of local history, updates, the first-run note and the
// advanced tools, the usage counters, and what this build is and does.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject home
    property QtObject root
    readonly property QtObject history: home && home.historyOpen ? home.history : null
    property bool detailsOpen: false
    // Game boost's status says what it can change on this PC; About speaks of it as that answer says.
    readonly property QtObject gamer: home ? home.gamer : null
    Component.onCompleted: if (gamer && !gamer.hasStatus && !gamer.busy) gamer.load()

    objectName: "settings"
    maxWidth: readingWidth
    title: "Settings"
    subtitle: BuildTexts.settings

    BentoCard {
        objectName: "appearance-card"
        Layout.fillWidth: true
        title: "Appearance"
        subtitle: BuildTexts.appearance
        Item {
            implicitHeight: themeChoice.implicitHeight
            RangeBar {
                id: themeChoice
                objectName: "theme-mode"
                Accessible.name: "Theme"
                values: ["system", "light", "dark"]
                selected: page.root && page.root.theme ? page.root.theme.mode : "system"
                labelOf: v => v === "system" ? "Auto" : (v === "dark" ? "Dark" : "Light")
                onChanged: v => page.root.theme.mode = v
            }
        }
    }
    RecordingCard {
        Layout.fillWidth: true
        visible: page.history !== null
        history: page.history
    }
    BentoCard {
        objectName: "history-unavailable"
        Layout.fillWidth: true
        visible: page.history === null
        title: page.home && page.home.historyFailureExplanation.length > 0 ? page.home.historyFailureTitle : "Record history"
        trailing: VornBadge { text: "Unavailable"; tone: "caution" }
        VornText {
            wrapMode: Text.Wrap
            text: page.home && page.home.historyFailureExplanation.length > 0
                  ? page.home.historyFailureExplanation + " " + page.home.historyFailureAdvice
                  : "History is off on this computer, so the Timeline, What changed?, Incidents and Detective are off. Scanning and the Storage map still work."
        }
    }
    UpdatesCard {
        Layout.fillWidth: true
        visible: controller !== null
        controller: page.root && page.root.updates ? page.root.updates : null
    }
    SimpleGroup {
        objectName: "settings-more"
        Layout.fillWidth: true
        bottomGap: 0
        SimpleRow {
            objectName: "show-intro"
            iconName: "info_outline"
            title: "Show the first-run note"
            subtitle: "Brings back the short note at the top of Care"
            chevron: true
            tapAction: () => page.home.showNote()
        }
        SimpleRow {
            objectName: "advanced-tools-open"
            iconName: "construction"
            title: "Advanced tools"
            subtitle: "Timeline, Live details, Storage forecast and more"
            chevron: true
            tapAction: () => page.home.go("advanced")
        }
        SimpleRow {
            objectName: "pro-tools-open"
            iconName: "shield"
            title: "Pro tools"
            subtitle: "Cleanup rules, the Slowdown Detective and more safety-first tools"
            chevron: true
            tapAction: () => page.home.openPro()
        }
    }
    BetaStatsCard {
        Layout.fillWidth: true
        // The counters live in the data folder: without it they could not be kept.
        visible: !page.home || page.home.dataFolderNotice.length === 0
        model: page.home ? page.home.betaStats : null
    }
    BentoCard {
        objectName: "about-build"
        Layout.fillWidth: true
        title: "About Vorn"
        subtitle: "Version " + BuildTexts.version
        ColumnLayout {
            spacing: 8
            VornText { objectName: "about-build-id"; Layout.fillWidth: true; wrapMode: Text.Wrap; text: BuildTexts.about }
            VornText { objectName: "control-statement"; Layout.fillWidth: true; wrapMode: Text.Wrap; text: BuildTexts.controlFor(page.gamer ? page.gamer.powerReach : "cannot") }
            VornButton {
                objectName: "about-details"
                kind: "text"
                text: (page.detailsOpen ? "▾ " : "▸ ") + "Build details and limits"
                Accessible.name: "Build details and limits"
                Accessible.description: page.detailsOpen ? "Expanded" : "Collapsed"
                onClicked: page.detailsOpen = !page.detailsOpen
            }
            ColumnLayout {
                Layout.fillWidth: true
                visible: page.detailsOpen
                spacing: 6
                VornText { Layout.fillWidth: true; text: "Build " + BuildTexts.version + "-20261115." }
                VornText {
                    objectName: "about-limits"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "It has been checked under Wine on Linux only. Windows has not been tested on a real device."
                }
                BlockLabel { text: "NOT IN THIS BUILD"; topSpacing: 6 }
                Repeater {
                    model: BuildTexts.unavailable
                    delegate: VornText {
                    required property string modelData
                    required property int index
                    objectName: "not-in-build-" + index
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "• " + modelData
                    Accessible.name: modelData
                }
                }
                VornText { objectName: "reach-statement"; Layout.fillWidth: true; wrapMode: Text.Wrap; text: BuildTexts.reach }
            }
        }
    }
    BentoCard {
        Layout.fillWidth: true
        title: "About Vorn's intelligence"
        VornText { objectName: "intelligence-statement"; wrapMode: Text.Wrap; text: BuildTexts.intelligence }
    }
}
