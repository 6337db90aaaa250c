// The update chip of the navigation footer (key "update-chip"): shown while an update is offered,
// downloading or ready; a tap runs `tapped`, which the shell answers by opening Settings.
import QtQuick
import QtQuick.Layouts
import Vorn

Rectangle {
    id: chip
    property QtObject controller
    signal tapped()
    readonly property bool ready: controller && controller.status === "ready"
    readonly property bool offered: controller !== null && controller.chipVisible

    objectName: "update-chip"
    visible: offered
    implicitWidth: visible ? row.implicitWidth + 20 : 0
    implicitHeight: visible ? 32 : 0
    radius: 10
    color: hover.hovered ? Theme.tk.hover : "transparent"
    border.width: activeFocus ? Theme.focusRingWidth : 1
    border.color: activeFocus ? Theme.focusRing : Theme.tk.hairline
    Accessible.role: Accessible.Button
    Accessible.name: controller ? controller.chipAccessibleName : ""
    Accessible.onPressAction: chip.tapped()
    activeFocusOnTab: visible
    Keys.onSpacePressed: chip.tapped()
    Keys.onReturnPressed: chip.tapped()
    Keys.onEnterPressed: chip.tapped()

    // Built while an update is offered only: hidden, its icon and text would be laid out at every start.
    Loader {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        active: chip.offered
        sourceComponent: RowLayout {
            spacing: 6
            VornIcon {
                name: chip.ready ? "download_done" : "download"
                color: Theme.tk.brandTone
            }
            VornText {
                objectName: "update-chip-text"
                Layout.fillWidth: true
                textStyle: "labelLarge"
                elide: Text.ElideRight
                text: chip.controller ? chip.controller.chipText : ""
            }
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: chip.tapped() }
}
