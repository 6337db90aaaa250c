// Slowdown Detective, pushed from the tools hub: pick a window, find out why this PC is or was slow from
// what Vorn recorded, try one safe fix with approval, measurement and undo, and look back at saved runs.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

ShellPage {
    id: page
    required property QtObject controller
    readonly property var report: controller.report
    readonly property var preview: controller.preview
    readonly property var result: controller.result
    property bool ruleOpen: false

    objectName: "slowdown-detective"
    maxWidth: readingWidth
    title: "Slowdown Detective"

    VornText {
        objectName: "det-intro"
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        // It reads only the recorded history and suggests no fix, so there is nothing here to approve.
        text: "Explains why your computer is or was slow, using only what Vorn recorded on this computer. Nothing is sent anywhere and nothing is changed."
    }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.controller.windowLabels
            ChoiceChip {
                required property string modelData
                required property int index
                objectName: "det-window-" + modelData.replace(/ /g, "")
                text: modelData
                selected: page.controller.window === index
                enabled: !page.controller.reading
                onClicked: page.controller.chooseWindow(index)
            }
        }
    }
    VornButton {
        objectName: "det-run"
        kind: "filled"
        text: page.controller.runLabel
        enabled: !page.controller.reading
        onClicked: page.controller.start()
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.controller.hasReport
        spacing: 12
        SectionTitle { title: "What Vorn found" }
        BentoCard {
            Layout.fillWidth: true
            headingShown: false
            semanticLabel: page.report.announcement || ""
            ColumnLayout {
                spacing: 4
                VornText { objectName: "det-lead"; Layout.fillWidth: true; textStyle: "titleLarge"; wrapMode: Text.Wrap; text: page.report.lead || "" }
                VornText { objectName: "det-confidence"; Layout.fillWidth: true; textStyle: "titleMedium"; text: page.report.confidence || "" }
                VornText { objectName: "det-summary"; Layout.fillWidth: true; textStyle: "bodyMedium"; wrapMode: Text.Wrap; text: page.report.summary || "" }
                VornText {
                    objectName: "det-signals"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: page.report.signals || ""
                }
                VornText {
                    objectName: "det-unavailable"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: page.report.unavailable || ""
                }
            }
        }
        T.AbstractButton {
            id: rule
            objectName: "det-rule"
            Layout.fillWidth: true
            implicitHeight: 40
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "How confidence is decided"
            Accessible.checkable: true
            Accessible.checked: page.ruleOpen
            Accessible.description: page.ruleOpen ? "Expanded" : "Collapsed"
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: page.ruleOpen = !page.ruleOpen
            background: Rectangle {
                radius: 12
                color: rule.hovered ? Theme.tk.hover : "transparent"
                border.width: rule.visualFocus ? Theme.focusRingWidth : 0
                border.color: Theme.focusRing
            }
            contentItem: RowLayout {
                spacing: 8
                VornIcon { Layout.leftMargin: 8; name: page.ruleOpen ? "expand_less" : "expand_more"; size: 20 }
                VornText { Layout.fillWidth: true; textStyle: "labelLarge"; text: "How confidence is decided"; Accessible.ignored: true }
            }
        }
        VornText {
            objectName: "det-rule-text"
            Layout.fillWidth: true
            visible: page.ruleOpen
            textStyle: "bodySmall"
            wrapMode: Text.Wrap
            text: "How sure Vorn is depends only on how many independent signals point at the same cause. High: three or more. Medium: two. Low: one. No clear cause: none. Signals are independent only when they come from different sources: the recorded history of the metric, the recorded process snapshots, the current memory reading, the current storage reading, the login items list, and Guardian's own checks. Several changes or incidents from the same recorded series count as one signal. If two causes are equally supported, the confidence is capped at Low and both are shown."
        }

        SectionTitle { title: "Evidence" }
        ColumnLayout {
            objectName: "det-evidence"
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: page.report.evidence || []
                VornText {
                    required property string modelData
                    Layout.fillWidth: true
                    textStyle: "bodyMedium"
                    wrapMode: Text.Wrap
                    text: modelData
                }
            }
        }
        VornText {
            objectName: "det-no-evidence"
            Layout.fillWidth: true
            visible: (page.report.evidence || []).length === 0
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: "Nothing recorded or readable pointed at a cause."
        }

        SectionTitle { title: "Timeline" }
        ColumnLayout {
            objectName: "det-timeline"
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: page.report.timeline || []
                VornText {
                    required property string modelData
                    Layout.fillWidth: true
                    textStyle: "bodyMedium"
                    wrapMode: Text.Wrap
                    text: modelData
                }
            }
        }
        VornText {
            objectName: "det-no-timeline"
            Layout.fillWidth: true
            visible: (page.report.timeline || []).length === 0
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: "No incidents, changes or Guardian events were recorded in this window."
        }

        SectionTitle { title: "A safe thing to try" }
        BentoCard {
            objectName: "det-result"
            Layout.fillWidth: true
            visible: page.result.title !== undefined
            title: page.result.title || ""
            ColumnLayout {
                spacing: 6
                VornText { objectName: "det-verdict"; Layout.fillWidth: true; textStyle: "titleMedium"; text: page.result.verdict || "" }
                Repeater {
                    model: page.result.rows || []
                    VornText {
                        required property var modelData
                        objectName: "det-row-" + modelData.name
                        Layout.fillWidth: true
                        textStyle: "bodyMedium"
                        wrapMode: Text.Wrap
                        text: modelData.text
                    }
                }
                VornText { objectName: "det-statement"; Layout.fillWidth: true; textStyle: "bodySmall"; wrapMode: Text.Wrap; text: page.result.statement || "" }
                VornButton {
                    objectName: "det-undo"
                    visible: page.result.canUndo === true
                    enabled: !page.controller.working
                    text: "Undo"
                    onClicked: page.controller.undoAction()
                }
            }
        }
        BentoCard {
            objectName: "det-preview"
            Layout.fillWidth: true
            visible: page.result.title === undefined && page.preview.title !== undefined
            title: page.preview.title || ""
            ColumnLayout {
                spacing: 6
                VornText { Layout.fillWidth: true; textStyle: "bodyMedium"; wrapMode: Text.Wrap; text: page.preview.effect || "" }
                VornText { Layout.fillWidth: true; textStyle: "bodySmall"; wrapMode: Text.Wrap; text: page.preview.undoText || "" }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    VornButton {
                        objectName: "det-approve"
                        kind: "filled"
                        text: page.controller.working ? "Working…" : "Approve and measure"
                        enabled: !page.controller.working && page.preview.expired !== true
                        onClicked: page.controller.approve()
                    }
                    VornButton {
                        objectName: "det-cancel"
                        text: "Cancel, change nothing"
                        enabled: !page.controller.working
                        onClicked: page.controller.cancelPreview()
                    }
                }
            }
        }
        Repeater {
            model: page.result.title === undefined && page.preview.title === undefined ? page.controller.suggestions : []
            BentoCard {
                id: suggestion
                required property var modelData
                required property int index
                objectName: "det-suggest-" + modelData.id
                Layout.fillWidth: true
                title: modelData.title
                ColumnLayout {
                    spacing: 6
                    VornText { Layout.fillWidth: true; textStyle: "bodyMedium"; wrapMode: Text.Wrap; text: suggestion.modelData.text }
                    VornButton {
                        objectName: "det-review-" + suggestion.modelData.id
                        text: "Review"
                        enabled: !page.controller.working
                        onClicked: page.controller.review(suggestion.index)
                    }
                }
            }
        }
        VornText {
            objectName: "det-no-actions"
            Layout.fillWidth: true
            visible: page.result.title === undefined && page.preview.title === undefined && page.controller.suggestions.length === 0
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: "Vorn has no safe action to suggest for this right now."
        }
    }

    VornText {
        objectName: "det-error"
        Layout.fillWidth: true
        visible: text.length > 0
        textStyle: "bodyMedium"
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.controller.error
    }
    VornText {
        objectName: "det-notice"
        Layout.fillWidth: true
        visible: text.length > 0
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: page.controller.notice
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: page.controller.savedLines.length > 0
        spacing: 6
        SectionTitle { title: "Saved investigations" }
        ColumnLayout {
            objectName: "det-saved"
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: page.controller.savedLines
                VornText {
                    required property string modelData
                    Layout.fillWidth: true
                    textStyle: "bodySmall"
                    wrapMode: Text.Wrap
                    text: modelData
                }
            }
        }
    }
}
