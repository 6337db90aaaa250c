// Storage forecast ("forecast"): when free space could run out if the recorded trend continues, as a range
// of days with its uncertainty. `recording`: 1 on, 0 off, -1 unknown (no status yet).
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    property int recording: -1
    signal openCleanup()
    readonly property var view: controller ? controller.view : ({})
    readonly property string status: controller && controller.hasForecast && !controller.hasError ? (view.status || "") : ""
    readonly property var proj: view.projection

    objectName: "forecast"
    title: "Storage forecast"
    subtitle: "When free space could run out if the recorded trend continues. An estimate from your own history, not a prediction."
    actions: [
        RangeBar {
            objectName: "forecast-range"
            values: [0, 1, 2]
            selected: page.controller ? page.controller.range : 1
            labelOf: v => ["7 d", "30 d", "90 d"][v]
            onChanged: v => page.controller.chooseRange(v)
        }
    ]
    Component.onCompleted: if (controller && !controller.loaded && !controller.loading) controller.start()

    IntelligenceError {
        Layout.fillWidth: true
        visible: page.controller && page.controller.hasError
        message: page.controller ? page.controller.error : ""
        onRetry: page.controller.start()
    }
    LoadingLine { visible: page.controller && page.controller.loading; text: "Reading recorded free-space history…" }

    component FreeNow: BentoCard {
        objectName: "free-now-card"
        title: (page.view.volume || "").length > 0 ? "Free right now on " + page.view.volume : "Free right now"
        ColumnLayout {
            spacing: 4
            MetricText { objectName: "free-now"; size: 32; text: page.view.freeNow || "" }
            VornText { Layout.fillWidth: true; wrapMode: Text.Wrap; textStyle: "bodySmall"; text: "Raw free space on this volume at the latest sample. The forecast and the chart below are for it." }
        }
    }
    component Recorded: BentoCard {
        title: page.view.hasSeries === true ? "" : "Recorded free space"
        ColumnLayout {
            spacing: 4
            InteractiveChart {
                Layout.fillWidth: true
                visible: page.view.hasSeries === true
                objectName: "forecast-chart"
                title: "Recorded free space" + ((page.view.volume || "").length > 0 ? " on " + page.view.volume : "") +
                       " (" + (page.controller ? page.controller.rangeLabel : "") + ")"
                chartData: page.view.series
                from: page.view.fromMs
                to: page.view.toMs
            }
            VornText {
                objectName: "history-none"
                visible: page.view.hasSeries !== true
                text: "No recorded free-space history to chart for this range."
            }
        }
    }
    component Method: BentoCard {
        title: "How this was estimated"
        ColumnLayout {
            spacing: 4
            VornText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: page.view.basis || "" }
            VornText { objectName: "forecast-method"; Layout.fillWidth: true; wrapMode: Text.Wrap; visible: (page.view.method || "").length > 0; text: "Method: " + (page.view.method || "") }
            VornText { objectName: "forecast-limitation"; Layout.fillWidth: true; wrapMode: Text.Wrap; visible: (page.view.limitation || "").length > 0; text: "Limitation: " + (page.view.limitation || "") }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.status === "ok"
        spacing: 12
        GridLayout {
            Layout.fillWidth: true
            columns: page.bodyWidth >= 640 ? 3 : 1  // the page's width: a count from its own width loops
            columnSpacing: 12
            rowSpacing: 12
            FreeNow { Layout.fillWidth: true; Layout.columnSpan: 1; Layout.fillHeight: true }
            BentoCard {
                Layout.fillWidth: true
                Layout.columnSpan: parent.columns === 3 ? 2 : 1
                Layout.fillHeight: true
                accent: page.view.hasDays === true
                title: "Days until full"
                subtitle: page.view.hasDays === true ? "A range, not a date. Sooner and later bounds come from the uncertainty in the trend." : ""
                ColumnLayout {
                    spacing: 4
                    RowLayout {
                        visible: page.view.hasDays === true
                        spacing: 24
                        Repeater {
                            model: [{ label: "Sooner", key: "daysLow" }, { label: "Expected", key: "daysExpected" }, { label: "Later", key: "daysHigh" }]
                            delegate: ColumnLayout {
                                id: entry
                                required property var modelData
                                spacing: 2
                                VornText { textStyle: "bodySmall"; text: entry.modelData.label }
                                MetricText { objectName: "days-" + entry.modelData.label; size: entry.modelData.label === "Expected" ? 32 : 22; text: page.view[entry.modelData.key] || "" }
                            }
                        }
                    }
                    MetricText { objectName: "days-none"; visible: page.view.hasDays !== true; text: "No estimate" }
                    VornText {
                        Layout.fillWidth: true
                        visible: page.view.hasDays !== true
                        wrapMode: Text.Wrap
                        objectName: "days-none-why"
                        text: page.view.noDaysText || ""
                    }
                }
            }
        }
        Recorded { Layout.fillWidth: true }
        BentoCard {
            Layout.fillWidth: true
            visible: page.proj !== undefined
            title: "Projected free space"
            subtitle: "Straight line from the recorded trend; the shaded band is the 95% confidence interval of the slope."
            ColumnLayout {
                spacing: 6
                Canvas {
                    id: projection
                    objectName: "projection-chart"
                    Layout.fillWidth: true
                    implicitHeight: 120
                    Accessible.role: Accessible.Chart
                    Accessible.name: page.view.projectionLabel || ""
                    readonly property var p: page.proj
                    readonly property color lineColor: Theme.tk.brandTone
                    readonly property color bandColor: Theme.alpha(Theme.tk.brandTone, 0.18)
                    readonly property color baseColor: Theme.tk.gridLine
                    onPChanged: requestPaint()
                    onLineColorChanged: requestPaint()
                    onWidthChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        if (!p || !(p.horizon > 0)) return
                        const W = width, Ht = height
                        const T = p.freeNow > 0 ? p.freeNow : 1
                        const y = v => (Ht - 2) - Math.min(1, Math.max(0, v / T)) * (Ht - 6)
                        const x = t => t / p.horizon * W
                        ctx.fillStyle = baseColor
                        ctx.fillRect(0, Ht - 1.5, W, 1)
                        ctx.beginPath()
                        ctx.moveTo(0, y(p.freeNow))
                        for (let i = 0; i <= 24; ++i) { const t = i * p.horizon / 24; ctx.lineTo(x(t), y(p.freeNow + t * p.upper)) }
                        for (let i = 24; i >= 0; --i) { const t = i * p.horizon / 24; ctx.lineTo(x(t), y(p.freeNow + t * p.lower)) }
                        ctx.closePath()
                        ctx.fillStyle = bandColor
                        ctx.fill()
                        ctx.beginPath()
                        ctx.lineWidth = 2
                        ctx.lineCap = "round"
                        ctx.strokeStyle = lineColor
                        ctx.moveTo(0, y(p.freeNow))
                        ctx.lineTo(W, y(p.freeNow + p.slope * p.horizon))
                        ctx.stroke()
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    VornText { Layout.fillWidth: true; textStyle: "bodySmall"; text: page.view.todayText || "" }
                    VornText { textStyle: "bodySmall"; text: page.view.horizonText || "" }
                }
                VornText { objectName: "slope-text"; Layout.fillWidth: true; wrapMode: Text.Wrap; text: page.view.slopeText || "" }
            }
        }
        Method { Layout.fillWidth: true }
        VornButton {
            objectName: "open-cleanup"
            text: "See what is using space"
            onClicked: page.openCleanup()
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.status === "insufficientData"
        spacing: 12
        EmptyState {
            objectName: "forecast-insufficient"
            Layout.fillWidth: true
            icon: "hourglass_empty"
            title: "Not enough recorded history yet"
            message: page.controller && page.status === "insufficientData" ? page.controller.insufficientText(page.recording) : ""
        }
        FreeNow { Layout.fillWidth: true; visible: page.view.hasFreeNow === true }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.status === "noTrend"
        spacing: 12
        EmptyState {
            objectName: "forecast-no-trend"
            Layout.fillWidth: true
            icon: "trending_flat"
            title: "No steady trend in free space"
            message: page.view.noTrendText || ""
        }
        FreeNow { Layout.fillWidth: true; visible: page.view.hasFreeNow === true }
        Recorded { Layout.fillWidth: true }
        Method { Layout.fillWidth: true }
    }

    EmptyState {
        objectName: "forecast-unknown"
        Layout.fillWidth: true
        visible: page.status === "unknown"
        icon: "help_outline"
        title: "No forecast available"
        message: "Vorn could not read a forecast from what it recorded this time, so it shows nothing rather than guess."
    }
}
