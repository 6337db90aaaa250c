// One finding of an analysis, as an expandable card (collapsed at first; click the heading, or Enter or
// Space on it, to expand). `finding`: {id, severity ("info", "warning", "critical"), title, summary,
// evidence: [{label, value}], nextSteps: [text]} (findingToVariant makes it from the app's Finding).
// Heading: severity badge and title, the summary and "Based on N measurements[ · limits stated]"; body:
// EVIDENCE rows, LIMITS OF THIS FINDING (rows whose label begins with "Limitation"), SUGGESTIONS · VORN
// TAKES NO ACTION, and, when `openable`, an outlined button `openLabel` ("Open") that emits `open()`.
// objectName "finding-<id>"; 8 px of space under the card are part of its height.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

Item {
    id: card
    property var finding: ({})
    property bool openable: false
    signal open()
    property string openLabel: "Open"
    property bool expanded: false
    readonly property var evidence: finding && finding.evidence ? finding.evidence : []
    readonly property var steps: finding ? (finding.nextSteps || finding.next_steps || []) : []
    readonly property var measurementRows: Findings.measurements(evidence)
    readonly property var limitationRows: Findings.limitations(evidence)

    objectName: "finding-" + (finding && finding.id !== undefined ? finding.id : "")
    implicitHeight: box.implicitHeight + 8
    Accessible.role: Accessible.Grouping
    Accessible.name: (finding.title || "") + ". " + (finding.summary || "")

    Rectangle {
        id: box
        width: card.width
        height: card.height - 8
        implicitHeight: headingButton.implicitHeight + (card.expanded ? bodyColumn.implicitHeight + 16 : 0)
        color: Theme.tk.surface
        border.color: Theme.tk.hairline
        border.width: 1
        radius: 20

        T.AbstractButton {
            id: headingButton
            objectName: "finding-toggle"
            width: parent.width
            implicitHeight: headingColumn.implicitHeight + 2 * 14
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.Button
            // Qt 6.4 has no expanded state to report: the state is the description, which a reader speaks on a change.
            Accessible.name: card.finding.title || ""
            Accessible.description: card.expanded ? "Expanded" : "Collapsed"
            onClicked: card.expanded = !card.expanded
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()

            background: Rectangle {
                radius: 20
                color: headingButton.hovered ? Theme.tk.hover : "transparent"
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: 18
                    color: "transparent"
                    border.width: Theme.focusRingWidth
                    border.color: Theme.focusRing
                    visible: headingButton.visualFocus
                }
            }
            contentItem: Item {}

            ColumnLayout {
                id: headingColumn
                x: 16
                y: 14
                width: parent.width - 32 - 24
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    VornBadge {
                        Layout.alignment: Qt.AlignTop
                        text: Findings.badgeText(card.finding.severity || "info")
                        tone: Findings.badgeTone(card.finding.severity || "info")
                    }
                    VornText {
                        Layout.fillWidth: true
                        textStyle: "titleMedium"
                        text: card.finding.title || ""
                        wrapMode: Text.Wrap
                        Accessible.ignored: true
                    }
                }
                VornText {
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    textStyle: "bodyMedium"
                    text: card.finding.summary || ""
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                VornText {
                    objectName: "finding-basis"
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    textStyle: "bodySmall"
                    text: Findings.basis(card.evidence)
                }
            }
            VornIcon {
                x: parent.width - 16 - width
                y: 16
                name: card.expanded ? "expand_less" : "expand_more"
                size: 20
            }
        }

        ColumnLayout {
            id: bodyColumn
            visible: card.expanded
            x: 16
            y: headingButton.height
            width: parent.width - 32
            spacing: 0
            BlockLabel { Layout.fillWidth: true; text: "EVIDENCE"; topSpacing: 4 }
            Repeater {
                model: card.measurementRows
                EvidenceRow { required property var modelData; Layout.fillWidth: true; label: modelData.label; value: modelData.value }
            }
            BlockLabel {
                Layout.fillWidth: true
                visible: card.limitationRows.length > 0
                text: "LIMITS OF THIS FINDING"
                topSpacing: 12
            }
            Repeater {
                model: card.limitationRows
                EvidenceRow { required property var modelData; Layout.fillWidth: true; label: modelData.label; value: modelData.value; emphasised: true }
            }
            BlockLabel {
                objectName: "finding-suggestions"
                Layout.fillWidth: true
                visible: card.steps.length > 0
                text: "SUGGESTIONS · VORN TAKES NO ACTION"
                topSpacing: 12
            }
            Repeater {
                model: card.steps
                VornText {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.bottomMargin: 2
                    textStyle: "bodyMedium"
                    text: "• " + modelData
                    Accessible.name: modelData
                    wrapMode: Text.Wrap
                }
            }
            VornButton {
                objectName: "finding-open"
                Layout.topMargin: 12
                visible: card.openable
                kind: "outlined"
                text: card.openLabel.length > 0 ? card.openLabel : "Open"
                onClicked: card.open()
            }
        }
    }
}
