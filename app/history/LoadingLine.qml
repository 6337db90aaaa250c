// A small spinner and `text`, centred; the text is announced as it changes.
import QtQuick
import QtQuick.Layouts
import Vorn

RowLayout {
    property string text
    Layout.alignment: Qt.AlignHCenter
    spacing: 10
    VornBusyIndicator {
        running: parent.visible
        Layout.preferredWidth: 20
        Layout.preferredHeight: 20
    }
    VornText {
        textStyle: "bodyMedium"
        text: parent.text
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
