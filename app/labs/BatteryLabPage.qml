// Battery Life Lab ("battery-lab"): from the recorded history, how fast the battery drained over 14 days, a
// range for how long the present charge may last under a chosen profile, the apps busiest on battery, and
// this week against the week before. Reads only. The drain is read once per run of the app.
import QtQuick
import QtQuick.Layouts
import Vorn

LabsPage {
    id: page
    required property QtObject controller
    readonly property string view: controller.view
    readonly property var estimate: controller.estimateBlock
    readonly property var drain: controller.drainBlock
    readonly property var comparison: controller.comparison

    objectName: "battery-lab"
    title: "Battery Life Lab"
    subtitle: "How fast your battery has really been draining, from your own recorded history, and a range for how long it may last. A range is an estimate, never a promise."

    Component.onCompleted: {
        if (controller.available && !controller.hasDrain && !controller.loading) Qt.callLater(() => page.controller.reload())
    }

    LabsMessage {
        objectName: "battery-unavailable"
        visible: page.view === "unavailable"
        icon: "history_toggle_off"
        title: "Battery history is unavailable"
        text: "Vorn could not open its local history, and the battery figures come from it. Nothing is guessed in its place."
    }
    LabsBusy {
        objectName: "battery-busy"
        visible: page.view === "busy"
        message: "Reading your recorded battery history..."
    }
    LabsMessage {
        objectName: "battery-failed"
        visible: page.view === "failed"
        icon: "error_outline"
        title: "Could not read the battery history"
        text: page.controller.error
        action: VornButton {
            objectName: "battery-retry"
            kind: "outlined"
            text: "Try again"
            onClicked: page.controller.reload()
        }
    }
    LabsMessage {
        objectName: "battery-none"
        visible: page.view === "no-battery"
        icon: "battery_unknown"
        title: "No battery readings yet"
        text: page.controller.noBatteryText
    }

    VornText {
        objectName: "battery-error"
        Layout.fillWidth: true
        visible: page.view === "report" && page.controller.error.length > 0
        textStyle: "bodySmall"
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.controller.error
    }
    SimpleGroup {
        objectName: "battery-profiles"
        Layout.fillWidth: true
        bottomGap: 0
        visible: page.view === "report"
        title: "What are you planning?"
        footer: "Profiles are only labels for how careful to be. Vorn does not change any power setting, and the drain behind the range is the same for every profile."
        Flow {
            padding: 12
            spacing: 8
            Repeater {
                model: page.controller.profiles
                ChoiceChip {
                    required property var modelData
                    objectName: "battery-profile-" + modelData.id
                    text: modelData.label
                    selected: page.controller.profile === modelData.id
                    onClicked: page.controller.chooseProfile(modelData.id)
                }
            }
        }
    }
    LabsMessage {
        objectName: "battery-estimate-missing"
        visible: page.view === "report" && page.estimate.kind === "message"
        icon: "hourglass_empty"
        title: page.estimate.title || ""
        text: page.estimate.text || ""
    }
    LabsHero {
        visible: page.view === "report" && page.estimate.kind === "hero"
        key: "battery-estimate"
        badge: "ESTIMATE"
        headline: page.estimate.headline || ""
        text: page.estimate.text || ""
    }
    LabsMessage {
        objectName: "battery-no-drain"
        visible: page.view === "report" && page.drain.kind === "message"
        icon: "query_stats"
        title: page.drain.title || ""
        text: page.drain.text || ""
    }
    SimpleGroup {
        Layout.fillWidth: true
        bottomGap: 0
        visible: page.view === "report" && page.drain.kind === "group"
        title: "Your recorded drain"
        SimpleRow {
            objectName: "battery-drain"
            title: page.drain.title || ""
            subtitle: page.drain.text || ""
        }
        SimpleRow {
            objectName: "battery-health"
            visible: (page.drain.health || "").length > 0
            height: visible ? implicitHeight : 0
            title: "Battery condition"
            subtitle: page.drain.health || ""
        }
    }
    SimpleGroup {
        objectName: "battery-apps"
        Layout.fillWidth: true
        bottomGap: 0
        visible: page.view === "report" && page.controller.apps.length > 0
        title: "Apps seen while on battery"
        footer: page.controller.appsFootnote
        Repeater {
            model: page.controller.apps
            SimpleRow {
                required property var modelData
                objectName: "battery-app-" + modelData.name
                title: modelData.name
                subtitle: modelData.text
            }
        }
    }
    SimpleGroup {
        objectName: "battery-comparison"
        Layout.fillWidth: true
        bottomGap: 0
        visible: page.view === "report"
        title: "This week or last week?"
        footer: "Weeks can differ in brightness, charger use, heat and workload. A comparison shows that drain differed, not why."
        SimpleRow {
            title: "Compare this week with the week before"
            trailing: Item {
                implicitWidth: page.controller.comparing ? 18 : compareButton.implicitWidth
                implicitHeight: compareButton.implicitHeight
                VornBusyIndicator {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    visible: page.controller.comparing
                    running: visible
                }
                VornButton {
                    id: compareButton
                    objectName: "battery-compare"
                    visible: !page.controller.comparing
                    kind: "outlined"
                    text: "Compare"
                    onClicked: page.controller.compare()
                }
            }
        }
        VornText {
            objectName: "battery-compare-error"
            visible: page.controller.compareError.length > 0
            height: visible ? implicitHeight : 0
            padding: 16
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: page.controller.compareError
        }
        SimpleRow {
            objectName: "battery-compare-result"
            visible: page.comparison.title !== undefined
            height: visible ? implicitHeight : 0
            title: page.comparison.title || ""
            subtitle: page.comparison.text || ""
        }
    }
    LabsNotes {
        visible: page.view === "report" && lines.length > 0
        title: "What this cannot tell you"
        lines: page.controller.notes
    }
}
