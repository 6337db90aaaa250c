// The game boost page over a GamerController: the settings in use, the five choices, the preview with its
// approval box, the result of an apply, one-button undo, a temperature card read on request and what Vorn
// does not do. Everything shown comes from the controller.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    readonly property var status: controller ? controller.status : ({})
    readonly property bool locked: controller && controller.locked
    objectName: "gamer-screen"
    title: "Game boost"
    subtitle: "Choose how your PC uses power while you play. You see every change first, and one button puts it all back."

    Component.onCompleted: {
        if (controller && !controller.hasStatus && !controller.busy) Qt.callLater(() => page.controller.load())
    }

    component Heading: VornText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        textStyle: "titleMedium"
        wrapMode: Text.Wrap
    }
    component Body: VornText {
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
    }
    component Choices: Flow {
        id: flow
        property string prefix
        property var words: []
        property var labels: []
        property string current
        property bool supported: true
        signal picked(string word)
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: flow.words.length
            ChoiceChip {
                required property int index
                objectName: flow.prefix + flow.words[index]
                text: flow.labels[index]
                selected: flow.supported && flow.current === flow.words[index]
                enabled: flow.supported && !page.locked
                onClicked: flow.picked(flow.words[index])
            }
        }
    }

    VornText {
        objectName: "gamer-error"
        visible: page.controller && page.controller.error.length > 0
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.controller ? page.controller.error : ""
    }
    // What Windows or the tool said, behind the sentence.
    VornButton {
        id: detailToggle
        property bool open: false
        objectName: "gamer-error-details"
        visible: page.controller && page.controller.error.length > 0 && page.controller.errorDetail.length > 0
        kind: "text"
        text: (open ? "▾ " : "▸ ") + "Details"
        Accessible.name: "Details"
        Accessible.description: open ? "Expanded" : "Collapsed"
        onClicked: open = !open
    }
    VornText {
        objectName: "gamer-error-detail"
        visible: detailToggle.visible && detailToggle.open
        Layout.fillWidth: true
        textStyle: "bodySmall"
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        text: page.controller ? page.controller.errorDetail : ""
    }
    VornText {
        objectName: "gamer-loading"
        visible: page.controller && !page.controller.hasStatus && page.controller.busy
        textStyle: "bodyMedium"
        text: "Reading your settings…"
    }
    VornButton {
        objectName: "gamer-retry"
        visible: page.controller && !page.controller.hasStatus && !page.controller.busy && page.controller.canRetry
        text: "Try again"
        onClicked: page.controller.load()
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.maximumWidth: 900
        visible: page.controller && page.controller.hasStatus
        spacing: 8

        BentoCard {
            Layout.fillWidth: true
            title: "Right now"
            ColumnLayout {
                spacing: 6
                Body { objectName: "gamer-active-plan"; color: Theme.tk.ink; text: page.status.activePlan || "" }
                Body { objectName: "gamer-game-mode"; color: Theme.tk.ink; text: page.status.gameMode || "" }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: page.status.plans || []
                        VornBadge {
                            required property var modelData
                            objectName: "gamer-plan-row-" + modelData.guid
                            text: modelData.label
                        }
                    }
                }
                VornText {
                    Layout.fillWidth: true
                    visible: (page.status.note || "").length > 0
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: page.status.note || ""
                }
            }
        }

        BentoCard {
            Layout.fillWidth: true
            title: "What do you want to change?"
            ColumnLayout {
                spacing: 8
                Heading { text: "Power plan" }
                Choices {
                    prefix: "gamer-plan-"
                    words: ["keep", "balanced", "high", "ultimate", "saver"]
                    labels: ["Keep what I have", "Balanced", "High performance", "Ultimate performance", "Power saver"]
                    current: page.controller ? page.controller.plan : ""
                    onPicked: w => page.controller.setPlan(w)
                }
                Body {
                    visible: page.status.ultimateAvailable === false
                    text: "Ultimate performance is not set up on this PC yet. If you pick it, the preview will say that Vorn adds it first."
                }
                Heading { text: "Windows Game Mode" }
                Choices {
                    prefix: "gamer-mode-"
                    words: ["keep", "on", "off"]
                    labels: ["Leave it alone", "Turn on", "Turn off"]
                    current: page.controller ? page.controller.gameMode : ""
                    onPicked: w => page.controller.setGameMode(w)
                }

                Heading { objectName: "gamer-processor-title"; text: "Cooling and CPU (plugged in)" }
                Body { text: "These Windows settings apply while the PC is plugged in, on the plan in use. They change how Windows balances fan noise, heat and speed. They do not set a fan speed." }
                Repeater {
                    model: [
                        { word: "cooling", label: "Cooling", description: "Active spins the fan up before slowing the CPU. Passive slows the CPU down before spinning the fan up.",
                          supported: "coolingSupported", choice: "cooling", words: ["keep", "active", "passive"],
                          labels: ["Leave it alone", "Fan first (Active)", "Slow the CPU first (Passive)"] },
                        { word: "boost", label: "CPU boost", description: "Lets the CPU run above its base speed for short bursts. Aggressive does it more often, Off stops it.",
                          supported: "boostSupported", choice: "cpuBoost", words: ["keep", "aggressive", "off"],
                          labels: ["Leave it alone", "Aggressive", "Off"] },
                        { word: "cap", label: "CPU speed cap", description: "Allow 100% lets the CPU use its full speed when it needs to.",
                          supported: "capSupported", choice: "cpuMax", words: ["keep", "full"], labels: ["Leave it alone", "Allow 100%"] }
                    ]
                    ColumnLayout {
                        id: settingRow
                        required property var modelData
                        readonly property bool supported: page.status[modelData.supported] === true
                        objectName: "gamer-row-" + modelData.word
                        Layout.fillWidth: true
                        spacing: 4
                        VornText { textStyle: "labelLarge"; text: settingRow.modelData.label }
                        VornText { Layout.fillWidth: true; textStyle: "bodySmall"; wrapMode: Text.Wrap; text: settingRow.modelData.description }
                        Choices {
                            prefix: "gamer-" + settingRow.modelData.word + "-"
                            words: settingRow.modelData.words
                            labels: settingRow.modelData.labels
                            supported: settingRow.supported
                            current: page.controller ? page.controller[settingRow.modelData.choice] : ""
                            onPicked: w => {
                                const c = settingRow.modelData.choice
                                if (c === "cooling") page.controller.setCooling(w)
                                else if (c === "cpuBoost") page.controller.setCpuBoost(w)
                                else page.controller.setCpuMax(w)
                            }
                        }
                        VornText {
                            objectName: "gamer-" + settingRow.modelData.word + "-unsupported"
                            visible: !settingRow.supported
                            textStyle: "bodySmall"
                            color: Theme.tk.cautionTone
                            text: "This PC does not offer this"
                        }
                    }
                }
                Body { objectName: "gamer-processor-warm"; text: "Faster settings can make a laptop warmer and louder." }
                Body {
                    objectName: "gamer-power-note"
                    text: "Faster plans can use more power and make a laptop warmer and louder. On battery they drain it sooner."
                }
                VornButton {
                    objectName: "gamer-preview"
                    kind: "filled"
                    text: page.controller && page.controller.phase === "previewing" ? "Checking…" : "Preview the changes"
                    enabled: page.controller && page.controller.canPreview
                    onClicked: page.controller.requestPreview()
                }
                Body {
                    visible: page.controller && page.controller.nothingPicked
                    text: "Pick a power plan, Game Mode or a cooling and CPU choice to preview."
                }
            }
        }

        BentoCard {
            Layout.fillWidth: true
            visible: page.controller && page.controller.preview.changes !== undefined
            accent: true
            title: "This will change"
            ColumnLayout {
                spacing: 6
                Repeater {
                    model: page.controller ? (page.controller.preview.changes || []) : []
                    VornText {
                        required property var modelData
                        objectName: "gamer-change-" + modelData.what
                        Layout.fillWidth: true
                        textStyle: "bodyMedium"
                        color: Theme.tk.ink
                        wrapMode: Text.Wrap
                        text: modelData.line
                    }
                }
                VornText {
                    Layout.fillWidth: true
                    visible: page.controller && (page.controller.preview.note || "").length > 0
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: page.controller ? (page.controller.preview.note || "") : ""
                }
                CheckRow {
                    objectName: "gamer-approve"
                    Layout.fillWidth: true
                    title: "I approve these changes. I can undo them with one button."
                    ticked: page.controller && page.controller.approved
                    active: !page.locked
                    onToggled: checked => page.controller.setApproved(checked)
                }
                VornButton {
                    objectName: "gamer-apply"
                    kind: "filled"
                    text: page.controller && page.controller.phase === "applying" ? "Applying…" : "Apply"
                    enabled: page.controller && page.controller.canApply
                    onClicked: page.controller.apply()
                }
            }
        }

        BentoCard {
            Layout.fillWidth: true
            visible: page.controller && page.controller.result.before !== undefined
            title: "Done"
            ColumnLayout {
                spacing: 4
                Body { objectName: "gamer-result-before"; color: Theme.tk.ink; text: page.controller ? (page.controller.result.before || "") : "" }
                Body { objectName: "gamer-result-after"; color: Theme.tk.ink; text: page.controller ? (page.controller.result.after || "") : "" }
                Body { objectName: "gamer-result-verified"; text: page.controller ? (page.controller.result.verified || "") : "" }
            }
        }
        ColumnLayout {
            visible: page.controller && page.controller.reverted
            Layout.fillWidth: true
            Body { objectName: "gamer-reverted"; color: Theme.tk.ink; text: "Your old settings are back." }
            Body {
                objectName: "gamer-revert-note"
                visible: page.controller && page.controller.revertNote.length > 0
                text: page.controller ? page.controller.revertNote : ""
            }
        }
        VornButton {
            objectName: "gamer-revert"
            visible: page.controller && page.controller.canRevert
            text: "Undo: put my old settings back"
            icon.name: "undo"
            onClicked: page.controller.revert()
        }

        Heading { text: "Temperatures" }
        Body { objectName: "gamer-thermal-source"; text: "Readings from Windows, not a Vorn measurement" }
        BentoCard {
            id: thermalCard
            objectName: "gamer-thermal-card"
            Layout.fillWidth: true
            readonly property var reading: page.controller ? page.controller.thermal : ({})
            readonly property bool hasReading: reading.available !== undefined
            ColumnLayout {
                spacing: 6
                Body {
                    objectName: "gamer-thermal-empty"
                    visible: !thermalCard.hasReading && page.controller && page.controller.thermalError.length === 0
                    text: "Press Refresh to read the temperatures once."
                }
                Body {
                    objectName: "gamer-thermal-error"
                    visible: page.controller && page.controller.thermalError.length > 0
                    color: Theme.tk.dangerTone
                    text: page.controller ? page.controller.thermalError : ""
                }
                Repeater {
                    model: thermalCard.reading.available === true ? thermalCard.reading.zones : []
                    Body {
                        required property var modelData
                        required property int index
                        objectName: "gamer-thermal-zone-" + index
                        color: Theme.tk.ink
                        text: modelData
                    }
                }
                Body {
                    objectName: "gamer-thermal-cpu"
                    visible: thermalCard.reading.available === true && (thermalCard.reading.cpu || "").length > 0
                    color: Theme.tk.ink
                    text: thermalCard.reading.cpu || ""
                }
                VornText {
                    objectName: "gamer-thermal-note"
                    Layout.fillWidth: true
                    visible: thermalCard.hasReading && (thermalCard.reading.note || "").length > 0
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: thermalCard.reading.note || ""
                }
                VornButton {
                    objectName: "gamer-thermal-refresh"
                    icon.name: "refresh"
                    text: page.controller && page.controller.thermalBusy ? "Reading..." : "Refresh"
                    enabled: page.controller && !page.controller.thermalBusy
                    onClicked: page.controller.refreshThermal()
                }
            }
        }

        Heading { text: "What Vorn does not do" }
        Body { text: "Vorn only changes the power plan, Game Mode and the Windows cooling and CPU settings above. It does not touch these, and it will not pretend to." }
        Repeater {
            model: page.status.notSupported || []
            ColumnLayout {
                id: entry
                required property var modelData
                objectName: "gamer-unsupported-" + modelData.id
                Layout.fillWidth: true
                spacing: 2
                VornText { textStyle: "labelLarge"; text: entry.modelData.title }
                VornText { Layout.fillWidth: true; textStyle: "bodySmall"; wrapMode: Text.Wrap; text: entry.modelData.reason }
            }
        }
        Body {
            objectName: "gamer-tools-note"
            text: "Fan speed curves and overclocking need tools from your PC or graphics card maker. Vorn offers the Windows cooling policy and CPU settings above instead."
        }
    }
}
