// What the engine or Windows said behind an error sentence: a "Details" toggle and the words under it, as
// plain text. Shown only when there is a detail; `keyPrefix` prefixes both objects' names.
import QtQuick
import QtQuick.Layouts
import Vorn

ColumnLayout {
    id: box
    property string detail
    property string keyPrefix: "error"
    property bool open: false
    Layout.fillWidth: true
    visible: detail.length > 0
    spacing: 2
    onDetailChanged: if (detail.length === 0) open = false
    VornButton {
        objectName: box.keyPrefix + "-details"
        kind: "text"
        text: (box.open ? "▾ " : "▸ ") + "Details"
        // The glyph is drawn, not read; the state is the description (Qt 6.4 has no expanded state).
        Accessible.name: "Details"
        Accessible.description: box.open ? "Expanded" : "Collapsed"
        onClicked: box.open = !box.open
    }
    VornText {
        objectName: box.keyPrefix + "-detail"
        visible: box.open
        Layout.fillWidth: true
        textStyle: "bodySmall"
        textFormat: Text.PlainText
        wrapMode: Text.WrapAnywhere
        text: box.detail
    }
}
