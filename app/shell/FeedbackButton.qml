// The footer's "Send feedback" button.
import QtQuick
import QtQuick.Layouts
import Vorn

NavItem {
    id: button
    objectName: "send-feedback"
    label: "Send feedback"
    tip: ""
    RowLayout {
        anchors.fill: parent
        spacing: 10
        VornIcon { name: "chat_bubble_outline"; size: 17 }
        VornText {
            Layout.fillWidth: true
            textStyle: "labelLarge"
            color: Theme.tk.inkMuted
            text: button.label
            elide: Text.ElideRight
        }
    }
}
