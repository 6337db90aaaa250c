// The last live readings of one or more percentage series as smooth lines, newest at the right edge:
// `series` [{label, values (oldest first), color (optional: brandTone for the first, inkMuted for the
// others), unit ("%")}], `stepSeconds` between readings, `capacity` slots across the plot (45 usual;
// at least 2), height 140 or 230. Hovering shows a read-out of the reading under the pointer ("Now" or
// "<n> s ago", then each series' value). With fewer than two readings (or no room to draw) it says
// "Collecting live readings…". Announced as "Live <labels> chart, last <seconds> seconds".
import QtQuick
import Vorn

Item {
    id: chart
    property var series: []
    property real stepSeconds: 4
    property int capacity: 45
    property var hovered: null
    readonly property int count: series.length > 0 && series[0].values ? series[0].values.length : 0
    // Reading slots need a capacity of 2 and room right of the 34-px label margin.
    readonly property bool plotted: count >= 2 && capacity >= 2 && width > 34
    implicitHeight: 140
    implicitWidth: 300
    Accessible.role: Accessible.Chart
    Accessible.name: plotted ? plot.accessibleLabel(series.map(s => s.label), count, stepSeconds) : "Collecting live readings…"

    VornText {
        objectName: "live-collecting"
        anchors.centerIn: parent
        visible: !chart.plotted
        textStyle: "bodySmall"
        text: "Collecting live readings…"
    }

    LivePlot {
        id: plot
        anchors.fill: parent
        anchors.rightMargin: -rightOverhang
        rightOverhang: 7
        visible: chart.plotted
        series: chart.series
        capacity: chart.capacity
        hovered: chart.hovered === null || chart.hovered === undefined ? -1 : chart.hovered
        Accessible.ignored: true
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
        onPositionChanged: (mouse) => {
            const i = chart.plotted ? plot.hoverIndex(mouse.x, chart.count) : null
            chart.hovered = (i === undefined) ? null : i
        }
        onExited: chart.hovered = null
    }

    Rectangle {
        objectName: "live-readout"
        readonly property int index: chart.hovered === null || chart.hovered === undefined ? -1 : chart.hovered
        visible: chart.plotted && index >= 0 && index < chart.count
        x: visible ? plot.readoutLeft(index, chart.count) : 0
        y: 8 + 6
        width: readout.implicitWidth + 20
        height: readout.implicitHeight + 16
        color: Theme.tk.surfaceRaised
        border.color: Theme.tk.hairline
        border.width: 1
        radius: 8
        Column {
            id: readout
            x: 10
            y: 8
            VornText {
                objectName: "live-age"
                textStyle: "bodySmall"
                text: parent.parent.visible ? plot.ageText(parent.parent.index, chart.count, chart.stepSeconds) : ""
            }
            Repeater {
                model: chart.series
                VornText {
                    required property var modelData
                    textStyle: "labelLarge"
                    readonly property int at: parent.parent.index
                    text: modelData.label + "  " + (at >= 0 && modelData.values && at < modelData.values.length
                                                     ? Number(modelData.values[at]).toFixed(1) : "–") + (modelData.unit || "")
                }
            }
        }
    }
}
