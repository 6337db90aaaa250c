// App cost ("appcost"): applications ranked by the processor time and memory they used while Vorn recorded,
// from the recorded top-process lists only. Both row actions open the Speed page.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    property var expanded: ({})

    objectName: "appcost"
    title: "App cost"
    subtitle: "Which apps used the most CPU and memory while Vorn was recording."
    actions: [
        RangeBar {
            objectName: "appcost-range"
            Accessible.name: "Time range"
            values: [0, 1, 2]
            selected: page.controller ? page.controller.range : 1
            labelOf: v => ["24 h", "7 d", "30 d"][v]
            onChanged: v => page.controller.chooseRange(v)
        }
    ]
    Component.onCompleted: if (controller && !controller.loaded && !controller.loading) controller.start()

    function toggle(name) {
        const next = Object.assign({}, expanded)
        if (next[name]) delete next[name]
        else next[name] = true
        expanded = next
    }

    component Bar: RowLayout {
        property string label
        property real avg
        property real peak
        property string figures
        spacing: 10
        VornText { Layout.preferredWidth: 56; textStyle: "bodySmall"; text: parent.label }
        Item {
            id: track
            Layout.fillWidth: true
            implicitHeight: 8
            Rectangle { anchors.fill: parent; radius: 4; color: Theme.tk.surfaceRaised; border.width: 1; border.color: Theme.tk.hairline }
            Rectangle { width: track.width * parent.parent.avg; height: parent.height; radius: 4; color: Theme.tk.brandTone }
            Rectangle {
                x: Math.min(Math.max(0, track.width * parent.parent.peak - 2), track.width - 2)
                width: 2
                height: parent.height
                color: Theme.tk.ink
            }
        }
        VornText { Layout.preferredWidth: 200; horizontalAlignment: Text.AlignRight; textStyle: "bodySmall"; elide: Text.ElideRight; text: parent.figures }
    }

    BentoCard {
        objectName: "appcost-caveat"
        Layout.fillWidth: true
        VornText {
            wrapMode: Text.Wrap
            text: "Computed only from recorded top-process samples. Apps outside the top list at each sample are unobserved, so absence here does not mean an app used nothing."
        }
    }
    IntelligenceError {
        Layout.fillWidth: true
        visible: page.controller && page.controller.hasError
        message: page.controller ? page.controller.error : ""
        onRetry: page.controller.start()
    }
    LoadingLine { visible: page.controller && page.controller.loading && !page.controller.loaded; text: "Reading recorded top-process samples…" }
    EmptyState {
        objectName: "appcost-empty"
        Layout.fillWidth: true
        visible: page.controller && page.controller.loaded && !page.controller.hasError && page.controller.empty
        icon: "apps"
        title: "No app samples in this range"
        message: "No top-process samples were recorded in this range, so Vorn cannot rank apps. Recording must be on, and the computer awake, for samples to exist."
    }
    ColumnLayout {
        Layout.fillWidth: true
        visible: page.controller && page.controller.loaded && !page.controller.hasError && !page.controller.empty
        spacing: 12
        RowLayout {
            spacing: 10
            VornText { textStyle: "bodySmall"; text: "Rank by"; Accessible.ignored: true }  // the selector's name
            RangeBar {
                objectName: "appcost-sort"
                Accessible.name: "Rank by"
                values: [0, 1]
                selected: page.controller ? page.controller.sort : 0
                labelOf: v => ["CPU", "Memory"][v]
                onChanged: v => page.controller.chooseSort(v)
            }
        }
        ColumnLayout {
            objectName: "appcost-list"
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: page.controller && !page.controller.empty ? page.controller.rows : []
                delegate: BentoCard {
                    id: app
                    required property var modelData
                    readonly property bool open: page.expanded[modelData.name] === true
                    Layout.fillWidth: true
                    semanticLabel: modelData.label
                    ColumnLayout {
                        spacing: 6
                        Item {
                            objectName: "app-" + app.modelData.name
                            Layout.fillWidth: true
                            implicitHeight: head.implicitHeight
                            RowLayout {
                                id: head
                                width: parent.width
                                spacing: 10
                                VornText { textStyle: "titleMedium"; text: String(app.modelData.rank); Accessible.name: "Rank " + text }
                                // The card's name and its toggle's say it.
                                VornText { Layout.fillWidth: true; textStyle: "titleMedium"; elide: Text.ElideRight; text: app.modelData.name; Accessible.ignored: true }
                                VornIcon { name: app.open ? "expand_less" : "expand_more"; size: 22 }
                            }
                            ClickArea {
                                objectName: "app-" + app.modelData.name + "-toggle"
                                radius: 8
                                Accessible.role: Accessible.Button
                                Accessible.name: app.modelData.name
                                // Qt 6.4 has no expanded state to report: the state is the description.
                                Accessible.description: app.open ? "Expanded" : "Collapsed"
                                onActivated: page.toggle(app.modelData.name)
                            }
                        }
                        Bar { Layout.fillWidth: true; label: "CPU"; avg: app.modelData.cpuAvg; peak: app.modelData.cpuPeak; figures: app.modelData.cpuText }
                        Bar { Layout.fillWidth: true; label: "Memory"; avg: app.modelData.memAvg; peak: app.modelData.memPeak; figures: app.modelData.memText }
                        ColumnLayout {
                            objectName: "app-detail-" + app.modelData.name
                            Layout.fillWidth: true
                            visible: app.open
                            spacing: 8
                            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.tk.hairline }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 6
                                Repeater {
                                    model: app.modelData.chips
                                    delegate: FactChip { required property string modelData; text: modelData }
                                }
                            }
                            VornText { visible: app.modelData.share.length > 0; Layout.fillWidth: true; wrapMode: Text.Wrap; text: app.modelData.share }
                            VornText {
                                Layout.fillWidth: true
                                textStyle: "bodySmall"
                                wrapMode: Text.Wrap
                                text: "Averages cover only the samples where this app was among the top processes; it may have used less (or more) at other times."
                            }
                            // Quitting or tuning an app is not an action this version can take: said, not offered.
                            VornText {
                                objectName: "app-no-action-" + app.modelData.name
                                Layout.fillWidth: true
                                textStyle: "bodySmall"
                                color: Theme.tk.inkMuted
                                wrapMode: Text.Wrap
                                text: "Vorn never quits or changes apps in this version for Windows. To end an app, use Task Manager."
                            }
                        }
                    }
                }
            }
        }
    }
}
