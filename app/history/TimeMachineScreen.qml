// The timeline ("time-machine"): recorded processor, memory and free space of the chosen window with the
// incidents shaded, the day strip, the findings with what cannot be assessed yet, and the busiest apps.
// `history` is the history controller; `home` opens incidents and starts recording.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

ShellPage {
    id: page
    property QtObject history
    property QtObject home
    readonly property var tl: history ? history.timeline : ({})
    readonly property bool hasStatus: tl.hasStatus === true
    readonly property bool empty: hasStatus && tl.samples === 0

    objectName: "time-machine"
    title: "Timeline"
    subtitle: "How this computer behaved over time, from measurements recorded on this device. Hover or use the arrow keys for exact values; drag a chart to zoom."
    actions: [
        VornButton {
            objectName: "reset-zoom"
            visible: page.history && page.history.zoomed
            text: "Reset zoom"
            // The button goes with the zoom: the focus moves to the range it returns to.
            onClicked: {
                if (activeFocus) rangeBar.focusSelected()
                page.history.resetZoom()
            }
        }
    ]

    ChartSync { id: cursor }
    Component.onCompleted: if (history) { history.reload(); history.startPolling() }
    Component.onDestruction: if (history) history.stopPolling()

    function openIncident(payload) { if (page.home && payload) page.home.openIncidentPayload(payload) }

    VornText {
        objectName: "history-error"
        Layout.fillWidth: true
        visible: page.history && page.history.error.length > 0
        text: page.history ? page.history.error : ""
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
    }
    LoadingLine {
        visible: !page.hasStatus && page.history && page.history.busy
        text: "Reading recorded history…"
    }
    VornButton {
        objectName: "history-retry"
        visible: !page.hasStatus && page.history && !page.history.busy
        text: "Try again"
        onClicked: page.history.reload()
    }
    EmptyState {
        objectName: "history-empty"
        Layout.fillWidth: true
        visible: page.empty
        icon: "history"
        title: "Nothing recorded yet"
        message: "Timeline only shows measurements Vorn has actually recorded. Recording is off until you turn it on; it is stored on this computer only, and trend findings need several days of data."
        action: VornButton {
            objectName: "start-recording"
            kind: "filled"
            text: "Start recording"
            onClicked: page.history.switchRecording(true)
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.hasStatus && !page.empty
        spacing: 12

        Flow {
            Layout.fillWidth: true
            spacing: 12
            RangeBar {
                id: rangeBar
                objectName: "range"
                Accessible.name: "Time range"
                values: [0, 1, 2, 3, 4]
                selected: page.history ? page.history.range : 1
                labelOf: v => ["1 h", "24 h", "7 d", "30 d", "All"][v]
                onChanged: v => page.history.chooseRange(v)
            }
            VornBadge {
                visible: page.history && page.history.zoomed
                filled: true
                text: page.history ? page.history.zoomText : ""
            }
        }

        BentoGrid {
            Layout.fillWidth: true
            BentoItem {
                span: 4
                StatTile {
                    objectName: "stat-samples"
                    icon: "fiber_manual_record"
                    label: "Recorded"
                    value: page.hasStatus ? String(page.tl.samples) : "—"
                    valueKey: "stat-samples-value"
                    detail: page.tl.spanCaption || ""
                }
            }
            BentoItem {
                span: 4
                StatTile {
                    objectName: "stat-incidents"
                    icon: "warning_amber"
                    label: "Incidents in range"
                    value: String(page.tl.incidentCount || 0)
                    tone: (page.tl.incidentCount || 0) > 0 ? "caution" : "neutral"
                    detail: (page.tl.incidentCount || 0) > 0 ? "shaded on the charts; tap one to replay" : "no sustained high CPU or memory"
                }
            }
            BentoItem {
                span: 4
                StatTile {
                    icon: "storage"
                    label: "Data on disk"
                    value: page.tl.dbSize || "—"
                    detail: page.tl.intervalCaption || ""
                }
            }
            BentoItem {
                span: 12
                BentoCard {
                    InteractiveChart {
                        objectName: "chart-cpu"
                        title: "CPU use"
                        chartData: page.tl.cpu
                        from: page.tl.windowFrom
                        to: page.tl.windowTo
                        markers: page.tl.markers || []
                        sync: cursor
                        zoomEnabled: true
                        onMarkerTapped: m => page.openIncident(m.payload)
                        onZoom: (a, b) => page.history.zoomToRange(a, b)
                    }
                }
            }
            BentoItem {
                span: 6
                BentoCard {
                    InteractiveChart {
                        objectName: "chart-memory"
                        title: "Memory use"
                        chartData: page.tl.memory
                        from: page.tl.windowFrom
                        to: page.tl.windowTo
                        markers: page.tl.markers || []
                        sync: cursor
                        zoomEnabled: true
                        onMarkerTapped: m => page.openIncident(m.payload)
                        onZoom: (a, b) => page.history.zoomToRange(a, b)
                    }
                }
            }
            BentoItem {
                span: 6
                BentoCard {
                    ColumnLayout {
                        spacing: 8
                        VornComboBox {
                            objectName: "mount"
                            label: "Volume"
                            visible: (page.tl.mounts || []).length > 1
                            model: page.tl.mounts || []
                            currentIndex: page.tl.mountIndex === undefined ? -1 : page.tl.mountIndex
                            onActivated: i => page.history.selectMount(page.tl.mounts[i])
                        }
                        InteractiveChart {
                            objectName: "chart-disk"
                            Layout.fillWidth: true
                            visible: page.tl.diskFree !== undefined && page.tl.diskFree !== null
                            title: page.tl.diskTitle || ""
                            chartData: page.tl.diskFree
                            from: page.tl.windowFrom
                            to: page.tl.windowTo
                            sync: cursor
                            zoomEnabled: true
                            onZoom: (a, b) => page.history.zoomToRange(a, b)
                        }
                        VornText {
                            visible: !(page.tl.diskFree !== undefined && page.tl.diskFree !== null)
                            textStyle: "bodySmall"
                            text: "No volume has recorded free space yet."
                        }
                    }
                }
            }
            BentoItem {
                span: 12
                visible: (page.tl.days || []).length > 0
                BentoCard {
                    title: "Day by day"
                    subtitle: "UTC days. Tap a day to zoom the charts to it."
                    Flickable {
                        id: dayStrip
                        // Room under the cards for the scroll bar, while the days run past the card.
                        implicitHeight: dayRow.implicitHeight + (dayBar.visible ? dayBar.height + 4 : 0)
                        contentWidth: dayRow.implicitWidth
                        flickableDirection: Flickable.HorizontalFlick
                        clip: true
                        VornScrollBar {
                            id: dayBar
                            objectName: "day-scroll-bar"
                            parent: dayStrip
                            flickable: dayStrip
                            orientation: Qt.Horizontal
                        }
                        // A day card that takes the keyboard focus scrolls into view.
                        function reveal(card) {
                            if (card.x < contentX) contentX = card.x
                            else if (card.x + card.width > contentX + width)
                                contentX = Math.min(Math.max(0, contentWidth - width), card.x + card.width - width)
                        }
                        // A zoom brings new cards: the one that was pressed takes the focus back.
                        property string pressedDay
                        FocusHandOver { id: dayFocus; area: dayRow }
                        function refocus() {
                            for (let i = 0; i < days.count; ++i) {
                                const card = days.itemAt(i)
                                if (card && card.objectName === pressedDay) dayFocus.handOver(card)
                            }
                        }
                        Row {
                            id: dayRow
                            spacing: 8
                            readonly property real tallest: {
                                let h = 0
                                for (let i = 0; i < children.length; ++i) h = Math.max(h, children[i].contentHeight || 0)
                                return h
                            }
                            Repeater {
                                id: days
                                model: page.tl.days || []
                                onItemAdded: Qt.callLater(dayStrip.refocus)
                                // A button: a click, Return or Space zooms the charts to the day.
                                delegate: T.AbstractButton {
                                    id: entry2
                                    required property var modelData
                                    readonly property real contentHeight: dayText.implicitHeight + 20
                                    objectName: modelData.key
                                    width: 128
                                    height: Math.max(contentHeight, dayRow.tallest)
                                    hoverEnabled: true
                                    focusPolicy: Qt.StrongFocus
                                    Accessible.role: Accessible.Button
                                    Accessible.name: modelData.label
                                    // The card's figures with their highs, which the name leaves out.
                                    Accessible.description: modelData.cpu + ". " + modelData.mem
                                    function activate() {
                                        dayStrip.pressedDay = modelData.key
                                        page.history.zoomToRange(modelData.start, modelData.start + 86400000)
                                    }
                                    onClicked: activate()
                                    Keys.onReturnPressed: clicked()
                                    Keys.onEnterPressed: clicked()
                                    onActiveFocusChanged: if (activeFocus) dayStrip.reveal(entry2)
                                    background: Rectangle {
                                        radius: 12
                                        color: entry2.hovered ? Theme.tk.hover : Theme.tk.surfaceRaised
                                        border.width: entry2.visualFocus ? Theme.focusRingWidth : 1
                                        border.color: entry2.visualFocus ? Theme.focusRing : Theme.tk.hairline
                                    }
                                    contentItem: Item {
                                        Column {
                                            id: dayText
                                            x: 10
                                            y: 10
                                            width: 108
                                            spacing: 2
                                            VornText { textStyle: "labelLarge"; text: entry2.modelData.date; Accessible.ignored: true }
                                            // Wrapped inside the card: a figure says which it is, and never runs into the next day.
                                            VornText { width: parent.width; wrapMode: Text.Wrap; textStyle: "bodySmall"; text: entry2.modelData.cpu; Accessible.ignored: true }
                                            VornText { width: parent.width; wrapMode: Text.Wrap; textStyle: "bodySmall"; text: entry2.modelData.mem; Accessible.ignored: true }
                                            VornText { textStyle: "bodySmall"; visible: entry2.modelData.free.length > 0; text: entry2.modelData.free; Accessible.ignored: true }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        SectionTitle {
            Layout.fillWidth: true
            title: "Findings"
            subtitle: "Each finding shows its measurements, the rule and thresholds used, and its limits. They describe what the data shows, not proven causes."
        }
        VornText {
            objectName: "no-findings"
            Layout.fillWidth: true
            visible: page.tl.hasFindings === true && (page.tl.findings || []).length === 0
            wrapMode: Text.Wrap
            text: "No findings in this range. That means no rule fired on the data recorded, not that nothing is wrong."
        }
        Repeater {
            model: page.tl.findings || []
            delegate: FindingCard {
                required property var modelData
                Layout.fillWidth: true
                finding: modelData.finding
                openable: modelData.incidentFinding === true
                openLabel: "Replay this incident"
                onOpen: if (modelData.replay) page.openIncident(modelData.replay)
            }
        }
        BentoCard {
            Layout.fillWidth: true
            visible: (page.tl.uncovered || []).length > 0
            title: "Not enough history yet to assess"
            ColumnLayout {
                objectName: "insufficient-data"
                spacing: 4
                Repeater {
                    model: page.tl.uncovered || []
                    delegate: VornText { required property string modelData; Layout.fillWidth: true; wrapMode: Text.Wrap; text: modelData }
                }
                VornText { textStyle: "bodySmall"; text: "Vorn makes no claim about these until there is enough data." }
            }
        }

        SectionTitle {
            Layout.fillWidth: true
            title: "Applications recorded as top consumers"
            subtitle: "Snapshots of the busiest applications at the time. Being busy is an association, not proof of cause."
        }
        BentoCard {
            Layout.fillWidth: true
            ColumnLayout {
                spacing: 10
                VornText {
                    objectName: "no-apps"
                    visible: (page.tl.apps || []).length === 0
                    text: "No application data in this range."
                }
                Repeater {
                    model: page.tl.apps || []
                    delegate: ColumnLayout {
                        id: entry
                        required property var modelData
                        objectName: "app-" + modelData.name
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            VornText { Layout.fillWidth: true; text: entry.modelData.name; elide: Text.ElideRight }
                            VornText { textStyle: "bodySmall"; text: entry.modelData.line }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: 4
                            radius: 2
                            color: Theme.tk.surfaceRaised
                            Rectangle { width: parent.width * entry.modelData.fill; height: parent.height; radius: 2; color: Theme.tk.brandTone }
                        }
                    }
                }
                VornText {
                    objectName: "app-limitation"
                    Layout.fillWidth: true
                    visible: (page.tl.appsLimitation || "").length > 0
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: page.tl.appsLimitation || ""
                }
            }
        }
    }
}
