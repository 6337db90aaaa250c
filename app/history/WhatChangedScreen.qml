// What changed ("what-changed"): the recent period against the one just before it, from recorded history.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    readonly property bool showContent: controller && controller.loaded && controller.samples !== 0 && controller.hasResult

    objectName: "what-changed"
    title: "What changed?"
    subtitle: "Compares the recent period with the one just before it, using only recorded measurements. A difference is an association with a period, not proof of what changed or why."

    ChartSync { id: cursor }
    Component.onCompleted: if (controller && !controller.loaded) controller.start()

    Flow {
        Layout.fillWidth: true
        spacing: 12
        RangeBar {
            objectName: "preset"
            Accessible.name: "Time range"
            values: [0, 1, 2]
            selected: page.controller ? page.controller.preset : 0
            labelOf: v => ["24 h", "7 d", "30 d"][v]
            onChanged: v => page.controller.choosePreset(v)
        }
        VornText {
            height: 36
            verticalAlignment: Text.AlignVCenter
            textStyle: "bodySmall"
            text: page.controller ? page.controller.presetLabel : ""
        }
    }
    VornText {
        objectName: "history-error"
        Layout.fillWidth: true
        visible: page.controller && page.controller.error.length > 0
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.controller ? page.controller.error : ""
    }
    LoadingLine {
        visible: page.controller && page.controller.loading && !page.controller.loaded
        text: "Comparing the two periods…"
    }
    EmptyState {
        objectName: "history-empty"
        Layout.fillWidth: true
        visible: page.controller && page.controller.loaded && page.controller.samples === 0
        icon: "history"
        title: "Nothing recorded yet"
        message: "Turn recording on in Settings. Comparisons need at least 20 recorded samples in each period."
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.showContent
        spacing: 12
        VornText {
            objectName: "periods"
            Layout.fillWidth: true
            visible: text.length > 0
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: page.controller ? page.controller.periodsText : ""
        }
        BentoGrid {
            Layout.fillWidth: true
            visible: page.controller && page.controller.shifts.length > 0
            Repeater {
                model: page.controller ? page.controller.shifts : []
                delegate: BentoItem {
                    id: entry
                    required property var modelData
                    span: 6
                    StatTile {
                        label: entry.modelData.label
                        value: entry.modelData.value
                        valueKey: "shift-" + entry.modelData.metric
                        detail: entry.modelData.detail
                        tone: entry.modelData.caution ? "caution" : "neutral"
                        footer: Row { VornBadge { text: entry.modelData.badge; tone: entry.modelData.caution ? "caution" : "neutral" } }
                    }
                }
            }
        }
        BentoCard {
            objectName: "compare-insufficient"
            Layout.fillWidth: true
            visible: page.controller && page.controller.hasResult && page.controller.shifts.length === 0
            ColumnLayout {
                spacing: 8
                VornBadge { text: "Cannot compare yet"; tone: "neutral" }
                VornText {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Not enough recorded data in both periods to compare them (each needs at least " +
                          (page.controller ? page.controller.minSamplesPerWindow : 0) + " samples). Vorn makes no claim until there is."
                }
            }
        }
        BentoCard {
            Layout.fillWidth: true
            visible: page.controller && page.controller.cpu !== undefined && page.controller.cpu !== null
            InteractiveChart {
                title: "CPU use, both periods"
                chartData: page.controller ? page.controller.cpu : null
                markers: page.controller ? page.controller.markers : []
                sync: cursor
            }
        }
        BentoCard {
            Layout.fillWidth: true
            visible: page.controller && page.controller.memory !== undefined && page.controller.memory !== null
            InteractiveChart {
                title: "Memory use, both periods"
                chartData: page.controller ? page.controller.memory : null
                markers: page.controller ? page.controller.markers : []
                sync: cursor
            }
        }
        SectionTitle { Layout.fillWidth: true; title: "What the comparison found" }
        Repeater {
            model: page.controller ? page.controller.findings : []
            delegate: FindingCard { required property var modelData; Layout.fillWidth: true; finding: modelData }
        }
        VornText {
            objectName: "no-changes"
            Layout.fillWidth: true
            visible: page.controller && page.controller.findings.length === 0
            wrapMode: Text.Wrap
            text: "No metric, disk or application crossed its threshold between the two periods. That means nothing unusual in the recorded data, not that nothing changed."
        }
        VornText {
            Layout.fillWidth: true
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: "Installed software, settings and updates are not recorded, so Vorn cannot say what was installed or changed on the system."
        }
    }
}
