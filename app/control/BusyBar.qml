// An indeterminate progress bar named `label`. Qt 6.4 has no live region: a reader is not told when it
// appears; a line that changes while it runs belongs where the focus is (the control's description).
import QtQuick
import QtQuick.Layouts
import Vorn

Rectangle {
    id: bar
    property string label
    Layout.fillWidth: true
    implicitHeight: 6
    radius: 3
    color: Theme.tk.surfaceRaised
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.name: label
    Rectangle {
        id: runner
        width: bar.width * 0.3
        height: bar.height
        radius: 3
        color: Theme.tk.brandTone
        NumberAnimation on x {
            from: -runner.width
            to: bar.width
            duration: 1400
            loops: Animation.Infinite
            running: bar.visible && Theme.motionScale > 0
        }
    }
}
