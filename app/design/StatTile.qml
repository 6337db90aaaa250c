// A figure tile: `icon` (a Material Icons name, see VornIcon) and `label` on top, `value` (already formatted) in the
// metric style in the tone colour, optional `detail` (two lines at most), optional sparkline of `trend`
// (0..`trendMax` when set) and optional `footer` item. `tone`: "neutral" (ink; trend inkMuted), "brand",
// "good", "caution", "danger". `valueKey` becomes the value text's objectName. Hover shows a faint ring.
// Announced as "<label>: <value>[, <detail>]".
import QtQuick
import QtQuick.Layouts
import Vorn

Hoverable {
    id: tile
    property string label
    property string value
    property string detail
    property string tone: "neutral"
    property string valueKey
    property var trend: []
    property var trendMax
    property string icon
    property Item footer
    readonly property color toneColor: {
        switch (tone) {
        case "brand": return Theme.tk.brandTone
        case "good": return Theme.tk.goodTone
        case "caution": return Theme.tk.cautionTone
        case "danger": return Theme.tk.dangerTone
        default: return Theme.tk.ink
        }
    }
    onFooterChanged: if (footer) footer.parent = footerSlot

    BentoCard {
        leftInset: 16
        rightInset: 16
        topInset: 14
        bottomInset: 14
        semanticLabel: tile.label + ": " + tile.value + (tile.detail.length > 0 ? ", " + tile.detail : "")

        ColumnLayout {
            spacing: 0
            Accessible.ignored: true
            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                VornIcon {
                    visible: tile.icon.length > 0
                    name: tile.icon
                    size: 14
                    color: Theme.tk.inkFaint
                }
                VornText {
                    Layout.fillWidth: true
                    textStyle: "bodySmall"
                    text: tile.label
                    Accessible.ignored: true  // the tile's name says label, value and detail
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            MetricText {
                objectName: tile.valueKey
                Layout.fillWidth: true
                Layout.topMargin: 6
                text: tile.value
                Accessible.ignored: true
                color: tile.toneColor
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            VornText {
                Layout.fillWidth: true
                Layout.topMargin: 4
                visible: tile.detail.length > 0
                textStyle: "bodySmall"
                text: tile.detail
                Accessible.ignored: true
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                maximumLineCount: 2
            }
            Sparkline {
                Layout.fillWidth: true
                Layout.topMargin: 10
                visible: tile.trend !== undefined && tile.trend !== null && tile.trend.length > 0
                implicitHeight: 36
                values: tile.trend || []
                max: tile.trendMax === undefined ? null : tile.trendMax
                color: tile.tone === "neutral" ? Theme.tk.inkMuted : tile.toneColor
            }
            Item {
                id: footerSlot
                Layout.fillWidth: true
                Layout.topMargin: 10
                visible: tile.footer !== null
                implicitHeight: tile.footer ? tile.footer.implicitHeight : 0
                onWidthChanged: if (tile.footer) tile.footer.width = width
            }
        }
    }
}
