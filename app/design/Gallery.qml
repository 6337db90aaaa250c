// The design system's gallery: every shared component in the theme in force, one section per screen
// height. vorn_gallery photographs each section in both themes (make gallery).
import QtQuick
import QtQuick.Layouts
import Vorn

VornBackdrop {
    id: gallery
    readonly property var sectionNames: ["basics", "tiles", "findings", "confirm", "charts", "live", "storage", "compact"]
    // How many window heights section i takes; showSection(i, page) scrolls to one of them.
    function sectionPages(i) { return Math.max(1, Math.ceil(sections.children[i].height / flick.height - 0.02)) }
    function showSection(i, page) {
        const top = sections.children[i].y + (page || 0) * flick.height
        flick.contentY = Math.min(top, Math.max(0, flick.contentHeight - flick.height))
        if (sectionNames[i] === "confirm") confirm.open()
        else confirm.close()
        gallerySync.moveCursor(sectionNames[i] === "charts" ? day0 + 26 * 600000 + 300000 : null)
    }

    // A fixed day of readings for the charts: 10:00 to 16:00 in 10-minute buckets, one gap, two markers.
    readonly property real day0: 1709805600000
    function series(shape, unit, scale) {
        const buckets = []
        for (let i = 0; i < 36; ++i) {
            if (i >= 14 && i < 17) continue
            const mean = shape(i) * scale
            buckets.push({start: day0 + i * 600000, end: day0 + (i + 1) * 600000, samples: 60,
                          min: mean * 0.7, mean: mean, max: Math.min(unit === "percent" ? 100 : 1e12, mean * 1.35)})
        }
        return {buckets: buckets, gaps: [{from: day0 + 14 * 600000, to: day0 + 17 * 600000}], raw_samples: 1980,
                typical_interval_ms: 10000, unit: unit, total_bytes: unit === "bytes" ? 512e9 : undefined}
    }
    readonly property var cpuSeries: series(i => 18 + 14 * Math.sin(i / 4) + (i > 24 && i < 29 ? 45 : 0), "percent", 1)
    readonly property var memSeries: series(i => 52 + 8 * Math.sin(i / 7) + i * 0.4, "percent", 1)
    readonly property var freeSeries: series(i => 140 - i * 0.8, "bytes", 1e9)
    readonly property var marks: [
        {start: day0 + 25 * 600000, end: day0 + 29 * 600000, label: "Incident", strong: true},
        {start: day0 + 5 * 600000, end: day0 + 9 * 600000, label: "Usual afternoon", strong: false}
    ]
    ChartSync { id: gallerySync }

    ConfirmSheet {
        id: confirm
        title: "Move 214 items to the holding folder?"
        whatHappens: holdingFolderWhatHappens
        affected: "214 items in 3 categories, 2.4 GB: browser caches, temporary files, old downloads"
        undo: holdingFolderUndo
        whatMayBeLost: "Sign-ins kept in browser caches may need to be entered again."
        confirmLabel: holdingFolderConfirm
    }

    Rectangle {
        id: rail
        width: 72
        height: parent.height
        color: Theme.tk.sidebar
        Rectangle { x: 72; width: 1; height: parent.height; color: Theme.tk.hairline }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.leftMargin: 73
        contentHeight: sections.height
        clip: true
        Column {
            id: sections
            width: flick.width

            // Basics: text styles, badges, buttons, switch, range bar.
            Item {
                width: sections.width
                height: Math.max(gallery.height, basics.implicitHeight + 48)
                ColumnLayout {
                    id: basics
                    x: 24; y: 24
                    width: parent.width - 48
                    spacing: 12
                    PageHeader {
                        Layout.fillWidth: true
                        title: "Design system"
                        subtitle: "Text styles, badges, buttons and choices in the " + (Theme.dark ? "dark" : "light") + " theme."
                        actions: [
                            RangeBar { values: ["1h", "24h", "7d", "30d"]; selected: "24h" },
                            VornButton { kind: "filled"; text: "Refresh" }
                        ]
                    }
                    BentoCard {
                        Layout.fillWidth: true
                        title: "Text styles"
                        subtitle: "Inter, then Segoe UI Variable Text, Segoe UI, Roboto, Helvetica Neue, Arial"
                        ColumnLayout {
                            spacing: 4
                            Repeater {
                                model: ["displaySmall", "headlineSmall", "titleLarge", "titleMedium", "bodyLarge", "bodyMedium", "bodySmall", "labelLarge", "labelSmall"]
                                VornText { required property string modelData; textStyle: modelData; text: modelData + " · 1,234.5 GB free on this PC" }
                            }
                            MetricText { text: "42.7%" }
                        }
                    }
                    BentoCard {
                        Layout.fillWidth: true
                        title: "Badges and buttons"
                        accent: true
                        trailing: VornBadge { text: "NEW"; filled: true }
                        ColumnLayout {
                            spacing: 12
                            Flow {
                                Layout.fillWidth: true
                                spacing: 8
                                VornBadge { text: "Neutral" }
                                VornBadge { text: "Brand"; tone: "brand" }
                                VornBadge { text: "Good"; tone: "good" }
                                VornBadge { text: "Caution"; tone: "caution" }
                                VornBadge { text: "Danger"; tone: "danger" }
                                VornBadge { text: "Filled"; tone: "danger"; filled: true }
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 8
                                VornButton { kind: "filled"; text: "Move to holding folder" }
                                VornButton { kind: "outlined"; text: "Cancel" }
                                VornButton { kind: "text"; text: "Details" }
                                VornButton { kind: "outlined"; text: "Disabled"; enabled: false }
                                VornSwitch { text: "Record history"; checked: true }
                                VornSwitch { text: "Game mode" }
                                VornComboBox { model: ["Follow this PC", "Dark", "Light"] }
                            }
                        }
                    }
                }
            }

            // Tiles in a bento grid, an empty state.
            Item {
                width: sections.width
                height: Math.max(gallery.height, tiles.implicitHeight + 48)
                ColumnLayout {
                    id: tiles
                    x: 24; y: 24
                    width: parent.width - 48
                    spacing: 12
                    PageHeader { Layout.fillWidth: true; title: "Tiles and grid"; subtitle: "Spans 4, 4, 4 then 6, 6 then 12." }
                    BentoGrid {
                        Layout.fillWidth: true
                        BentoItem { span: 4; StatTile { icon: "memory"; label: "Processor"; value: "23%"; detail: "8 logical cores"; trend: [12, 18, 25, 22, 30, 23]; trendMax: 100; valueKey: "gallery-cpu" } }
                        BentoItem { span: 4; StatTile { icon: "developer_board"; label: "Memory"; value: "11.2 GB"; detail: "of 16.0 GB in use, which is more than usual for this time of day"; tone: "caution"; trend: [60, 62, 70, 71, 69, 72]; trendMax: 100 } }
                        BentoItem { span: 4; StatTile { icon: "storage"; label: "Free space on C:"; value: "12.4 GB"; tone: "danger"; trend: [40, 35, 30, 22, 18, 12] } }
                        BentoItem { span: 6; StatTile { icon: "fiber_manual_record"; label: "Recording"; value: "On"; tone: "good"; detail: "4,210 samples so far" } }
                        BentoItem { span: 6; StatTile { icon: "favorite_border"; label: "Brand tone"; value: "1,204"; tone: "brand"; trend: [3] } }
                        BentoItem {
                            span: 12
                            EmptyState {
                                icon: "hourglass_empty"
                                title: "No incidents in this range"
                                message: "Nothing stood out in the recorded history. Pick a longer range to look further back."
                                action: VornButton { text: "Show 30 days" }
                            }
                        }
                    }
                }
            }

            // Finding cards, evidence rows, block labels.
            Item {
                width: sections.width
                height: Math.max(gallery.height, findingsColumn.implicitHeight + 48)
                ColumnLayout {
                    id: findingsColumn
                    x: 24; y: 24
                    width: parent.width - 48
                    spacing: 0
                    PageHeader { Layout.fillWidth: true; title: "Findings"; subtitle: "A finding shows what the recorded numbers show, what it rests on and what it cannot know." }
                    FindingCard {
                        Layout.fillWidth: true
                        expanded: true
                        openable: true
                        openLabel: "Open the timeline"
                        finding: ({ id: "memory-pressure", severity: "critical", title: "Memory ran short on most afternoons",
                                    summary: "Free memory fell below 5 % on 9 of the last 14 days, mostly between 14:00 and 17:00.",
                                    evidence: [ { label: "Lowest free memory", value: "212 MB on Mar 5, 15:42" },
                                                { label: "Days affected", value: "9 of 14" },
                                                { label: "Busiest application then", value: "Browser (2.1 GB on average)" },
                                                { label: "Limitation", value: "Vorn records every 10 s, so shorter peaks can be missed." } ],
                                    nextSteps: [ "Close browser tabs you no longer need in the afternoon.", "Check whether this PC can take more memory." ] })
                    }
                    FindingCard {
                        Layout.fillWidth: true
                        finding: ({ id: "disk-fill", severity: "warning", title: "Free space on C: is shrinking",
                                    summary: "About 1.2 GB a week is being used up.", evidence: [ { label: "Trend", value: "−1.2 GB per week" } ] })
                    }
                    FindingCard {
                        Layout.fillWidth: true
                        finding: ({ id: "quiet", severity: "info", title: "Processor use was ordinary", summary: "Nothing stood out.", evidence: [] })
                    }
                    BentoCard {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        title: "Evidence rows at 419 and 420 px"
                        ColumnLayout {
                            spacing: 0
                            BlockLabel { text: "NARROW"; topSpacing: 0 }
                            EvidenceRow { Layout.preferredWidth: 419; label: "Peak processor use"; value: "93 % on Mar 5, 15:42" }
                            BlockLabel { text: "WIDE"; topSpacing: 6 }
                            EvidenceRow { Layout.preferredWidth: 420; label: "Peak processor use"; value: "93 % on Mar 5, 15:42" }
                            EvidenceRow { Layout.preferredWidth: 420; label: "Limitation"; value: "Sleep and hibernation are not recorded."; emphasised: true }
                        }
                    }
                }
            }

            // The confirm sheet, open over a page.
            Item {
                width: sections.width
                height: gallery.height
                ColumnLayout {
                    x: 24; y: 24
                    width: parent.width - 48
                    PageHeader { Layout.fillWidth: true; title: "Clean up"; subtitle: "Every change is shown before it happens." }
                }
            }

            // Interactive charts sharing one cursor, with a gap, markers and a tooltip.
            Item {
                width: sections.width
                height: Math.max(gallery.height, chartsColumn.implicitHeight + 48)
                ColumnLayout {
                    id: chartsColumn
                    x: 24; y: 24
                    width: parent.width - 48
                    spacing: 12
                    PageHeader {
                        Layout.fillWidth: true
                        title: "Timeline"
                        subtitle: "Two charts share one cursor; the shaded stretch had nothing recorded."
                        actions: [ RangeBar { values: ["6h", "24h", "7d"]; selected: "6h" } ]
                    }
                    BentoGrid {
                        Layout.fillWidth: true
                        BentoItem {
                            span: 6
                            BentoCard {
                                InteractiveChart { title: "Processor"; chartData: gallery.cpuSeries; markers: gallery.marks; sync: gallerySync; zoomEnabled: true }
                            }
                        }
                        BentoItem {
                            span: 6
                            BentoCard {
                                InteractiveChart { title: "Memory"; chartData: gallery.memSeries; markers: gallery.marks; sync: gallerySync }
                            }
                        }
                        BentoItem {
                            span: 8
                            BentoCard {
                                InteractiveChart { title: "Free space on C:"; chartData: gallery.freeSeries }
                            }
                        }
                        BentoItem {
                            span: 4
                            BentoCard {
                                ColumnLayout {
                                    spacing: 12
                                    InteractiveChart { Layout.fillWidth: true; title: "Swap"; chartData: ({buckets: [], gaps: [], raw_samples: 0}) }
                                }
                            }
                        }
                    }
                }
            }

            // Live charts, sparklines and segmented bars.
            Item {
                width: sections.width
                height: Math.max(gallery.height, liveColumn.implicitHeight + 48)
                ColumnLayout {
                    id: liveColumn
                    x: 24; y: 24
                    width: parent.width - 48
                    spacing: 12
                    PageHeader { Layout.fillWidth: true; title: "Live"; subtitle: "The last three minutes, newest at the right." }
                    BentoGrid {
                        Layout.fillWidth: true
                        BentoItem {
                            span: 8
                            BentoCard {
                                title: "Processor and memory"
                                LiveChart {
                                    implicitHeight: 230
                                    hovered: 30
                                    series: [
                                        {label: "Processor", unit: "%", values: Array.from({length: 40}, (_, i) => 22 + 15 * Math.sin(i / 3) + (i % 7) * 2)},
                                        {label: "Memory", unit: "%", values: Array.from({length: 40}, (_, i) => 61 + i * 0.2)}
                                    ]
                                }
                            }
                        }
                        BentoItem {
                            span: 4
                            BentoCard {
                                title: "Waiting"
                                LiveChart { series: [{label: "Processor", unit: "%", values: [12]}] }
                            }
                        }
                        BentoItem {
                            span: 12
                            BentoCard {
                                title: "Space on C:"
                                subtitle: "512.0 GB in all"
                                ColumnLayout {
                                    spacing: 16
                                    SegmentedBar {
                                        Layout.fillWidth: true
                                        thickness: 10
                                        showLegend: true
                                        segments: [
                                            {label: "Apps", value: 182e9, valueLabel: Format.bytes(182e9)},
                                            {label: "Documents", value: 96e9, valueLabel: Format.bytes(96e9)},
                                            {label: "Pictures", value: 61e9, valueLabel: Format.bytes(61e9)},
                                            {label: "System", value: 40e9, valueLabel: Format.bytes(40e9)},
                                            {label: "Free", value: 133e9, valueLabel: Format.bytes(133e9), color: Theme.tk.gridLine}
                                        ]
                                    }
                                    SegmentedBar { Layout.fillWidth: true; segments: [{label: "Used", value: 999999}, {label: "Tiny", value: 1}] }
                                    SegmentedBar { Layout.fillWidth: true; showLegend: true; segments: [{label: "Nothing", value: 0}, {label: "Less", value: -5}] }
                                    RowLayout {
                                        Layout.fillWidth: true
                                        spacing: 16
                                        Sparkline { Layout.fillWidth: true; implicitHeight: 28; values: [50, 51, 50.5, 50.8, 51] }
                                        Sparkline { Layout.fillWidth: true; implicitHeight: 28; values: [50, 51, 50.5, 50.8, 51]; max: 100; color: Theme.tk.goodTone }
                                        Sparkline { Layout.fillWidth: true; implicitHeight: 28; values: [7] }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The storage map.
            Item {
                width: sections.width
                height: gallery.height
                ColumnLayout {
                    x: 24; y: 24
                    width: parent.width - 48
                    spacing: 12
                    PageHeader { Layout.fillWidth: true; title: "Storage map"; subtitle: "C:\\Users\\Sam, by folder. The largest comes first." }
                    BentoCard {
                        Layout.fillWidth: true
                        Treemap {
                            implicitHeight: 480
                            selected: "C:/Users/Sam/Videos"
                            items: [
                                {id: "C:/Users/Sam/Videos", label: "Videos", valueText: "84.2 GB", value: 84.2, openable: true, detail: "312 files"},
                                {id: "C:/Users/Sam/AppData", label: "AppData", valueText: "41.7 GB", value: 41.7, openable: true},
                                {id: "C:/Users/Sam/Documents", label: "Documents", valueText: "23.0 GB", value: 23.0, openable: true},
                                {id: "C:/Users/Sam/Pictures", label: "Pictures", valueText: "18.4 GB", value: 18.4, openable: true},
                                {id: "C:/Users/Sam/Downloads", label: "Downloads", valueText: "9.6 GB", value: 9.6, openable: true},
                                {id: "C:/Users/Sam/Music", label: "Music", valueText: "4.1 GB", value: 4.1, openable: true},
                                {id: "C:/Users/Sam/other", label: "Other folders", valueText: "2.2 GB", value: 2.2, openable: false},
                                {id: "C:/Users/Sam/files", label: "Files here", valueText: "0.4 GB", value: 0.4, openable: false},
                                {id: "C:/Users/Sam/.cache", label: ".cache", valueText: "0.1 GB", value: 0.1, openable: true}
                            ]
                        }
                    }
                }
            }

            // The same parts in a narrow column: one card per row in compact order, a stacked header.
            Item {
                width: sections.width
                height: Math.max(gallery.height, compactColumn.implicitHeight + 48)
                ColumnLayout {
                    id: compactColumn
                    x: 24; y: 24
                    width: 600
                    spacing: 12
                    PageHeader {
                        Layout.fillWidth: true
                        title: "Compact layout"
                        subtitle: "Below 640 px the grid keeps one card per row, in compact order; at this width the header's actions go under its title when the text is scaled up."
                        actions: [ VornButton { text: "Refresh" } ]
                    }
                    BentoGrid {
                        Layout.fillWidth: true
                        BentoItem { span: 4; compactOrder: 2; StatTile { icon: "memory"; label: "Third here (compact order 2)"; value: "23%" } }
                        BentoItem { span: 4; StatTile { icon: "storage"; label: "Second here (index 1)"; value: "12.4 GB"; tone: "caution" } }
                        BentoItem { span: 4; compactOrder: -1; StatTile { icon: "bolt"; label: "First here (compact order -1)"; value: "On"; tone: "good" } }
                    }
                }
            }
        }
    }
}
