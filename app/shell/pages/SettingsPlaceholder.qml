// Settings until its screen arrives: local history's live state, the theme, and the ways on to the first-run
// note, Advanced tools and the pro tools.
import QtQuick
import QtQuick.Layouts
import Vorn

PlaceholderPage {
    id: page
    property QtObject home
    property QtObject root
    pageKey: "settings"
    title: "Settings"
    subtitle: "Local history, appearance and the tools for experienced users."
    sentence: "The recording switch comes in a later build of Vorn."

    HistoryStatusCard {
        Layout.fillWidth: true
        home: page.home
    }
    // Only when the app has an updater: none in the test modes or in a build without an update service.
    UpdatesCard {
        Layout.fillWidth: true
        visible: controller !== null
        controller: page.root && page.root.updates ? page.root.updates : null
    }
    BentoCard {
        Layout.fillWidth: true
        title: "Appearance"
        Item {
            implicitHeight: themeChoice.implicitHeight
            RangeBar {
            id: themeChoice
            objectName: "theme-choice"
            values: ["system", "dark", "light"]
            selected: page.root && page.root.theme ? page.root.theme.mode : "system"
            labelOf: v => v === "system" ? "System" : (v === "dark" ? "Dark" : "Light")
            onChanged: v => page.root.theme.mode = v
            }
        }
    }
    BentoCard {
        Layout.fillWidth: true
        title: "More"
        Flow {
            spacing: 8
            VornButton {
                objectName: "settings-show-note"
                text: "Show the first-run note again"
                onClicked: page.home.showNote()
            }
            VornButton {
                objectName: "settings-advanced"
                text: "Advanced tools"
                onClicked: page.home.go("advanced")
            }
            VornButton {
                objectName: "settings-pro"
                text: "Pro tools"
                onClicked: page.home.openPro()
            }
        }
    }
    BetaStatsCard {
        Layout.fillWidth: true
        model: page.home ? page.home.betaStats : null
    }
    VornText {
        Layout.fillWidth: true
        textStyle: "bodySmall"
        wrapMode: Text.Wrap
        text: page.root ? "Vorn " + page.root.appVersion + " · engine " + page.root.engineVersion + " · data folder " + page.root.dataDir : ""
    }
}
