// One measurement: `label` (bodySmall, inkMuted; ink semi-bold when `emphasised`, as for limitation rows)
// and `value` (bodyMedium in ink). From 420 px wide they share a line with a 176-px label column; narrower,
// the label stands above the value. 6 px follow the row (part of its height).
import QtQuick
import Vorn

Item {
    id: row
    property string label
    property string value
    property bool emphasised: false
    readonly property bool wide: width >= 420
    implicitHeight: (wide ? Math.max(labelText.implicitHeight, valueText.implicitHeight)
                          : labelText.implicitHeight + valueText.implicitHeight) + 6
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ": " + value

    VornText {
        id: labelText
        width: row.wide ? 176 : row.width
        textStyle: "bodySmall"
        text: row.label
        wrapMode: Text.Wrap
        color: row.emphasised ? Theme.tk.ink : Theme.tk.inkMuted
        weight: row.emphasised ? 600 : 400
        Accessible.ignored: true
    }
    VornText {
        id: valueText
        x: row.wide ? 176 : 0
        y: row.wide ? 0 : labelText.implicitHeight
        width: row.wide ? row.width - 176 : row.width
        textStyle: "bodyMedium"
        color: Theme.tk.ink
        text: row.value
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
