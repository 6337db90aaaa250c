// Incidents ("incidents"): the incidents of the last 30 days and the replay of the selected one.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    readonly property var replay: controller ? controller.replay : ({})
    readonly property bool hasReplay: replay && replay.timeline !== undefined

    objectName: "incidents"
    title: "Incidents"
    subtitle: "Periods in the last 30 days when CPU or memory stayed at or above 90% for several minutes. Select one to replay what was recorded around it."

    ChartSync { id: cursor }
    Component.onCompleted: if (controller && !controller.loaded) controller.reload()

    VornText {
        objectName: "history-error"
        Layout.fillWidth: true
        visible: page.controller && page.controller.error.length > 0
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.controller ? page.controller.error : ""
    }
    LoadingLine {
        visible: page.controller && page.controller.loading && !page.controller.loaded
        text: "Looking for incidents in recorded history…"
    }
    EmptyState {
        objectName: "no-incidents"
        Layout.fillWidth: true
        visible: page.controller && page.controller.loaded && page.controller.rows.length === 0
        icon: "check_circle_outline"
        title: "No incidents recorded"
        message: "No sustained high CPU or memory period was recorded in the last 30 days. This only reflects the time Vorn was recording; it cannot see periods when recording was off or the computer was asleep."
    }

    GridLayout {
        id: panes
        Layout.fillWidth: true
        visible: page.controller && page.controller.loaded && page.controller.rows.length > 0
        readonly property bool wide: width >= 720
        columns: wide ? 2 : 1
        columnSpacing: 16
        rowSpacing: 16

        ColumnLayout {
            Layout.preferredWidth: panes.wide ? 280 : -1
            Layout.maximumWidth: panes.wide ? 280 : Number.POSITIVE_INFINITY
            Layout.fillWidth: !panes.wide
            Layout.alignment: Qt.AlignTop
            spacing: 8
            Repeater {
                // Rows changed in place: choosing one keeps every row, and the focus on the one chosen.
                model: page.controller ? page.controller.rowList : null
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string key
                    required property string metricName
                    required property string when
                    required property string line
                    required property string label
                    required property bool selected
                    objectName: key
                    Layout.fillWidth: true
                    implicitHeight: rowText.implicitHeight + 20
                    radius: 12
                    color: selected ? Theme.alpha(Theme.tk.brandTone, 0.14) : (rowMouse.containsMouse ? Theme.tk.hover : Theme.tk.surface)
                    border.width: selected ? 2 : 1
                    border.color: selected ? Theme.tk.brandTone : Theme.tk.hairline
                    Behavior on color { ColorAnimation { duration: Theme.motion(140) } }
                    ColumnLayout {
                        id: rowText
                        x: 12
                        y: 10
                        width: parent.width - 24
                        spacing: 4
                        RowLayout {
                            spacing: 8
                            // The row's button says them.
                            VornBadge { text: row.metricName; tone: "neutral"; Accessible.ignored: true }
                            VornText { textStyle: "labelLarge"; text: row.when; Accessible.ignored: true }
                        }
                        VornText { textStyle: "bodySmall"; text: row.line; Accessible.ignored: true }
                    }
                    ClickArea {
                        id: rowMouse
                        objectName: row.key + "-select"
                        // The row's one text for assistive technology, on the item that takes the focus.
                        Accessible.role: Accessible.Button
                        Accessible.name: row.label
                        Accessible.selected: row.selected
                        onActivated: page.controller.selectRow(row.index)
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 12
            EmptyState {
                objectName: "select-incident"
                Layout.fillWidth: true
                visible: page.controller && !page.controller.hasSelection
                icon: "touch_app"
                title: "Select an incident"
                message: "Choose one on the left to replay the recorded CPU and memory around it."
            }
            ErrorLine {
                Layout.fillWidth: true
                visible: page.controller && page.controller.hasSelection && page.controller.replayError.length > 0
                text: page.controller ? page.controller.replayError : ""
                retryable: true
                onRetry: {
                    const rows = page.controller.rows
                    for (let i = 0; i < rows.length; ++i) if (rows[i].selected) { page.controller.selectRow(i); return }
                }
            }
            LoadingLine {
                visible: page.controller && page.controller.hasSelection && page.controller.replayError.length === 0 && !page.hasReplay
                text: "Replaying recorded samples…"
            }
            BentoCard {
                Layout.fillWidth: true
                visible: page.hasReplay
                InteractiveChart {
                    title: "CPU use"
                    chartData: page.hasReplay ? page.replay.cpu : null
                    from: page.hasReplay ? page.replay.fromMs : undefined
                    to: page.hasReplay ? page.replay.toMs : undefined
                    markers: page.hasReplay ? page.replay.markers : []
                    sync: cursor
                }
            }
            BentoCard {
                Layout.fillWidth: true
                visible: page.hasReplay
                InteractiveChart {
                    title: "Memory use"
                    chartData: page.hasReplay ? page.replay.memory : null
                    from: page.hasReplay ? page.replay.fromMs : undefined
                    to: page.hasReplay ? page.replay.toMs : undefined
                    markers: page.hasReplay ? page.replay.markers : []
                    sync: cursor
                }
            }
            BentoCard {
                Layout.fillWidth: true
                visible: page.hasReplay
                title: "Evidence timeline"
                subtitle: "Only what was recorded."
                ColumnLayout {
                    objectName: "timeline"
                    spacing: 0
                    Repeater {
                        model: page.hasReplay ? page.replay.timeline : []
                        delegate: RowLayout {
                            id: entry2
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 10
                            VornText {
                                Layout.preferredWidth: 52
                                Layout.alignment: Qt.AlignTop
                                textStyle: "bodySmall"
                                text: entry2.modelData.time
                            }
                            Item {
                                Layout.preferredWidth: 12
                                Layout.fillHeight: true
                                Rectangle {
                                    x: 1; y: 3
                                    width: 10; height: 10; radius: 5
                                    color: "transparent"
                                    border.width: 2
                                    border.color: Theme.tk.brandTone
                                }
                                Rectangle {
                                    visible: !entry2.modelData.last
                                    x: 5; y: 15
                                    width: 2
                                    height: parent.height - 15
                                    color: Theme.tk.hairline
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.bottomMargin: 12
                                spacing: 2
                                VornText { textStyle: "labelLarge"; text: entry2.modelData.title }
                                VornText { Layout.fillWidth: true; textStyle: "bodyMedium"; wrapMode: Text.Wrap; text: entry2.modelData.text }
                            }
                        }
                    }
                }
            }
            BentoCard {
                Layout.fillWidth: true
                visible: page.hasReplay && page.replay.apps.length > 0
                title: "All applications recorded around this period"
                ColumnLayout {
                    spacing: 6
                    Repeater {
                        model: page.hasReplay ? page.replay.apps : []
                        delegate: RowLayout {
                            id: entry
                            required property var modelData
                            Layout.fillWidth: true
                            VornText { Layout.fillWidth: true; text: entry.modelData.name; elide: Text.ElideRight }
                            VornText { textStyle: "bodySmall"; text: entry.modelData.figures }
                        }
                    }
                }
            }
        }
    }
    VornText {
        Layout.fillWidth: true
        textStyle: "bodySmall"
        wrapMode: Text.Wrap
        text: "Applications are shown as recorded top consumers at the time; being busy during an incident is an association, not proof of cause."
    }
}
