// One recorded series over a time window: header (title, "low · avg · high" under "summary-<title>"), a
// 150-px plot with the min-max band and mean line, gaps, marked periods and a cursor shared through `sync`
// (a ChartSync; the chart makes its own when none is given), a tooltip ("tooltip-<title>"), the footer
// with the start time, "shaded: …" and the end time. Without buckets it says "No data in this range"
// ("empty-<title>"); one bucket of one sample adds "single-<title>".
// `chartData` (the series; `data` is taken by Item): a ChartData or {buckets, gaps, raw_samples, typical_interval_ms, unit, total_bytes};
// `markers`: [{start, end, label, strong, payload}]; `from`, `to`: fixed window ends (ms) or unset.
// Signals: `markerTapped(marker)` for a click inside a marked period; `zoom(fromMs, toMs)` after a drag of
// more than 12 px, only when `zoomEnabled`. Keys while the plot has focus: Left, Right, Home, End step
// the cursor from bucket to bucket, Escape clears it. To a reader the plot is the chart, one Tab stop named
// by its label, and the reading under the cursor is its description while it has the focus; without
// buckets the "No data" line carries the label.
import QtQuick
import QtQuick.Layouts
import Vorn

Item {
    id: chart
    property string title
    property var chartData
    property var markers: []
    property ChartSync sync: null
    property var from
    property var to
    property bool zoomEnabled: false
    property real plotHeight: 150
    readonly property alias plot: plot
    signal markerTapped(var marker)
    signal zoom(real fromMs, real toMs)

    implicitWidth: 300
    implicitHeight: column.implicitHeight

    ColumnLayout {
        id: column
        width: chart.width
        spacing: 0

        Flow {
            Layout.fillWidth: true
            spacing: 12
            VornText { textStyle: "titleMedium"; text: chart.title; Accessible.ignored: true }
            VornText {
                objectName: "summary-" + chart.title
                visible: plot.hasBuckets
                textStyle: "bodySmall"
                text: plot.summaryText
                Accessible.ignored: true
            }
        }

        Item {
            id: plotBox
            Layout.fillWidth: true
            Layout.topMargin: 12
            implicitHeight: chart.plotHeight
            z: 1
            // The gridline labels stand in a gutter right of the plot, apart from each other.
            readonly property var labelLayout: {
                const texts = plot.hasBuckets ? plot.gridLabels : []
                const widths = texts.map(t => labelMetrics.advanceWidth(t))
                return plot.labelLayout(widths, labelProbe.implicitHeight, plotBox.width, plotBox.height)
            }

            VornText {
                id: labelProbe
                visible: false
                textStyle: "bodySmall"
                pixelSize: 10
                text: "0"
                Accessible.ignored: true
            }
            FontMetrics { id: labelMetrics; font: labelProbe.font }

            VornText {
                objectName: "empty-" + chart.title
                anchors.centerIn: parent
                visible: !plot.hasBuckets
                textStyle: "bodySmall"
                text: "No data in this range"
                Accessible.role: Accessible.StaticText
                Accessible.name: plot.accessibleName
            }

            ChartPlot {
                id: plot
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                width: plotBox.labelLayout.plotWidth
                visible: hasBuckets
                title: chart.title
                chartData: chart.chartData
                markers: chart.markers || []
                sync: chart.sync
                from: chart.from === undefined ? null : chart.from
                to: chart.to === undefined ? null : chart.to
                focus: true
                activeFocusOnTab: hasBuckets
                Accessible.role: Accessible.Chart
                Accessible.name: accessibleName
                Accessible.description: activeFocus && cursorShown ? tooltipText.replace(/\n/g, ", ") : ""
                // Alt with an arrow is the window's way back, not a step along the chart.
                Keys.onPressed: (event) => { event.accepted = !(event.modifiers & Qt.AltModifier) && plot.key(event.key) }

                // Drawn for as long as the chart holds the focus, cursor or not, so Tab never lands unseen.
                Rectangle {
                    objectName: "focus-ring-" + chart.title
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: 6
                    color: "transparent"
                    border.width: Theme.focusRingWidth
                    border.color: Theme.focusRing
                    visible: plot.activeFocus
                }

                MouseArea {
                    id: pointer
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.CrossCursor
                    property real pressX: 0
                    property bool pressed_: false
                    onPositionChanged: (mouse) => {
                        if (pressed_ && chart.zoomEnabled) plot.dragEnd = mouse.x
                        plot.hoverAt(mouse.x)
                    }
                    onExited: if (!pressed_) plot.leave()
                    onPressed: (mouse) => {
                        plot.forceActiveFocus(Qt.MouseFocusReason)
                        pressX = mouse.x
                        pressed_ = true
                        if (chart.zoomEnabled) {
                            plot.dragStart = mouse.x
                            plot.dragEnd = mouse.x
                        }
                    }
                    onReleased: (mouse) => {
                        pressed_ = false
                        const span = chart.zoomEnabled ? plot.zoomSpan(plot.dragStart, plot.dragEnd) : null
                        plot.dragStart = null
                        plot.dragEnd = null
                        if (span) {
                            chart.zoom(span[0], span[1])
                        } else if (Math.abs(mouse.x - pressX) <= 12) {
                            const marker = plot.tapAt(mouse.x)
                            if (marker) chart.markerTapped(marker)
                        }
                        if (!containsMouse) plot.leave()
                    }
                }
            }

            // The value of each gridline, level with it in the gutter (the plot paints the lines at quarters).
            Repeater {
                objectName: "grid-labels-" + chart.title
                model: plot.visible ? plotBox.labelLayout.labels : []
                VornText {
                    required property var modelData
                    objectName: "grid-label-" + chart.title + "-" + modelData.index
                    x: modelData.x
                    y: modelData.y
                    height: modelData.height
                    textStyle: "bodySmall"
                    pixelSize: 10
                    color: Theme.tk.inkFaint
                    text: modelData.text
                    Accessible.ignored: true
                }
            }

            Rectangle {
                objectName: "tooltip-" + chart.title
                visible: plot.hasBuckets && plot.cursorShown
                x: plot.tooltipX
                y: 4
                width: 180
                height: tipText.implicitHeight + 20
                color: Theme.tk.surfaceRaised
                border.color: Theme.tk.hairline
                border.width: 1
                radius: 10
                property alias text: tipText.text
                VornText {
                    id: tipText
                    x: 10
                    y: 10
                    width: parent.width - 20
                    textStyle: "bodySmall"
                    color: Theme.tk.ink
                    text: plot.tooltipText
                    wrapMode: Text.Wrap
                }
            }
        }

        VornText {
            objectName: "single-" + chart.title
            Layout.fillWidth: true
            Layout.topMargin: 6
            visible: plot.singleReading
            textStyle: "bodySmall"
            text: "Only one reading in this range, so there is no line yet."
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 6
            visible: plot.hasBuckets
            spacing: 12
            VornText { textStyle: "bodySmall"; color: Theme.tk.inkFaint; text: plot.startText; Accessible.ignored: true }
            VornText {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                textStyle: "bodySmall"
                color: Theme.tk.inkFaint
                text: plot.shadedText
                elide: Text.ElideRight
                Accessible.ignored: true
            }
            VornText { textStyle: "bodySmall"; color: Theme.tk.inkFaint; text: plot.endText; Accessible.ignored: true }
        }
    }
}
