// An empty state drawn as a card: `icon` (a Material Icons name, 28 px, inkMuted), `title` (titleMedium), `message`
// (bodyMedium) and an optional `action` item (usually a VornButton) 16 px under the message.
import QtQuick
import QtQuick.Layouts
import Vorn

BentoCard {
    id: empty
    property string icon
    property string message
    property Item action
    headingShown: false
    semanticLabel: title + ". " + message
    onActionChanged: if (action) action.parent = actionSlot

    RowLayout {
        spacing: 16
        VornIcon {
            Layout.alignment: Qt.AlignTop
            visible: empty.icon.length > 0
            name: empty.icon
            size: 28
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            VornText {
                Layout.fillWidth: true
                textStyle: "titleMedium"
                text: empty.title
                wrapMode: Text.Wrap
                Accessible.ignored: true  // in the card's name
            }
            VornText {
                Layout.fillWidth: true
                Layout.topMargin: 6
                textStyle: "bodyMedium"
                text: empty.message
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
            Item {
                id: actionSlot
                Layout.topMargin: 16
                visible: empty.action !== null
                implicitWidth: empty.action ? empty.action.implicitWidth : 0
                implicitHeight: empty.action ? empty.action.implicitHeight : 0
            }
        }
    }
}
