// The cleanup rules page over the home's one rules store: folders never offered, the smallest size and the
// youngest age. Its own state is the folder field's text and the sentence of the last add, which only an
// add changes. Notices of a damaged rules file or a failed save stand at the top.
pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

ShellPage {
    id: page
    property ExpertRulesStore store
    property string error: ""
    objectName: "rules-page"
    maxWidth: readingWidth

    function add() {
        if (!store) return
        const refusal = store.addExclusion(field.text)
        page.error = refusal
        if (refusal.length === 0) field.text = ""
    }

    PageHeader { Layout.fillWidth: true; title: "Cleanup rules" }
    VornText {
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: "For people who want control. Rules only hide things from what Vorn offers to clean; they never add anything and never relax a safety rule. Without rules, Vorn works exactly as before."
    }
    VornText {
        objectName: "rules-notice"
        Layout.fillWidth: true
        visible: page.store !== null && page.store.notice.length > 0
        textStyle: "bodyMedium"
        color: Theme.tk.cautionTone
        wrapMode: Text.Wrap
        text: page.store ? page.store.notice : ""
    }
    VornText {
        objectName: "rules-save-error"
        Layout.fillWidth: true
        visible: page.store !== null && page.store.saveError.length > 0
        textStyle: "bodyMedium"
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.store ? page.store.saveError : ""
    }

    component Heading: VornText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        textStyle: "titleMedium"
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Heading { text: "Never offer these folders" }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 4
        VornText { textStyle: "labelSmall"; text: "Full folder path" }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 40
                radius: 10
                color: "transparent"
                border.color: field.activeFocus ? Theme.focusRing : Theme.tk.hairline
                border.width: field.activeFocus ? Theme.focusRingWidth : 1
                TextInput {
                    id: field
                    objectName: "rules-path"
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    verticalAlignment: TextInput.AlignVCenter
                    clip: true
                    color: Theme.tk.ink
                    selectionColor: Theme.alpha(Theme.tk.brandTone, 0.35)
                    selectByMouse: true
                    font: Theme.textFont(14)
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Full folder path"
                    Keys.onReturnPressed: page.add()
                    Keys.onEnterPressed: page.add()
                    VornText {
                        anchors.fill: parent
                        textStyle: "bodyMedium"
                        color: Theme.tk.inkFaint
                        text: "C:\\Users\\you\\Projects"
                        visible: field.length === 0 && !field.activeFocus
                    }
                }
            }
            VornButton { objectName: "rules-add"; text: "Add"; onClicked: page.add() }
        }
        VornText {
            objectName: "rules-error"
            Layout.fillWidth: true
            visible: page.error.length > 0
            textStyle: "bodySmall"
            color: Theme.tk.dangerTone
            wrapMode: Text.Wrap
            text: page.error
        }
    }
    VornText {
        objectName: "rules-none"
        visible: page.store !== null && page.store.excluded.length === 0
        textStyle: "bodyMedium"
        text: "No folders excluded."
    }
    Rectangle {
        Layout.fillWidth: true
        visible: page.store !== null && page.store.excluded.length > 0
        implicitHeight: folders.implicitHeight + 8
        radius: 16
        color: Theme.tk.surface
        border.width: 1
        border.color: Theme.tk.hairline
        Column {
            id: folders
            x: 12
            y: 4
            width: parent.width - 16
            Repeater {
                model: page.store ? page.store.excluded : []
                RowLayout {
                    id: folderRow
                    required property string modelData
                    objectName: "rule-" + modelData
                    width: folders.width
                    height: 40
                    spacing: 8
                    VornText {
                        Layout.fillWidth: true
                        textStyle: "bodyMedium"
                        text: folderRow.modelData
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    T.AbstractButton {
                        id: remove
                        objectName: "rule-remove-" + folderRow.modelData
                        implicitWidth: 36
                        implicitHeight: 36
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        Accessible.role: Accessible.Button
                        Accessible.name: "Remove " + folderRow.modelData
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: page.store.removeExclusion(folderRow.modelData)
                        background: Rectangle {
                            radius: 18
                            color: remove.hovered ? Theme.tk.hover : "transparent"
                            border.width: remove.visualFocus ? Theme.focusRingWidth : 0
                            border.color: Theme.focusRing
                        }
                        contentItem: VornIcon { name: "close"; size: 18 }
                        VornToolTip { visible: remove.hovered || remove.visualFocus; text: "Remove " + folderRow.modelData }
                    }
                }
            }
        }
    }

    Heading { text: "Smallest item to offer" }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.store ? page.store.sizeChoices : []
            ChoiceChip {
                required property var modelData
                objectName: "rules-size-" + modelData.value
                text: modelData.label
                selected: page.store.minBytes === modelData.value
                onClicked: page.store.setMinBytes(modelData.value)
            }
        }
    }

    Heading { text: "Youngest item to offer" }
    Flow {
        Layout.fillWidth: true
        spacing: 8
        Repeater {
            model: page.store ? page.store.ageChoices : []
            ChoiceChip {
                required property var modelData
                objectName: "rules-age-" + modelData.value
                text: modelData.label
                selected: page.store.minAgeDays === modelData.value
                onClicked: page.store.setMinAgeDays(modelData.value)
            }
        }
    }

    VornButton {
        objectName: "rules-reset"
        Layout.topMargin: 8
        text: "Reset to defaults"
        enabled: page.store !== null && !page.store.isDefault
        onClicked: page.store.reset()
    }
    VornText {
        objectName: "rules-hidden"
        Layout.fillWidth: true
        visible: page.store !== null && page.store.hiddenCount > 0
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: page.store ? "Your rules hid " + page.store.hiddenCount + " item" + (page.store.hiddenCount === 1 ? "" : "s") + " from the last scan." : ""
    }
}
