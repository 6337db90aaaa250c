// Find the slowdown ("slowdown"): moments when a metric shifted and what was recorded around them.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    readonly property var view: controller ? controller.view : ({})
    readonly property bool showResults: controller && controller.hasResult && !controller.hasError

    objectName: "slowdown"
    title: "Find the slowdown"
    subtitle: "Looks for moments when a metric changed, then lists what was recorded around them. Associations, not proof of cause."
    actions: [
        VornButton {
            objectName: "export-report"
            kind: "filled"
            enabled: page.controller && page.controller.canExport
            text: page.controller && page.controller.exporting ? "Exporting…" : "Export report"
            onClicked: page.controller.exportToCopy()
        }
    ]

    ChartSync { id: cursor }
    Component.onCompleted: if (controller && !controller.loaded && !controller.loading) controller.start()

    Flow {
        Layout.fillWidth: true
        spacing: 12
        RangeBar {
            objectName: "slowdown-range"
            values: [0, 1, 2, 3]
            selected: page.controller ? page.controller.range : 1
            labelOf: v => ["1 h", "24 h", "7 d", "30 d"][v]
            onChanged: v => page.controller.chooseRange(v)
        }
        RangeBar {
            objectName: "slowdown-metric"
            values: [0, 1, 2]
            selected: page.controller ? page.controller.metric : 0
            labelOf: v => ["CPU", "Memory", "Disk"][v]
            onChanged: v => page.controller.chooseMetric(v)
        }
    }
    VornText { objectName: "export-done"; visible: page.controller && page.controller.exported; text: "Copied to the clipboard." }
    VornText {
        objectName: "export-error"
        Layout.fillWidth: true
        visible: page.controller && page.controller.exportError.length > 0
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.controller ? page.controller.exportError : ""
    }
    IntelligenceError {
        Layout.fillWidth: true
        visible: page.controller && page.controller.hasError
        message: page.controller ? page.controller.error : ""
        onRetry: page.controller.start()
    }
    LoadingLine {
        visible: page.controller && page.controller.loading && !page.controller.hasResult
        text: "Looking for changes in recorded history…"
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.showResults
        spacing: 12
        BentoCard {
            Layout.fillWidth: true
            accent: true
            visible: page.view.hasChart === true
            InteractiveChart {
                title: page.controller ? page.controller.chartTitle : ""
                chartData: page.view.series
                from: page.view.fromMs
                to: page.view.toMs
                markers: page.view.markers || []
                sync: cursor
            }
        }
        BentoCard {
            Layout.fillWidth: true
            visible: page.view.hasChart !== true
            VornText { objectName: "slowdown-no-chart"; text: "No recorded samples to chart for this range and metric." }
        }
        BentoCard {
            Layout.fillWidth: true
            visible: (page.view.changePoints || []).length > 0
            title: "Detected change points"
            ColumnLayout {
                objectName: "change-points"
                spacing: 4
                Repeater {
                    model: page.view.changePoints || []
                    delegate: VornText { required property string modelData; Layout.fillWidth: true; wrapMode: Text.Wrap; text: modelData }
                }
            }
        }
        EmptyState {
            objectName: "no-change-points"
            Layout.fillWidth: true
            visible: (page.view.changePoints || []).length === 0
            icon: "timeline"
            title: "No clear change detected"
            // Without a recorded sample nothing was looked for: the page must not say that nothing was found.
            message: page.view.hasChart === true
                     ? "Vorn found no point where this metric shifted clearly in this range. That only covers time Vorn was recording."
                     : "Nothing of this metric was recorded in this range, so Vorn could not look for changes in it."
        }
        BentoCard {
            Layout.fillWidth: true
            visible: (page.view.narrative || "").length > 0
            title: "What the evidence suggests"
            VornText { objectName: "narrative"; wrapMode: Text.Wrap; text: page.view.narrative || "" }
        }
        EmptyState {
            objectName: "no-contributors"
            Layout.fillWidth: true
            visible: (page.view.contributors || []).length === 0
            icon: "search_off"
            title: "No contributors ranked"
            message: (page.view.changePoints || []).length > 0
                     ? "Nothing recorded around the detected changes scored high enough to list."
                     : "No change was detected, so there is nothing recorded around one to rank."
        }
        BentoCard {
            Layout.fillWidth: true
            visible: (page.view.contributors || []).length > 0
            title: "Possible contributors"
            subtitle: "Ranked by evidence score. Each is something recorded near the change, not a confirmed cause."
            ColumnLayout {
                objectName: "contributors"
                spacing: 12
                Repeater {
                    model: page.view.contributors || []
                    delegate: ColumnLayout {
                        id: entry2
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 4
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            VornText { textStyle: "titleMedium"; text: String(entry2.modelData.rank) }
                            VornBadge { visible: entry2.modelData.kind.length > 0; text: entry2.modelData.kind; tone: "neutral" }
                            VornText { textStyle: "titleMedium"; text: entry2.modelData.name }
                            VornText { visible: entry2.modelData.score.length > 0; textStyle: "bodySmall"; text: entry2.modelData.score }
                        }
                        VornText { visible: entry2.modelData.confidence.length > 0; color: Theme.tk.inkMuted; textStyle: "bodySmall"; text: entry2.modelData.confidence }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 6
                            Repeater {
                                model: entry2.modelData.evidence
                                delegate: FactChip { required property string modelData; text: modelData }
                            }
                        }
                    }
                }
            }
        }
    }
    BentoCard {
        Layout.fillWidth: true
        title: "Limitations"
        ColumnLayout {
            objectName: "limitations"
            spacing: 4
            VornText {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Vorn only sees what it recorded. Being busy at the same time as a change is an association, not proof of cause."
            }
            Repeater {
                model: page.controller && page.controller.hasResult ? (page.view.limitations || []) : []
                delegate: VornText { required property string modelData; Layout.fillWidth: true; wrapMode: Text.Wrap; text: "• " + modelData; Accessible.name: modelData }
            }
        }
    }
}
