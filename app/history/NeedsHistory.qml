// Wraps a page that needs a few days of recorded history: above the page, while history is short, a card
// that says so (and offers to switch recording on). The page stays usable below it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vorn

Item {
    id: wrapper
    property QtObject history
    default property alias page: slot.data

    NeedsHistoryGate {
        id: gate
        history: wrapper.history
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "needs-history"
            visible: gate.showCard
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 1280
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 8
            implicitHeight: row.implicitHeight + 32
            radius: 20
            color: "#171a21"
            border.color: "#2a2f3a"
            RowLayout {
                id: row
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12
                Text {
                    text: "\u231B"
                    color: "#9aa3b2"
                    font.pixelSize: 18
                }
                Text {
                    Layout.fillWidth: true
                    text: gate.sentence
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: "#e6e8ec"
                }
                Button {
                    objectName: "needs-history-record"
                    visible: gate.offerRecording
                    text: "Turn on recording"
                    onClicked: gate.turnOnRecording()
                }
            }
        }

        Item {
            id: slot
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
