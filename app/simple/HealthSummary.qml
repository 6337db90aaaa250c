// How the PC is doing: processor, memory and free space tiles (with the day's lines from local history when
// it holds samples), the last live readings as a chart, the busiest apps and the machine's badges.
import QtQuick
import QtQuick.Layouts
import Vorn

BentoCard {
    id: summary
    property QtObject live
    // The overview controller's `health` texts.
    property var view: ({})
    // The home: the source of this showing's history lines (loaded once, when local history is open).
    property QtObject home
    property bool historyOpen: false
    signal openHistory()
    readonly property QtObject trends: home ? home.newHealthHistory(summary) : null
    readonly property var cpuPoints: live ? live.cpuHistory : []

    objectName: "health-summary"
    title: "How your computer is doing"
    semanticLabel: "Health summary"
    inset: 16

    Component.onCompleted: if (trends) trends.load()
    Connections {
        target: summary.home
        function onHistoryChanged() { if (summary.trends) summary.trends.load() }
    }

    ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Repeater {
                model: [
                    { key: "cpu", label: "Processor", trend: summary.trends ? summary.trends.cpuTrend : [] },
                    { key: "mem", label: "Memory", trend: summary.trends ? summary.trends.memTrend : [] },
                    { key: "free", label: "Free space", trend: [] }
                ]
                delegate: Rectangle {
                    id: entry3
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    implicitHeight: tile.implicitHeight + 24
                    radius: 12
                    color: Theme.tk.surfaceRaised
                    ColumnLayout {
                        id: tile
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 4
                        VornText { textStyle: "bodySmall"; text: entry3.modelData.label }
                        VornText {
                            objectName: "health-" + entry3.modelData.key
                            Layout.fillWidth: true
                            textStyle: "titleLarge"
                            elide: Text.ElideRight
                            text: summary.view[entry3.modelData.key] || ""
                        }
                        // The day's line, made from its file once it has two points: most starts have none.
                        FileLoader {
                            active: entry3.modelData.trend.length >= 2
                            visible: active
                            Layout.fillWidth: true
                            Layout.preferredHeight: 28
                            file: "qrc:/Vorn/design/Sparkline.qml"
                            properties: ({
                                objectName: "health-" + entry3.modelData.key + "-trend",
                                values: Qt.binding(() => entry3.modelData.trend),
                                max: 100,
                                color: Qt.binding(() => entry3.modelData.key === "cpu" ? Theme.tk.brandTone : Theme.tk.inkMuted)
                            })
                        }
                    }
                }
            }
        }

        // Made once the chart has two readings to draw: until then it is hidden, and its texts and plot would
        // be laid out at start for nothing.
        Loader {
            Layout.fillWidth: true
            Layout.topMargin: 16
            active: summary.cpuPoints.length >= 2
            visible: active
            sourceComponent: ColumnLayout {
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 16
                    VornText { Layout.fillWidth: true; textStyle: "titleMedium"; text: "Right now" }
                    // Names the two lines, in the chart's own colours: the first series brandTone, the other inkMuted.
                    Repeater {
                        model: liveChart.series
                        Row {
                            id: legendEntry
                            required property var modelData
                            required property int index
                            objectName: "health-legend-" + modelData.label
                            spacing: 6
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 14
                                height: legendEntry.index === 0 ? 2 : 1.5
                                radius: 1
                                color: legendEntry.index === 0 ? Theme.tk.brandTone : Theme.tk.inkMuted
                            }
                            VornText { textStyle: "bodySmall"; text: legendEntry.modelData.label }
                        }
                    }
                }
                // The chart's QML is loaded with its first two readings, never at start.
                FileLoader {
                    id: liveChart
                    readonly property var series: [
                        { label: "Processor", values: summary.cpuPoints, unit: "%" },
                        { label: "Memory", values: summary.live ? summary.live.memHistory : [], unit: "%" }
                    ]
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Layout.preferredHeight: 140
                    file: "qrc:/Vorn/design/LiveChart.qml"
                    properties: ({ objectName: "health-live-chart", stepSeconds: 4, capacity: 45,
                                   series: Qt.binding(() => liveChart.series) })
                }
                VornText {
                    objectName: "health-live-caption"
                    Layout.fillWidth: true
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: summary.view.liveCaption || ""
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 16
            visible: summary.view.hasReading === true
            spacing: 0
            VornText { textStyle: "titleMedium"; text: "Busiest apps right now" }
            Item { implicitHeight: 4 }
            // Three lines' height whatever a reading lists, so that what stands below stays under the pointer
            // while readings come and go.
            Item {
                objectName: "health-apps"
                Layout.fillWidth: true
                implicitHeight: 3 * appLine.height
                VornText { id: appLine; visible: false; textStyle: "bodyMedium"; text: "X"; height: implicitHeight + 4 }
                VornText {
                    objectName: "health-apps-note"
                    visible: text !== ""
                    height: appLine.height
                    verticalAlignment: Text.AlignVCenter
                    textStyle: "bodyMedium"
                    text: summary.view.appsNote || ""
                }
                Column {
                    width: parent.width
                    Repeater {
                        model: summary.view.apps || []
                        delegate: Item {
                            id: entry2
                            required property var modelData
                            required property int index
                            objectName: "health-app-" + index
                            width: parent.width
                            height: appLine.height
                            RowLayout {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width
                                spacing: 12
                                VornText {
                                    objectName: "health-app-name-" + entry2.index
                                    Layout.fillWidth: true
                                    textStyle: "bodyMedium"
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    text: entry2.modelData.name
                                }
                                VornText {
                                    objectName: "health-app-detail-" + entry2.index
                                    textStyle: "bodySmall"
                                    text: entry2.modelData.detail
                                }
                            }
                        }
                    }
                }
            }
            // 6 between lines; each slot is 2 wider than its badge, so badges stand 8 apart.
            Flow {
                Layout.fillWidth: true
                Layout.topMargin: 12
                spacing: 6
                Repeater {
                    model: summary.view.badges || []
                    delegate: Item {
                        id: entry
                        required property var modelData
                        required property int index
                        implicitWidth: badge.implicitWidth + 2
                        implicitHeight: badge.implicitHeight
                        VornBadge {
                            id: badge
                            objectName: "health-badge-" + entry.index
                            text: entry.modelData.text
                            tone: entry.modelData.tone
                        }
                    }
                }
            }
        }

        VornText {
            objectName: "health-note"
            Layout.fillWidth: true
            Layout.topMargin: 8
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            // Without a home there is no history to speak of, recorded or not.
            text: summary.trends ? summary.trends.note : "Live readings."
        }
        VornButton {
            objectName: "see-history"
            visible: summary.historyOpen
            Layout.alignment: Qt.AlignLeft
            Layout.topMargin: 4
            kind: "text"
            text: "See history"
            onClicked: summary.openHistory()
        }
    }
}
