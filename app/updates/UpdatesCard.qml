// The Updates card of the Settings page (key "updates-card"), rebuilt from the update controller: the
// version, channel and age of the last check; a headline by status with the Required and Security badges;
// progress while checking or downloading; the release notes; the failure sentence; the buttons the status
// allows; the automatic-check switch and the expert option to stay on this version.
import QtQuick
import QtQuick.Layouts
import Vorn

BentoCard {
    id: card
    required property QtObject controller
    readonly property string status: controller ? controller.status : "disabled"
    readonly property bool disabledBuild: status === "disabled"
    readonly property bool busy: status === "checking" || status === "downloading" || status === "installing"
    property bool expertOpen: false

    objectName: "updates-card"
    title: "Updates"
    subtitle: controller ? controller.subtitle : ""
    trailing: Row {
        id: channelSelector
        objectName: "update-channel"
        visible: !card.disabledBuild
        spacing: -1
        Repeater {
            model: [{ id: "stable", label: "Stable" }, { id: "beta", label: "Beta" }, { id: "alpha", label: "Alpha" }]
            delegate: Rectangle {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: card.controller && card.controller.channel === modelData.id
                objectName: "update-channel-" + modelData.id
                implicitWidth: segmentLabel.implicitWidth + 24
                implicitHeight: 30
                radius: 8
                color: selected ? Theme.tk.surfaceRaised : "transparent"
                border.width: 1
                border.color: Theme.tk.hairline
                opacity: enabled ? 1 : 0.45
                enabled: card.status !== "checking"
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checked: selected
                VornText {
                    id: segmentLabel
                    anchors.centerIn: parent
                    textStyle: "labelLarge"
                    text: segment.modelData.label
                    color: segment.selected ? Theme.tk.ink : Theme.tk.inkMuted
                }
                activeFocusOnTab: true
                Keys.onSpacePressed: card.controller.setChannelFromUi(modelData.id)
                Keys.onReturnPressed: card.controller.setChannelFromUi(modelData.id)
                Keys.onEnterPressed: card.controller.setChannelFromUi(modelData.id)
                Accessible.onPressAction: card.controller.setChannelFromUi(modelData.id)
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -3
                    radius: 11
                    color: "transparent"
                    border.width: Theme.focusRingWidth
                    border.color: Theme.focusRing
                    visible: segment.activeFocus
                }
                TapHandler {
                    enabled: segment.enabled
                    onTapped: card.controller.setChannelFromUi(segment.modelData.id)
                }
            }
        }
    }

    ColumnLayout {
        spacing: 10

        VornText {
            objectName: "updates-disabled"
            Layout.fillWidth: true
            visible: card.disabledBuild
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: "Automatic updates are not configured in this build, so Vorn makes no update requests. Release builds check a signed update feed."
        }

        ColumnLayout {
            Layout.fillWidth: true
            visible: !card.disabledBuild
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                VornText {
                    objectName: "update-headline"
                    Layout.maximumWidth: Math.max(120, card.width - 220)
                    textStyle: "titleMedium"
                    wrapMode: Text.Wrap
                    text: card.controller ? card.controller.headline : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                VornBadge {
                    objectName: "update-badge-required"
                    visible: card.controller && card.controller.requiredBadge
                    text: "Required"
                    tone: "caution"
                }
                VornBadge {
                    objectName: "update-badge-security"
                    visible: card.controller && card.controller.securityBadge
                    text: "Security"
                    tone: "caution"
                }
                Item { Layout.fillWidth: true }
            }

            // Indeterminate while checking: a short bar sliding along the track.
            Rectangle {
                objectName: "update-checking-progress"
                Layout.fillWidth: true
                visible: card.status === "checking"
                implicitHeight: 4
                radius: 2
                color: Theme.tk.dataTrack
                clip: true
                Rectangle {
                    id: slider
                    width: parent.width * 0.3
                    height: parent.height
                    radius: 2
                    color: Theme.tk.primary
                    NumberAnimation on x {
                        running: card.status === "checking" && Theme.motionScale > 0
                        loops: Animation.Infinite
                        from: -slider.width
                        to: slider.parent ? slider.parent.width : 0
                        duration: 1200
                    }
                }
            }

            VornText {
                objectName: "update-result"
                Layout.fillWidth: true
                visible: text.length > 0
                textStyle: "bodySmall"
                color: Theme.tk.inkMuted
                wrapMode: Text.Wrap
                text: card.controller ? card.controller.resultLine : ""
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: card.status === "downloading"
                spacing: 4
                Rectangle {
                    objectName: "update-progress"
                    Layout.fillWidth: true
                    implicitHeight: 4
                    radius: 2
                    color: Theme.tk.dataTrack
                    clip: true
                    readonly property real fraction: card.controller ? card.controller.fraction : -1
                    Rectangle {
                        id: fill
                        height: parent.height
                        radius: 2
                        color: Theme.tk.primary
                        width: parent.fraction >= 0 ? parent.width * parent.fraction : parent.width * 0.3
                        NumberAnimation on x {
                            running: card.status === "downloading" && fill.parent.fraction < 0 && Theme.motionScale > 0
                            loops: Animation.Infinite
                            from: -fill.width
                            to: fill.parent ? fill.parent.width : 0
                            duration: 1200
                        }
                    }
                }
                VornText {
                    objectName: "update-progress-text"
                    textStyle: "bodySmall"
                    text: card.controller ? card.controller.progressText : ""
                }
            }

            Repeater {
                model: card.controller ? card.controller.notes : []
                delegate: VornText {
                    required property string modelData
                    Layout.fillWidth: true
                    textStyle: "bodyMedium"
                    wrapMode: Text.Wrap
                    text: "• " + modelData
                    Accessible.name: modelData
                }
            }

            VornText {
                objectName: "update-error"
                Layout.fillWidth: true
                visible: text.length > 0
                textStyle: "bodyMedium"
                color: Theme.tk.dangerTone
                wrapMode: Text.Wrap
                text: card.controller ? card.controller.message : ""
            }

            VornText {
                objectName: "update-decision-message"
                Layout.fillWidth: true
                visible: text.length > 0
                textStyle: "bodyMedium"
                wrapMode: Text.Wrap
                text: card.controller ? card.controller.decisionMessage : ""
            }

            Flow {
                Layout.fillWidth: true
                spacing: 8
                VornButton {
                    objectName: "update-install"
                    visible: card.status === "ready"
                    kind: "filled"
                    text: "Show installer"
                    onClicked: card.controller.installFromUi()
                }
                VornButton {
                    objectName: "update-cancel"
                    visible: card.status === "downloading"
                    kind: "outlined"
                    text: "Cancel download"
                    onClicked: card.controller.cancelDownloadFromUi()
                }
                VornButton {
                    objectName: "update-download"
                    visible: card.status === "available"
                    kind: "filled"
                    text: "Download"
                    onClicked: card.controller.downloadFromUi()
                }
                VornButton {
                    objectName: "update-retry-download"
                    visible: card.status === "error" && card.controller.hasRelease
                    kind: "outlined"
                    text: "Resume download"
                    onClicked: card.controller.downloadFromUi()
                }
                VornButton {
                    objectName: "update-skip"
                    visible: (card.status === "available" || card.status === "downloading" || card.status === "ready")
                             && card.controller.skipAllowed
                    kind: "text"
                    text: "Skip this version"
                    onClicked: card.controller.skipVersionFromUi()
                }
                VornButton {
                    objectName: "update-check"
                    kind: "outlined"
                    enabled: !card.busy
                    text: card.status === "checking" ? "Checking…" : "Check now"
                    onClicked: card.controller.checkNowFromUi()
                }
                VornButton {
                    objectName: "update-retry-check"
                    visible: card.status === "error" && !card.controller.hasRelease
                    kind: "text"
                    text: "Try again"
                    onClicked: card.controller.checkNowFromUi()
                }
                VornButton {
                    objectName: "update-open-site"
                    visible: ["error", "available", "downloading", "ready"].indexOf(card.status) >= 0
                    kind: "text"
                    text: "Open the download page"
                    onClicked: card.controller.openDownloadPage()
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.tk.hairline
            }

            // Shown unset and greyed out until the saved choice has been read, so it never shows a wrong value.
            UpdateSwitchRow {
                objectName: "update-auto-check"
                Layout.fillWidth: true
                title: "Check for updates automatically"
                explanation: "Off by default: Vorn asks the update feed only when you press Check now. If you switch this on: on launch and every few hours. Requests carry no identifier: the app version and your channel are part of the file name, nothing else."
                checked: card.controller ? card.controller.stateLoaded && card.controller.autoCheck : false
                switchEnabled: card.controller ? card.controller.stateLoaded : false
                onChanged: on => card.controller.setAutoCheckFromUi(on)
            }

            Item {
                objectName: "update-expert"
                Layout.fillWidth: true
                implicitHeight: expertColumn.implicitHeight
                Accessible.role: Accessible.Grouping
                Accessible.name: "Expert options"
                ColumnLayout {
                    id: expertColumn
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        id: expertToggle
                        objectName: "update-expert-toggle"
                        spacing: 6
                        activeFocusOnTab: true
                        Keys.onSpacePressed: card.expertOpen = !card.expertOpen
                        Keys.onReturnPressed: card.expertOpen = !card.expertOpen
                        Keys.onEnterPressed: card.expertOpen = !card.expertOpen
                        Accessible.role: Accessible.Button
                        Accessible.name: "Expert options"
                        Accessible.onPressAction: card.expertOpen = !card.expertOpen
                        VornIcon {
                            name: card.expertOpen ? "expand_less" : "expand_more"
                        }
                        VornText {
                            textStyle: "labelLarge"
                            text: "Expert options"
                            underline: expertToggle.activeFocus
                        }
                        TapHandler { onTapped: card.expertOpen = !card.expertOpen }
                    }
                    UpdateSwitchRow {
                        objectName: "update-stay"
                        Layout.fillWidth: true
                        visible: card.expertOpen
                        title: "Stay on this version for now"
                        explanation: "Stops ordinary update offers. You will not get fixes or new features until you turn this off, and security or required updates are still offered. Vorn never goes back to an older version."
                        checked: card.controller ? card.controller.stayOnVersion : false
                        switchEnabled: card.controller ? card.controller.stateLoaded && card.status !== "checking" : false
                        onChanged: on => card.controller.setStayOnVersionFromUi(on)
                    }
                }
            }
        }
    }
}
