// The newest live reading as two tiles, processor and memory, each with its last points as a trend; the
// failure text of the last reading under them when it failed.
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    id: tiles
    property QtObject live
    spacing: 12

    GridLayout {
        Layout.fillWidth: true
        columns: tiles.width >= 640 ? 2 : 1
        columnSpacing: 12
        rowSpacing: 12
        StatTile {
            objectName: "live-cpu"
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: "memory"
            label: "Processor"
            tone: "brand"
            value: tiles.live && tiles.live.hasReading ? Format.fixed(tiles.live.cpuPercent, 0) + " %" : "…"
            detail: tiles.live && tiles.live.hasReading
                    ? tiles.live.logicalCores + " logical cores" + (tiles.live.cpuBrand.length > 0 ? " · " + tiles.live.cpuBrand : "")
                    : "Reading…"
            trend: tiles.live ? tiles.live.cpuHistory : []
            trendMax: 100
        }
        StatTile {
            objectName: "live-memory"
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: "storage"
            label: "Memory"
            value: tiles.live && tiles.live.hasReading ? Format.fixed(tiles.live.memPercent, 0) + " %" : "…"
            detail: tiles.live && tiles.live.hasReading
                    ? Format.bytes(tiles.live.memUsedBytes) + " of " + Format.bytes(tiles.live.memTotalBytes) + " in use"
                    : "Reading…"
            trend: tiles.live ? tiles.live.memHistory : []
            trendMax: 100
        }
    }
    VornText {
        objectName: "live-error"
        Layout.fillWidth: true
        visible: tiles.live && tiles.live.error.length > 0
        textStyle: "bodySmall"
        color: Theme.tk.cautionTone
        wrapMode: Text.Wrap
        text: tiles.live ? "The last reading failed: " + tiles.live.error : ""
    }
}
