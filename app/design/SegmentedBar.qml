// The shares of a whole as one bar of blocks (used and free space, space by kind): `segments`
// [{label, value, color (optional: the ramp colour of its position), valueLabel (optional: the value with
// no decimals)}], `thickness` (6 or 10), `showLegend` (swatch, label and value under the bar). Segments of
// 0 or less are left out; with none left the bar is an empty track. Announced as drawn: "<label> <value as the legend writes it>, …".
import QtQuick
import Vorn

Column {
    id: bar
    property var segments: []
    property real thickness: 6
    property bool showLegend: false
    spacing: 10
    Accessible.role: Accessible.Chart
    Accessible.name: plot.accessibleLabel

    SegmentBar {
        id: plot
        width: bar.width
        height: bar.thickness
        segments: bar.segments || []
        Accessible.ignored: true
    }
    Flow {
        objectName: "segment-legend"
        width: bar.width
        visible: bar.showLegend
        spacing: 6  // between runs; items keep 16 px through their right padding
        Accessible.ignored: true
        Repeater {
            model: bar.showLegend ? plot.kept : []
            Row {
                id: entry
                required property var modelData
                spacing: 6
                rightPadding: 10
                // A hairline keeps a swatch as pale as the card visible.
                Rectangle { width: 8; height: 8; radius: 2; color: entry.modelData.color; border.width: 1; border.color: Theme.tk.hairline; anchors.verticalCenter: parent.verticalCenter }
                // The chart's name reads the legend: an ignored parent does not hide its texts.
                VornText { textStyle: "bodySmall"; text: entry.modelData.label; Accessible.ignored: true }
                VornText { textStyle: "bodySmall"; color: Theme.tk.ink; text: entry.modelData.valueLabel; Accessible.ignored: true }
            }
        }
    }
}
