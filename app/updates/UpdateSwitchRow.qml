// A titled switch row of the Updates card: the title in titleMedium with the explanation under it in small
// text, the switch at the right. The switch shows `checked` and calls `changed(on)`; it is read by screen
// readers with the title as its label. `enabled` false greys it out.
import QtQuick
import QtQuick.Layouts
import Vorn

RowLayout {
    id: row
    property string title
    property string explanation
    property bool checked: false
    property bool switchEnabled: true
    property alias switchItem: toggle
    signal changed(bool on)
    spacing: 16

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        VornText {
            Layout.fillWidth: true
            textStyle: "titleMedium"
            text: row.title
            wrapMode: Text.Wrap
        }
        VornText {
            Layout.fillWidth: true
            textStyle: "bodySmall"
            text: row.explanation
            wrapMode: Text.Wrap
        }
    }
    VornSwitch {
        id: toggle
        Layout.alignment: Qt.AlignVCenter
        enabled: row.switchEnabled
        checked: row.checked
        Accessible.name: row.title
        onToggled: {
            row.changed(checked)
            checked = Qt.binding(() => row.checked)
        }
    }
}
