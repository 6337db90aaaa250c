// A lab's busy line: a small progress circle and the message, in a card.
import QtQuick
import QtQuick.Layouts
import Vorn

BentoCard {
    id: busy
    property string message
    Layout.fillWidth: true
    headingShown: false
    semanticLabel: message
    RowLayout {
        spacing: 12
        VornBusyIndicator {
            running: busy.visible
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
        }
        VornText {
            Layout.fillWidth: true
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: busy.message
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
