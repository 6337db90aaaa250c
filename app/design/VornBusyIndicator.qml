// The app's busy sign: a hairline ring with an accent dot going round it while `running` (20 px unless
// sized). With reduced motion the dot stands still at the top.
import QtQuick
import QtQuick.Templates as T
import Vorn

T.BusyIndicator {
    id: busy
    implicitWidth: 20
    implicitHeight: 20
    contentItem: Item {
        opacity: busy.running ? 1 : 0
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.tk.hairline
        }
        Item {
            anchors.fill: parent
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: busy.running && busy.visible && Theme.motion(900) > 0
            }
            Rectangle {
                x: (parent.width - width) / 2
                width: Math.max(4, parent.width / 5)
                height: width
                radius: width / 2
                color: Theme.tk.accent
            }
        }
    }
}
