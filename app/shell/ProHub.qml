// The tools hub, pushed over the home: the seven safety-first tools, each opening its own screen through
// `open(id, title)`, then the ideas that are not built. A tool that this version for Windows does not have
// is marked so in the list, and its page says so under the same name.
import QtQuick
import QtQuick.Layouts
import Vorn

VornBackdrop {
    id: hub
    objectName: "pro-hub"
    signal back()
    signal open(string id, string title)
    readonly property string notInVersion: "Not in this version for Windows"
    readonly property var tools: [
        { id: "timeline", title: "Storage Time Machine", icon: "history", note: notInVersion,
          subtitle: "See which folders grew and when, from tiny local snapshots." },
        { id: "simulator", title: "Cleanup Simulator", icon: "science", note: notInVersion,
          subtitle: "Know how much space you would get back, how risky it is and whether you can undo it, before anything moves." },
        { id: "firewall", title: "Regret Firewall", icon: "shield", note: notInVersion,
          subtitle: "Five plain checks on every item in Clean up: is it your only copy, used lately, protected, a shortcut, and can it be undone." },
        { id: "rules", title: "Cleanup rules", icon: "tune", note: "",
          subtitle: "Exclude folders and set a smallest size and a youngest age for what Vorn offers. Only ever hides things." },
        { id: "report", title: "Cleanup report", icon: "description", note: notInVersion,
          subtitle: "A saved, readable summary of what Vorn moved, plus storage and performance trends with a before and after." },
        { id: "detective", title: "Slowdown Detective", icon: "manage_search", note: "",
          subtitle: "Why this PC is or was slow, from what Vorn recorded: the evidence, how sure it is and why, and a timeline." },
        { id: "routines", title: "Care routines", icon: "fact_check", note: "Cannot run in this version for Windows",
          subtitle: "Save a named set of Care checks. This version of Vorn for Windows saves them but cannot preview or run them yet." }
    ]
    // Storage forecast is built (Advanced tools), so it is not listed here.
    readonly property var ideas: [
        { id: "graph", title: "Relationship Graph" },
        { id: "autopsy", title: "Storage Autopsy" },
        { id: "decay", title: "Digital Decay" },
        { id: "capsules", title: "Memory Capsules" },
        { id: "project", title: "Project-Aware Cleaning" },
        { id: "multi", title: "Multi-device intelligence" }
    ]

    function titleOf(id) {
        for (let i = 0; i < tools.length; ++i) if (tools[i].id === id) return tools[i].title
        return ""
    }
    function activate(tool) { open(tool.id, tool.title) }

    Component.onCompleted: firstFocus.forceActiveFocus(Qt.TabFocusReason)
    Keys.onEscapePressed: back()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 8
            spacing: 8
            NavItem {
                id: firstFocus
                objectName: "pro-hub-back"
                implicitWidth: 40
                implicitHeight: 40
                label: "Back"
                onClicked: hub.back()
                VornIcon { anchors.centerIn: parent; name: "arrow_back"; size: 22; color: Theme.tk.ink }
            }
            VornText { Layout.fillWidth: true; textStyle: "titleLarge"; text: "Pro tools" }
        }
        ShellPage {
            objectName: "pro-hub-page"
            Layout.fillWidth: true
            Layout.fillHeight: true
            maxWidth: readingWidth
            topMargin: 8
            title: "Pro tools"
            subtitle: "Safety-first tools that show you what will happen before anything does. The ones marked are not in this version of Vorn for Windows yet."

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: hub.tools
                    BentoCard {
                        id: card
                        required property var modelData
                        Layout.fillWidth: true
                        inset: 0
                        SimpleRow {
                            objectName: "tool-" + card.modelData.id
                            title: card.modelData.title
                            subtitle: card.modelData.subtitle
                            iconName: card.modelData.icon
                            note: card.modelData.note
                            chevron: true
                            tapAction: () => hub.activate(card.modelData)
                        }
                    }
                }
            }
            BentoCard {
                objectName: "roadmap"
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 8
                    VornText { textStyle: "labelSmall"; text: "NOT BUILT YET" }
                    VornText {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textStyle: "bodyMedium"
                        text: "These are ideas, not features. Nothing here exists in the app today, and there is no promised date."
                    }
                    Repeater {
                        model: hub.ideas
                        Item {
                            id: idea
                            required property var modelData
                            objectName: "roadmap-" + modelData.id
                            Layout.fillWidth: true
                            implicitHeight: ideaText.implicitHeight + 24
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.title + ", in development"
                            // A dashed outline: planned, not a control.
                            Canvas {
                                id: outline
                                anchors.fill: parent
                                readonly property color stroke: Theme.tk.hairline
                                onStrokeChanged: requestPaint()
                                onWidthChanged: requestPaint()
                                onHeightChanged: requestPaint()
                                onPaint: {
                                    const ctx = getContext("2d")
                                    ctx.reset()
                                    ctx.strokeStyle = stroke
                                    ctx.lineWidth = 1
                                    ctx.setLineDash([4, 4])
                                    ctx.beginPath()
                                    ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 12, 12)
                                    ctx.stroke()
                                }
                            }
                            ColumnLayout {
                                id: ideaText
                                x: 14
                                y: 12
                                width: parent.width - 28
                                spacing: 2
                                VornText { Layout.fillWidth: true; textStyle: "titleMedium"; text: idea.modelData.title; Accessible.ignored: true }
                                VornText { Layout.fillWidth: true; textStyle: "bodySmall"; text: "Planned. Not built yet, no date." }
                            }
                        }
                    }
                }
            }
        }
    }
}
