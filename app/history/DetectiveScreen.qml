// Detective ("detective"): a question and a window, then the engine's ranked hypotheses with the
// measurements for and against each, and what the recorded data cannot tell.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject controller
    readonly property var report: controller ? controller.report : ({})
    readonly property bool hasReport: controller && controller.hasReport

    objectName: "detective"
    title: "Detective"
    subtitle: "Ask a question and Vorn checks fixed rules against what it recorded. Confidence only counts how many independent measurements agree; it never means a cause is proven."

    BentoCard {
        Layout.fillWidth: true
        ColumnLayout {
            spacing: 10
            BlockLabel { text: "QUESTION" }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: [{ wire: "why_slow", label: "Why does my computer feel slow?" }, { wire: "storage_filled", label: "Why did my free space shrink?" }]
                    delegate: VornButton {
                        required property var modelData
                        required property int index
                        objectName: "q-" + modelData.wire
                        readonly property bool chosen: !!page.controller && page.controller.question === index
                        kind: chosen ? "filled" : "outlined"
                        text: modelData.label
                        // Checked while chosen (read as a check box); a click only asks the controller.
                        checkable: true
                        checked: chosen
                        onCheckedChanged: if (checked !== chosen) Qt.callLater(resync)
                        function resync() { checked = Qt.binding(() => chosen) }
                        onClicked: page.controller.chooseQuestion(index)
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 10
                // The selector's name says it.
                VornText { height: 36; verticalAlignment: Text.AlignVCenter; text: "Look at the last"; Accessible.ignored: true }
                RangeBar {
                    objectName: "window"
                    Accessible.name: "Look at the last"
                    values: [0, 1, 2, 3]
                    selected: page.controller ? page.controller.window : 1
                    labelOf: v => ["1 h", "24 h", "7 d", "30 d"][v]
                    onChanged: v => page.controller.chooseWindow(v)
                }
                VornButton {
                    objectName: "investigate"
                    kind: "filled"
                    enabled: page.controller && !page.controller.busy
                    text: page.controller && page.controller.busy ? "Checking…" : "Investigate"
                    onClicked: page.controller.start()
                }
            }
        }
    }
    ErrorLine {
        Layout.fillWidth: true
        visible: page.controller && page.controller.error.length > 0
        text: page.controller ? page.controller.error : ""
        retryable: true
        onRetry: page.controller.start()
    }
    LoadingLine {
        visible: page.controller && page.controller.busy && !page.hasReport
        text: "Checking the rules against recorded measurements…"
    }
    EmptyState {
        objectName: "detective-idle"
        Layout.fillWidth: true
        visible: page.controller && !page.hasReport && !page.controller.busy
        icon: "manage_search"
        title: "No investigation yet"
        message: "Choose a question and press Investigate. Vorn uses only recorded measurements and tells you what it could not check."
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.hasReport
        spacing: 12
        Flow {
            Layout.fillWidth: true
            spacing: 12
            VornText { textStyle: "titleLarge"; text: page.report.question || "" }
            VornText { height: 28; verticalAlignment: Text.AlignBottom; textStyle: "bodySmall"; text: page.report.samplesText || "" }
        }
        BentoCard {
            objectName: "detective-insufficient"
            Layout.fillWidth: true
            visible: page.report.hasInsufficient === true
            title: "Not enough data to reason"
            VornText { wrapMode: Text.Wrap; text: page.report.insufficient || "" }
        }
        BentoCard {
            objectName: "detective-none"
            Layout.fillWidth: true
            visible: page.report.hasInsufficient !== true && (page.report.hypotheses || []).length === 0
            title: "No hypothesis is supported"
            VornText {
                wrapMode: Text.Wrap
                text: "None of the rules found supporting evidence in this window. That means the recorded measurements show nothing unusual, not that nothing is wrong."
            }
        }
        Repeater {
            model: page.report.hasInsufficient === true ? [] : (page.report.hypotheses || [])
            delegate: BentoCard {
                id: hyp
                required property var modelData
                property bool expanded: modelData.rank === 1
                objectName: "hyp-" + modelData.id
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 6
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        VornText { textStyle: "titleLarge"; text: "#" + hyp.modelData.rank }
                        VornText { Layout.fillWidth: true; textStyle: "titleMedium"; wrapMode: Text.Wrap; text: hyp.modelData.title }
                        VornBadge { text: hyp.modelData.badge; tone: hyp.modelData.tone }
                        VornButton {
                            kind: "text"
                            text: hyp.expanded ? "Hide details" : "Show details"
                            onClicked: hyp.expanded = !hyp.expanded
                        }
                    }
                    VornText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: hyp.modelData.summary }
                    VornText { textStyle: "bodySmall"; text: hyp.modelData.agreement }
                    ColumnLayout {
                        Layout.fillWidth: true
                        visible: hyp.expanded
                        spacing: 0
                        BlockLabel { text: "MEASUREMENTS FOR THIS"; topSpacing: 8 }
                        Repeater {
                            model: hyp.modelData.supporting
                            delegate: EvidenceRow { required property var modelData; Layout.fillWidth: true; label: modelData.label; value: modelData.value }
                        }
                        BlockLabel { visible: hyp.modelData.contradicting.length > 0; text: "MEASUREMENTS AGAINST THIS"; topSpacing: 8 }
                        Repeater {
                            model: hyp.modelData.contradicting
                            delegate: EvidenceRow { required property var modelData; Layout.fillWidth: true; label: modelData.label; value: modelData.value }
                        }
                        BlockLabel { text: "RULE AND THRESHOLDS"; topSpacing: 8 }
                        VornText { Layout.fillWidth: true; wrapMode: Text.Wrap; text: hyp.modelData.rule }
                        BlockLabel { text: "LIMITATION"; topSpacing: 8 }
                        VornText {
                            objectName: "limit-" + hyp.modelData.id
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: Theme.tk.inkMuted
                            text: hyp.modelData.limitation
                        }
                    }
                }
            }
        }
        BentoCard {
            objectName: "cannot-know"
            Layout.fillWidth: true
            title: "What Vorn cannot know from the recorded data"
            ColumnLayout {
                spacing: 4
                Repeater {
                    model: page.report.cannotKnow || []
                    delegate: VornText { required property string modelData; Layout.fillWidth: true; wrapMode: Text.Wrap; text: "• " + modelData; Accessible.name: modelData }
                }
                VornText {
                    visible: (page.report.cannotKnowError || "").length > 0
                    color: Theme.tk.dangerTone
                    wrapMode: Text.Wrap
                    text: page.report.cannotKnowError || ""
                }
            }
        }
    }
}
