// A small trend line over the full width: `values` (oldest first), `max` (top of a 0-based scale; unset,
// or 0 and below, fits the scale to the values), `color` (inkMuted unless set); height 36 in tiles, 28 in
// rows. Hidden from assistive technology; fewer than two values show only the baseline.
import QtQuick
import Vorn

Item {
    id: spark
    property var values: []
    property var max
    property color color: Theme.tk.inkMuted
    implicitHeight: 36
    Accessible.ignored: true

    SparkPlot {
        anchors.fill: parent
        values: spark.values || []
        maximum: spark.max === undefined ? null : spark.max
        color: spark.color
        trackColor: Theme.tk.gridLine
    }
}
