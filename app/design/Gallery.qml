// The design system's gallery: every shared component in the theme in force, one section per screen
// height. vorn_gallery photographs each section in both themes (make gallery).
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vorn

VornBackdrop {
    id: gallery
    readonly property var sectionNames: ["basics", "tiles", "findings", "confirm"]
    function showSection(i) {
        flick.contentY = Math.min(sections.children[i].y, Math.max(0, flick.contentHeight - flick.height))
        if (sectionNames[i] === "confirm") confirm.open()
        else confirm.close()
    }

    ConfirmSheet {
        id: confirm
        title: "Move 214 items to the holding folder?"
        whatHappens: holdingFolderWhatHappens
        affected: "214 items in 3 categories, 2.4 GB: browser caches, temporary files, old downloads"
        undo: holdingFolderUndo
        whatMayBeLost: "Sign-ins kept in browser caches may need to be entered again."
        confirmLabel: holdingFolderConfirm
    }

    Flickable {
        id: flick
        anchors.fill: parent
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
        }
    }
}
