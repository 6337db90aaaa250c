// The home: the page table, the frame around the selected page, the keyboard shortcuts, the pages pushed
// over the home (the tools hub and what it opens) and the message area. Navigation goes through
// `home.go(id)` of the home's state; pages never build one another.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

FocusScope {
    id: vornHome
    required property QtObject state
    required property QtObject root
    // The width the navigation is chosen by. The root view passes the window's, known from the start: the
    // home's own is 0 until its anchors apply, which would first build the narrow layout's parts for nothing.
    property real layoutWidth: width
    focus: true

    // The page table: page id to the page's file and the properties it is made with. Pages are loaded by URL
    // when first opened, so the first frame loads only the shown page's QML.
    readonly property var pageTable: ({
        "overview": ["simple/OverviewPage.qml", () => ({
            home: vornHome.state, overview: vornHome.state.overview, prefs: vornHome.state.prefs,
            screenshotMode: Qt.binding(() => vornHome.root.screenshotMode === true) })],
        "cleanup": ["control/CleanupScreen.qml", () => ({
            controller: vornHome.state.cleanup,
            controlAvailable: Qt.binding(() => vornHome.state.controlAvailable),
            title: Qt.binding(() => vornHome.state.cleanupTitle),
            subtitle: Qt.binding(() => vornHome.state.cleanupSubtitle) })],
        "gamer": ["control/GamerScreen.qml", () => ({ controller: vornHome.state.gamer })],
        "startup-windows": ["simple/WindowsStartupPage.qml", () => ({})],
        "large-files": ["control/CleanupScreen.qml", () => ({
            objectName: "large-files-screen",
            controller: vornHome.state.largeFiles,
            controlAvailable: Qt.binding(() => vornHome.state.controlAvailable),
            autoScan: true,
            title: "Large files",
            listLabel: "Large files",
            subtitle: "Big files you have not opened for a long time. These are your own files, so you choose every one.",
            scopeNote: "Only the files you tick move. They are your own files, so look at each one before you empty the holding folder. A large old installer is listed here as a large old file; Clean up lists it once, under Old installers." })],
        "apps": ["simple/AppsPage.qml", () => ({ controller: vornHome.state.apps })],
        "speed": ["simple/SpeedPage.qml", () => ({ home: vornHome.state, controller: vornHome.state.optimize })],
        "actions": ["mission/MissionPage.qml", () => ({ home: vornHome.state, pageId: "actions" })],
        "settings": ["history/SettingsScreen.qml", () => ({ home: vornHome.state, root: vornHome.root })],
        "advanced": ["shell/pages/AdvancedToolsPage.qml", () => ({ home: vornHome.state })],
        "care": ["mission/MissionPage.qml", () => ({ home: vornHome.state, pageId: "care" })],
        "missions": ["mission/MissionPage.qml", () => ({ home: vornHome.state, pageId: "missions" })],
        "storage": ["xray/XRayScreen.qml", () => ({
            controller: vornHome.state.xray, choose: () => vornHome.state.scanStorage() })],
        "time-machine": vornHome.historyEntry(false, "history/TimeMachineScreen.qml", () => ({
            history: Qt.binding(() => vornHome.state.history), home: vornHome.state })),
        "what-changed": vornHome.historyEntry(false, "history/WhatChangedScreen.qml", () => ({
            controller: Qt.binding(() => vornHome.state.whatChanged) })),
        "incidents": vornHome.historyEntry(false, "history/IncidentReplayScreen.qml", () => ({
            controller: Qt.binding(() => vornHome.state.incidents) })),
        "detective": vornHome.historyEntry(false, "history/DetectiveScreen.qml", () => ({
            controller: Qt.binding(() => vornHome.state.detective) })),
        "slowdown": vornHome.historyEntry(true, "intelligence/SlowdownInvestigationPage.qml", () => ({
            controller: Qt.binding(() => vornHome.state.slowdown) })),
        "forecast": vornHome.historyEntry(true, "intelligence/StorageForecastPage.qml", () => ({
            controller: Qt.binding(() => vornHome.state.forecast),
            recording: Qt.binding(() => vornHome.state.history && vornHome.state.history.hasStatus
                                        ? (vornHome.state.history.recording ? 1 : 0) : -1) }),
            page => page.openCleanup.connect(() => vornHome.state.go("cleanup"))),
        "appcost": vornHome.historyEntry(true, "intelligence/AppCostPage.qml", () => ({
            controller: Qt.binding(() => vornHome.state.appCost) })),
        "optimize": ["simple/OptimizeScreen.qml", () => ({ controller: vornHome.state.optimize })],
        "guardian": ["mission/MissionPage.qml", () => ({ home: vornHome.state, pageId: "guardian" })],
        "capabilities": ["mission/MissionPage.qml", () => ({ home: vornHome.state, pageId: "capabilities" })],
        "battery-lab": ["labs/BatteryLabPage.qml", () => ({ controller: vornHome.state.batteryLab })],
        "thermal-lab": ["labs/ThermalLabPage.qml", () => ({ controller: vornHome.state.thermalLab })],
        "xray-app": ["labs/DependencyXRayPage.qml", () => ({ controller: vornHome.state.xrayLab })],
        "growth": ["labs/StorageGrowthPage.qml", () => ({ controller: vornHome.state.growthLab })],
        "experiments": ["labs/ExperimentsPage.qml", () => ({ controller: vornHome.state.experimentsLab })],
        "live": ["history/Dashboard.qml", () => ({ home: vornHome.state })]
    })
    // A history page: the frame that says when history is off (or, gated, too short), around the page itself.
    function historyEntry(gated, file, properties, loaded) {
        return ["shell/HistoryPage.qml", () => ({ home: vornHome.state, gated: gated, pageSource: vornHome.fileUrl(file),
                                                 pageProperties: properties, pageLoaded: loaded || null })]
    }
    function fileUrl(file) { return "qrc:/Vorn/" + file }
    // Keyed by the page id: a page switch builds the page anew. An id without an entry shows the care overview.
    property string shownPage
    // Where the shown page's way back leads, and for each page left by keyboard the control that led away.
    property string shownBack
    property var openers: ({})
    // Watches the input from the start, so that the first key press is seen too.
    readonly property QtObject inputWatch: InputWatch
    function showPage() {
        const id = pageTable[state.selected] ? state.selected : "overview"
        if (id === shownPage) {
            shownBack = state.backTarget
            return
        }
        const left = shownPage
        const focused = Window.window ? Window.window.activeFocusItem : null
        if (left.length > 0 && focused && focused.objectName.length > 0 && within(focused, pageLoader))
            openers[left] = focused.objectName
        const back = left.length > 0 && id === shownBack
        shownPage = id
        shownBack = state.backTarget
        const entry = pageTable[id]
        pageLoader.setSource(fileUrl(entry[0]), entry[1]())
        // A page opened by keyboard takes the focus on its first control; a way back on the control that left it.
        if (left.length > 0 && InputWatch.keyboard) {
            const opener = back ? openers[id] || "" : ""
            delete openers[id]
            focusPage(opener)
        }
    }
    function within(item, area) {
        for (let p = item; p; p = p.parent) if (p === area) return true
        return false
    }
    function focusPage(name) { pageFocus.give(pageLoader, name) }
    FocusLater { id: pageFocus }
    Connections {
        target: vornHome.state
        function onSelectedChanged() { vornHome.showPage() }
    }

    function toolSubtitle(id) {
        const tools = state.advancedTools
        for (let i = 0; i < tools.length; ++i) if (tools[i].id === id) return tools[i].subtitle
        return ""
    }

    // Escape and Alt+Left go back wherever the page has a way back: a pushed page or the hub to what is under
    // it, a page with a Back link to where the link leads. Only keys nothing in the page took: an open dialog,
    // sheet or menu holds the focus and closes first, and a control that answers Escape itself keeps it.
    function goBack() {
        if (stack.depth > 1) {
            const top = stack.currentItem
            if (top && typeof top.back === "function") top.back()
            else stack.pop()
            return true
        }
        const target = state.backTarget
        if (target.length === 0) return false
        state.go(target)
        return true
    }
    Keys.onPressed: event => {
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        const escape = event.key === Qt.Key_Escape && modifiers === Qt.NoModifier
        const altLeft = event.key === Qt.Key_Left && modifiers === Qt.AltModifier
        if ((escape || altLeft) && vornHome.goBack()) event.accepted = true
        // The page keys pressed with the focus outside the page (on nothing, the sidebar) scroll the page.
        const shown = stack.depth > 1 ? null : vornHome.scrollingPage(pageLoader.item)
        if (!event.accepted && shown && shown.scrollByKey(event)) event.accepted = true
    }
    // The scrolling page on show in `item`: itself, or one inside the wrappers of the history pages.
    function scrollingPage(item) {
        for (let level = item ? [item] : [], depth = 0; level.length > 0 && depth < 8; ++depth) {
            const next = []
            for (const i of level) {
                if (!i.visible) continue
                if (typeof i.scrollByKey === "function") return i
                for (let c = 0; c < i.children.length; ++c) next.push(i.children[c])
            }
            level = next
        }
        return null
    }

    // A dialog or sheet that closes leaves the focus with the window itself: the home takes it back, so that
    // its keys (the way back among them) still answer.
    Connections {
        target: vornHome.Window.window
        function onActiveFocusItemChanged() {
            const w = vornHome.Window.window
            if (w && w.activeFocusItem === w.contentItem) vornHome.forceActiveFocus()
        }
    }

    Shortcut { sequence: "Ctrl+1"; context: Qt.WindowShortcut; onActivated: vornHome.state.go("overview") }
    Shortcut { sequence: "Ctrl+2"; context: Qt.WindowShortcut; onActivated: vornHome.state.go("space") }
    Shortcut { sequence: "Ctrl+3"; context: Qt.WindowShortcut; onActivated: vornHome.state.go("actions") }
    Shortcut { sequence: "Ctrl+4"; context: Qt.WindowShortcut; onActivated: vornHome.state.go("settings") }
    Shortcut { sequence: "Ctrl+,"; context: Qt.WindowShortcut; onActivated: vornHome.state.go("settings") }
    Shortcut { sequence: "Ctrl+R"; context: Qt.WindowShortcut; onActivated: vornHome.state.rescan() }

    T.StackView {
        id: stack
        objectName: "home-stack"
        anchors.fill: parent
        initialItem: frame
    }

    AppShell {
        id: frame
        objectName: "app-shell"
        destinations: vornHome.state.destinations
        highlighted: vornHome.state.highlighted
        title: vornHome.state.title
        layout: vornHome.state.layoutFor(vornHome.layoutWidth)
        onChosen: id => vornHome.state.go(id)
        banner: vornHome.state.dataFolderNoticeForPage(vornHome.state.selected).length > 0 ? dataFolderBanner
              : vornHome.state.historyNote.length > 0 ? noteBanner : null
        railFooter: Component {
            Column {
                spacing: 4
                NavItem {
                    readonly property QtObject updates: vornHome.root.updates !== undefined ? vornHome.root.updates : null
                    objectName: "rail-update"
                    visible: updates !== null && updates.chipVisible
                    width: 48
                    label: updates ? updates.chipAccessibleName : ""
                    tip: updates ? updates.chipText : ""
                    tipBeside: true
                    onClicked: vornHome.state.go("settings")
                    VornIcon {
                        anchors.centerIn: parent
                        name: parent.updates && parent.updates.status === "ready" ? "download_done" : "download"
                        size: 20
                        color: Theme.tk.brandTone
                    }
                }
                NavItem {
                    objectName: "rail-feedback"
                    width: 48
                    label: BuildTexts.service ? "Send feedback" : "Write feedback"
                    tipBeside: true
                    onClicked: vornHome.state.openFeedback()
                    VornIcon { anchors.centerIn: parent; name: "chat_bubble_outline"; size: 20; color: Theme.tk.inkMuted }
                }
            }
        }
        footer: Component {
            ColumnLayout {
                spacing: 4
                UpdateChip {
                    controller: vornHome.root.updates !== undefined ? vornHome.root.updates : null
                    onTapped: vornHome.state.go("settings")
                }
                FeedbackButton {
                    Layout.fillWidth: true
                    sends: BuildTexts.service
                    onActivated: vornHome.state.openFeedback()
                }
            }
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: bar.implicitHeight + 20
                visible: vornHome.state.bodyKind !== "plain"
                Loader {
                    id: bar
                    x: 24
                    y: 12
                    width: parent.width - 48
                    sourceComponent: vornHome.state.bodyKind === "space-tabs" ? spaceTabsBar
                                   : vornHome.state.bodyKind === "care-back" ? careBackBar
                                   : vornHome.state.bodyKind === "advanced-back" ? advancedBackBar : null
                }
            }
            Loader {
                id: pageLoader
                objectName: "page-" + vornHome.state.selected
                Layout.fillWidth: true
                Layout.fillHeight: true
                Component.onCompleted: vornHome.showPage()
            }
        }
    }

    // The banners and bars are loaded from their files when first shown: most starts show none of them.
    Component {
        id: dataFolderBanner
        PageFile {
            path: "shell/DataFolderNotice.qml"
            properties: ({ text: Qt.binding(() => vornHome.state.dataFolderNoticeForPage(vornHome.state.selected)) })
        }
    }
    Component {
        id: noteBanner
        PageFile {
            path: "shell/HistoryNoteBanner.qml"
            properties: ({ note: Qt.binding(() => vornHome.state.historyNote) })
            onLoaded: item.dismissed.connect(() => vornHome.state.dismissHistoryNote())
        }
    }
    Component {
        id: spaceTabsBar
        PageFile {
            path: "shell/SpaceTabs.qml"
            properties: ({ tabs: Qt.binding(() => vornHome.state.spaceTabs),
                           selected: Qt.binding(() => vornHome.state.selected) })
            onLoaded: item.chosen.connect(id => vornHome.state.go(id))
        }
    }
    // A back bar as wide as its label: the bar's row is the Loader's width.
    component BackBarFile: Item {
        id: backBar
        required property string name
        required property string label
        required property string target
        implicitHeight: 32
        PageFile {
            path: "shell/BackBar.qml"
            properties: ({ objectName: backBar.name, label: backBar.label })
            onLoaded: item.clicked.connect(() => vornHome.state.go(backBar.target))
        }
    }
    Component {
        id: careBackBar
        BackBarFile { name: "back-to-care"; label: "Back to Care"; target: "overview" }
    }
    Component {
        id: advancedBackBar
        // A tool opened from another tool's page goes back to that page.
        BackBarFile {
            name: "back-to-advanced"
            label: "Back to " + vornHome.state.titleFor(vornHome.state.backTarget)
            target: vornHome.state.backTarget
        }
    }

    // Pushed over the home: the tools hub, the pages it opens and care routines, each with a back button.
    // The hub's tools by id: the body of each pushed page; a tool without one says it is not in this build.
    readonly property var proTools: ({ "routines": routinesBody, "rules": rulesBody, "report": reportBody,
                                       "simulator": simulatorBody, "timeline": timelineBody, "detective": detectiveBody,
                                       "firewall": firewallBody })
    property string routinesPreviewId
    // A page body, banner or bar loaded from its file (below the app's QML folder) when it is made.
    component PageFile: FileLoader {
        required property string path
        file: vornHome.fileUrl(path)
    }
    Component { id: rulesBody; PageFile { path: "pro/ExpertRulesPage.qml"; properties: ({ store: vornHome.state.rules }) } }
    Component {
        id: reportBody
        PageFile {
            path: "pro/CleanupReportPage.qml"
            onLoaded: item.openCleanupHistory.connect(() => { stack.pop(null); vornHome.state.openCleanupHistory() })
        }
    }
    Component {
        id: firewallBody
        PageFile {
            path: "pro/RegretFirewallPage.qml"
            onLoaded: item.openCleanup.connect(() => {
                stack.pop(null)
                vornHome.state.go("cleanup")
                if (InputWatch.keyboard) vornHome.focusPage("")
            })
        }
    }
    Component { id: simulatorBody; PageFile { path: "pro/CleanupSimulatorScreen.qml" } }
    Component { id: timelineBody; PageFile { path: "pro/StorageTimelineScreen.qml" } }
    // A new Slowdown Detective at each opening, owned by its page.
    Component {
        id: detectiveBody
        PageFile {
            id: detective
            path: "pro/SlowdownDetectivePage.qml"
            properties: ({ controller: vornHome.state.newSlowdownDetective(detective) })
        }
    }
    Component {
        id: routinesBody
        PageFile {
            path: "pro/CareRoutinesPage.qml"
            properties: ({ controller: vornHome.state.routines, previewId: Qt.binding(() => vornHome.routinesPreviewId) })
        }
    }
    function pushPage(properties) {
        const page = stack.push(fileUrl("shell/PushedPage.qml"), properties)
        page.back.connect(() => stack.pop())
        return page
    }
    function pushHub() {
        const hub = stack.push(fileUrl("shell/ProHub.qml"))
        hub.back.connect(() => stack.pop())
        hub.open.connect((id, title) => {
            if (id === "routines") vornHome.state.openRoutines()
            else vornHome.pushPage({ title: title, body: vornHome.proTools[id] || null,
                                     sentence: title + " is not in this version of Vorn for Windows.",
                                     dataFolderNotice: vornHome.state.dataFolderNoticeForTool(id) })
        })
        return hub
    }
    Connections {
        target: vornHome.state
        function onProRequested() { vornHome.pushHub() }
        function onToolRequested(tool) {
            stack.pop(null)
            if (tool.length === 0) return
            const hub = vornHome.pushHub()
            if (tool !== "hub") hub.open(tool, hub.titleOf(tool))
        }
        function onRoutinesRequested(previewId) {
            vornHome.routinesPreviewId = previewId
            vornHome.pushPage({ title: "Care routines", body: routinesBody,
                                dataFolderNotice: vornHome.state.dataFolderNoticeForTool("routines") })
        }
        function onFeedbackRequested() {
            // Each opening is a new sheet, over the draft left unsent or a new state.
            feedback.setSource("qrc:/Vorn/feedback/FeedbackSheet.qml", { controller: vornHome.state.feedbackSheet() })
            feedback.item.open()
        }
        function onMessageShown(text, durationMs) { message.show(text, durationMs) }
    }

    // Made at each opening, so the sheet never stands without its state.
    Loader { id: feedback }
    MessageArea { id: message }
}
