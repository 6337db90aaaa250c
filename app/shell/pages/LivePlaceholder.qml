// The live page until the dashboard arrives: the readings of the last three minutes.
import QtQuick
import QtQuick.Layouts
import Vorn

PlaceholderPage {
    id: page
    property QtObject home
    pageKey: "live"
    title: "Live details"
    subtitle: "Live processor, memory and disk readings, every 4 seconds while this page is open."
    sentence: "The full live dashboard, with disks and the busiest processes, comes in a later build of Vorn."

    LiveTiles {
        Layout.fillWidth: true
        live: page.home ? page.home.live : null
    }
    BentoCard {
        Layout.fillWidth: true
        title: "Processor and memory"
        subtitle: "The last three minutes"
        LiveChart {
            objectName: "live-chart"
            implicitHeight: 230
            readonly property QtObject live: page.home ? page.home.live : null
            capacity: live ? live.keep : 45
            stepSeconds: live ? live.intervalMs / 1000 : 4
            series: live ? [{ label: "Processor", values: live.cpuHistory, unit: "%" },
                            { label: "Memory", values: live.memHistory, unit: "%" }] : []
        }
    }
}
