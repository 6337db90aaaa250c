// The live dashboard ("live"): live tiles, the live chart, cores and busiest processes, the volumes with the
// folder scan and the Storage map, links into history, and the largest files of the last scan.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject home
    readonly property QtObject model: home ? home.newDashboard(page) : null
    readonly property var lv: model ? model.live : ({})
    readonly property var sc: model ? model.scan : ({})
    readonly property bool scanning: model && model.scanning

    objectName: "live"
    title: "Live details"
    subtitle: lv.header || ""

    component CoreColumn: ColumnLayout {
        property var rows: []
        spacing: 4
        Repeater {
            model: parent.rows
            delegate: RowLayout {
                id: entry5
                required property var modelData
                Layout.fillWidth: true
                spacing: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.label
                VornText { Layout.preferredWidth: 20; textStyle: "bodySmall"; text: String(entry5.modelData.number) }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: 6
                    Rectangle { anchors.fill: parent; radius: 3; color: Theme.tk.surfaceRaised }
                    Rectangle {
                        width: parent.width * entry5.modelData.fill
                        height: parent.height
                        radius: 3
                        color: entry5.modelData.hot ? Theme.tk.cautionTone : Theme.tk.brandTone
                        Behavior on width { NumberAnimation { duration: Theme.motion(400); easing.type: Easing.OutCubic } }
                    }
                }
                VornText { Layout.preferredWidth: 36; horizontalAlignment: Text.AlignRight; textStyle: "bodySmall"; text: entry5.modelData.text }
            }
        }
    }

    BentoGrid {
        id: grid
        Layout.fillWidth: true
        BentoItem {
            span: 3
            StatTile { objectName: "live-cpu"; icon: "memory"; label: "CPU"; value: page.lv.cpuValue || "—"; valueKey: "live-cpu-value"; detail: page.lv.cpuDetail || ""; trend: page.lv.cpuHistory || []; trendMax: 100 }
        }
        BentoItem {
            span: 3
            StatTile { objectName: "live-memory"; icon: "developer_board"; label: "Memory"; value: page.lv.memValue || "—"; valueKey: "live-memory-value"; detail: page.lv.memDetail || ""; trend: page.lv.memHistory || [] }
        }
        BentoItem {
            span: 3
            StatTile {
                objectName: "live-disk"
                icon: "storage"
                label: "Storage free"
                value: page.lv.diskValue || "—"
                valueKey: "live-disk-value"
                detail: page.lv.diskDetail || ""
                footer: SegmentedBar {
                    visible: page.lv.hasMain === true
                    thickness: 6
                    showLegend: false
                    segments: page.lv.hasMain === true ? [{ label: "Used", value: page.lv.diskUsed, valueLabel: page.lv.diskUsedText },
                                                           { label: "Free", value: page.lv.diskFree, valueLabel: page.lv.diskFreeText }] : []
                }
            }
        }
        BentoItem {
            span: 3
            StatTile { objectName: "live-process"; icon: "bolt"; label: "Busiest process"; value: page.lv.procValue || "—"; valueKey: "live-process-value"; detail: page.lv.procDetail || "" }
        }
        BentoItem {
            span: 8
            BentoCard {
                title: "Live performance"
                subtitle: page.lv.liveSubtitle || ""
                trailing: RangeBar {
                    Accessible.name: "Live performance metric"
                    values: ["cpu", "memory"]
                    selected: page.model ? page.model.focusMetric : "cpu"
                    labelOf: v => v === "cpu" ? "CPU" : "Memory"
                    onChanged: v => page.model.focusMetric = v
                }
                ColumnLayout {
                    spacing: 8
                    RowLayout {
                        spacing: 16
                        ColumnLayout {
                            spacing: 0
                            VornText { textStyle: "bodySmall"; text: page.lv.frontName || "CPU" }
                            MetricText { size: 32; text: page.lv.frontValue || "—" }
                        }
                        ColumnLayout {
                            spacing: 0
                            VornText { textStyle: "bodySmall"; text: page.lv.backName || "Memory" }
                            MetricText { size: 20; color: Theme.tk.inkMuted; text: page.lv.backValue || "—" }
                        }
                    }
                    LiveChart {
                        objectName: "live-chart"
                        Layout.fillWidth: true
                        implicitHeight: 230
                        stepSeconds: 4
                        capacity: page.lv.liveCapacity || 30
                        readonly property var cpuSeries: ({ label: "CPU", values: page.lv.cpuHistory || [], unit: "%" })
                        readonly property var memSeries: ({ label: "Memory", values: page.lv.memHistory || [], unit: "%" })
                        series: page.model && page.model.focusMetric === "memory" ? [memSeries, cpuSeries] : [cpuSeries, memSeries]
                    }
                }
            }
        }
        BentoItem {
            span: 4
            BentoCard {
                title: "Cores"
                subtitle: page.lv.coresSubtitle || ""
                ColumnLayout {
                    spacing: 8
                    VornText { visible: (page.lv.coresLeft || []).length === 0; text: "—" }
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 16
                        CoreColumn { Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; rows: page.lv.coresLeft || [] }
                        CoreColumn { Layout.fillWidth: true; Layout.alignment: Qt.AlignTop; visible: (page.lv.coresRight || []).length > 0; rows: page.lv.coresRight || [] }
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.tk.hairline }
                    BlockLabel { text: "BUSIEST PROCESSES" }
                    Repeater {
                        model: page.lv.processes || []
                        delegate: RowLayout {
                            id: entry4
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 8
                            VornText { Layout.fillWidth: true; elide: Text.ElideRight; text: entry4.modelData.name }
                            VornText { textStyle: "bodySmall"; text: entry4.modelData.cpu }
                            VornText { textStyle: "bodySmall"; text: entry4.modelData.memory }
                        }
                    }
                    VornText { visible: (page.lv.processes || []).length === 0; textStyle: "bodySmall"; text: page.lv.processesEmpty || "" }
                }
            }
        }
        BentoItem {
            span: 8
            compactOrder: -1
            BentoCard {
                title: "Storage"
                subtitle: BuildTexts.storageSubtitle
                ColumnLayout {
                    spacing: 10
                    Repeater {
                        model: page.lv.volumes || []
                        delegate: ColumnLayout {
                            id: entry3
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 4
                            RowLayout {
                                VornText { textStyle: "labelLarge"; text: entry3.modelData.name }
                                VornText { textStyle: "bodySmall"; text: entry3.modelData.mount }
                            }
                            SegmentedBar {
                                Layout.fillWidth: true
                                thickness: 10
                                showLegend: true
                                segments: [{ label: "Used", value: entry3.modelData.used, valueLabel: entry3.modelData.usedText },
                                           { label: "Free", value: entry3.modelData.free, valueLabel: entry3.modelData.freeText }]
                            }
                        }
                    }
                    VornText { visible: (page.lv.volumes || []).length === 0; textStyle: "bodySmall"; text: page.lv.volumesEmpty || "" }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        VornButton {
                            objectName: "xray-button"
                            kind: "filled"
                            enabled: !page.scanning
                            text: "Storage map"
                            onClicked: { page.home.go("storage"); page.home.scanStorage() }
                        }
                        VornButton {
                            objectName: "scan-folder"
                            enabled: !page.scanning
                            text: page.scanning ? "Scanning…" : "Choose a folder"
                            onClicked: page.model.chooseAndScan()
                        }
                        VornButton {
                            objectName: "cancel"
                            visible: page.scanning
                            text: "Cancel"
                            onClicked: page.model.cancel()
                        }
                        VornButton {
                            objectName: "duplicates-chip"
                            enabled: !page.scanning
                            kind: page.model && page.model.duplicates ? "filled" : "outlined"
                            text: (page.model && page.model.duplicates ? "✓ " : "") + "Find duplicates"
                            Accessible.name: "Find duplicates"
                            Accessible.checkable: true
                            Accessible.checked: page.model && page.model.duplicates
                            onClicked: page.model.duplicates = !page.model.duplicates
                        }
                    }
                    VornText {
                        objectName: "progress"
                        visible: (page.sc.progress || "").length > 0
                        textStyle: "bodySmall"
                        text: page.sc.progress || ""
                        Accessible.role: Accessible.AlertMessage
                        Accessible.name: text
                    }
                    VornText {
                        objectName: "dup-let-go"
                        Layout.fillWidth: true
                        visible: (page.sc.dupLetGo || "").length > 0
                        textStyle: "bodySmall"
                        wrapMode: Text.Wrap
                        text: page.sc.dupLetGo || ""
                    }
                    VornText { objectName: "cancelled"; visible: page.sc.cancelled === true; text: "Scan cancelled. Showing what was found so far." }
                    VornText { objectName: "truncated"; visible: page.sc.truncated === true; text: "This folder is large. Showing the first results only." }
                    VornText { objectName: "skipped"; visible: (page.sc.skipped || "").length > 0; text: page.sc.skipped || "" }
                    VornText {
                        objectName: "error"
                        Layout.fillWidth: true
                        visible: (page.sc.error || "").length > 0
                        color: Theme.tk.dangerTone
                        wrapMode: Text.Wrap
                        text: page.sc.error || ""
                    }
                }
            }
        }
        BentoItem {
            span: 4
            BentoCard {
                title: "Understand your device"
                subtitle: "Local, deterministic, explainable."
                ColumnLayout {
                    spacing: 2
                    VornText {
                        Layout.fillWidth: true
                        visible: !(page.home && page.home.historyOpen)
                        wrapMode: Text.Wrap
                        text: "History is unavailable on this computer, so the history-based tools are off. Scanning still works."
                    }
                    Repeater {
                        model: page.home && page.home.historyOpen
                               ? [{ id: "time-machine", icon: "timeline", title: "Timeline", text: "How it behaved over time" },
                                  { id: "what-changed", icon: "compare_arrows", title: "What changed?", text: "Compare two periods" },
                                  { id: "detective", icon: "manage_search", title: "Detective", text: "Ask why it feels slow" }] : []
                        delegate: Rectangle {
                            id: entry2
                            required property var modelData
                            objectName: "link-" + modelData.id
                            Layout.fillWidth: true
                            implicitHeight: 52
                            radius: 12
                            color: linkMouse.containsMouse ? Theme.tk.hover : "transparent"
                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 8
                                anchors.rightMargin: 8
                                spacing: 10
                                VornIcon { name: entry2.modelData.icon; size: 20 }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    // Filling the column, so its width is never held to its texts' and the
                                    // row's spare room is not spread round it.
                                    VornText { Layout.fillWidth: true; textStyle: "labelLarge"; text: entry2.modelData.title }
                                    VornText { Layout.fillWidth: true; textStyle: "bodySmall"; text: entry2.modelData.text }
                                }
                                VornIcon { name: "chevron_right" }
                            }
                            ClickArea {
                                id: linkMouse
                                objectName: "link-" + entry2.modelData.id + "-open"
                                Accessible.role: Accessible.Link
                                Accessible.name: entry2.modelData.title
                                onActivated: page.home.openFromPage(entry2.modelData.id, "live")
                            }
                        }
                    }
                }
            }
        }
        BentoItem {
            span: 12
            visible: page.sc.dupShown === true
            BentoCard {
                objectName: "dup-card"
                title: page.sc.dupTitle || ""
                subtitle: page.sc.dupSubtitle || ""
                ColumnLayout {
                    spacing: 10
                    VornText {
                        objectName: "dup-none"
                        Layout.fillWidth: true
                        visible: (page.sc.dupNone || "").length > 0
                        wrapMode: Text.Wrap
                        text: page.sc.dupNone || ""
                    }
                    // A page of sets, and of each set its first copies with the count of the rest: a set of
                    // thousands of copies makes a handful of rows until more are asked for.
                    Repeater {
                        id: dupSets
                        model: page.model ? page.model.duplicateSets : null
                        delegate: ColumnLayout {
                            id: group
                            required property string header
                            required property QtObject paths
                            required property string rest
                            required property int index
                            objectName: "dup-group-" + index
                            Layout.fillWidth: true
                            spacing: 2
                            function takeFocus() { heading.forceActiveFocus(Qt.OtherFocusReason) }
                            // Where the focus goes when a Show more that brought this set, or more of its copies,
                            // hides because nothing is left to show; drawn while it holds the focus.
                            VornText {
                                id: heading
                                objectName: "dup-group-" + group.index + "-heading"
                                textStyle: "labelLarge"
                                text: group.header
                                Accessible.role: Accessible.Heading
                                Accessible.name: text
                                Rectangle {
                                    objectName: "dup-focus-ring"
                                    anchors.fill: parent
                                    anchors.margins: -3
                                    radius: 6
                                    color: "transparent"
                                    border.width: Theme.focusRingWidth
                                    border.color: Theme.focusRing
                                    visible: heading.activeFocus
                                }
                            }
                            // The set's copies, as tall as all their rows, of which only those near the page's
                            // view are drawn, by a few rows made once and kept: when the page scrolls, the row
                            // that leaves the view at one end takes the copy that comes in at the other, and a
                            // press that adds copies adds rows only while the view has room for more.
                            Item {
                                id: pathsBox
                                objectName: "dup-group-" + group.index + "-paths"
                                Layout.fillWidth: true
                                readonly property int rows: group.paths ? group.paths.count : 0
                                readonly property real rowHeight: rowSample.implicitHeight
                                readonly property real rowSpacing: 2
                                readonly property real step: rowHeight + rowSpacing
                                // The rows made (kept by the set's list, grown as far as the view reaches), and the
                                // first copy near the view: they show it and those after it.
                                readonly property QtObject places: group.paths ? group.paths.places : null
                                property int first: 0
                                implicitHeight: rows > 0 ? rows * step - rowSpacing : 0
                                // The part of the box in the page's view, a view's height more on either side.
                                // At once, not at the next frame, so that the rows a press adds are there when it returns.
                                function follow() {
                                    if (step <= 0 || !places) return
                                    const at = pathsBox.mapToItem(page.contentItem, 0, 0).y
                                    const top = Math.max(0, Math.min(implicitHeight, page.contentY - page.height - at))
                                    const bottom = Math.max(top, Math.min(implicitHeight, page.contentY + 2 * page.height - at))
                                    const from = Math.floor(top / step)
                                    const wanted = Math.min(rows, Math.ceil(3 * page.height / step) + 1, Math.ceil(bottom / step) - from)
                                    places.growTo(wanted)
                                    first = Math.max(0, Math.min(from, rows - places.count))
                                }
                                onImplicitHeightChanged: follow()
                                onYChanged: follow()
                                onWidthChanged: follow()
                                Component.onCompleted: follow()
                                Connections {
                                    target: group
                                    function onYChanged() { pathsBox.follow() }
                                }
                                Connections {
                                    target: page
                                    function onContentYChanged() { pathsBox.follow() }
                                    function onHeightChanged() { pathsBox.follow() }
                                    function onContentHeightChanged() { pathsBox.follow() }
                                }
                                VornText { id: rowSample; visible: false; textStyle: "bodySmall"; text: "Ag" }
                                Repeater {
                                    model: pathsBox.places
                                    delegate: VornText {
                                        required property int index
                                        // Of the copies first .. first + count - 1, the one whose place in that
                                        // run matches this row's: each row keeps its copy while it stays near.
                                        readonly property int made: pathsBox.places.count
                                        readonly property int row: pathsBox.first + ((index - pathsBox.first) % made + made) % made
                                        objectName: "dup-path"
                                        visible: row < pathsBox.rows
                                        y: row * pathsBox.step
                                        width: pathsBox.width
                                        height: pathsBox.rowHeight
                                        elide: Text.ElideMiddle
                                        textStyle: "bodySmall"
                                        text: visible && group.paths ? group.paths.pathAt(row) : ""
                                    }
                                }
                            }
                            RowLayout {
                                visible: group.rest.length > 0
                                spacing: 8
                                VornText {
                                    objectName: "dup-group-" + group.index + "-rest"
                                    textStyle: "bodySmall"
                                    color: Theme.tk.inkMuted
                                    text: group.rest
                                }
                                VornButton {
                                    objectName: "dup-group-" + group.index + "-more"
                                    kind: "text"
                                    text: "Show more"
                                    Accessible.description: group.rest
                                    onClicked: {
                                        const hadFocus = activeFocus
                                        page.model.duplicateSets.showMoreCopies(group.index)
                                        if (hadFocus && group.rest.length === 0) heading.forceActiveFocus(Qt.OtherFocusReason)
                                    }
                                }
                            }
                        }
                    }
                    RowLayout {
                        visible: page.model !== null && page.model.duplicateSets.moreSets.length > 0
                        spacing: 8
                        VornText {
                            objectName: "dup-more"
                            textStyle: "bodySmall"
                            text: page.model ? page.model.duplicateSets.moreSets : ""
                        }
                        VornButton {
                            objectName: "dup-more-sets"
                            kind: "text"
                            text: "Show more sets"
                            onClicked: {
                                const hadFocus = activeFocus
                                const first = dupSets.count
                                page.model.duplicateSets.showMoreSets()
                                // The last page hides this button: the focus goes on to the first set it added.
                                const added = dupSets.itemAt(first)
                                if (hadFocus && page.model.duplicateSets.moreSets.length === 0 && added) added.takeFocus()
                            }
                        }
                    }
                }
            }
        }
        BentoItem {
            id: filesItem
            span: 12
            visible: page.sc.hasEntries === true
            BentoCard {
                title: page.sc.title || ""
                subtitle: page.sc.subtitle || ""
                // Drawn only while in the page's view (the page scrolls before it draws, so none is missed): the
                // card stands below the identical files, so each Show more moves its 200 rows down the page, and
                // rows moved while drawn cost the scene graph memory it keeps for the window's life. Hidden,
                // they keep their place and height.
                Item {
                    id: filesBox
                    implicitHeight: filesColumn.implicitHeight
                    // Read again when the page scrolls or resizes and when the grid moves the card.
                    readonly property bool near: {
                        const at = grid.mapToItem(page.contentItem, 0, 0).y + filesItem.y + mapToItem(filesItem, 0, 0).y
                        return at < page.contentY + page.height && at + height > page.contentY
                    }
                    ColumnLayout {
                        id: filesColumn
                        width: parent.width
                        visible: filesBox.near
                        spacing: 4
                        // Rows of a model changed in place: the progress polls of a later scan make none anew.
                        Repeater {
                            model: page.model ? page.model.largestFiles : null
                            delegate: RowLayout {
                                id: entry
                                required property string path
                                required property string kind
                                required property string size
                                objectName: "largest-file"
                                Layout.fillWidth: true
                                spacing: 10
                                VornText { Layout.fillWidth: true; elide: Text.ElideMiddle; textStyle: "bodySmall"; text: entry.path }
                                VornBadge { text: entry.kind; tone: "neutral" }
                                VornText { Layout.preferredWidth: 72; horizontalAlignment: Text.AlignRight; textStyle: "bodySmall"; text: entry.size }
                            }
                        }
                    }
                }
            }
        }
    }
}
