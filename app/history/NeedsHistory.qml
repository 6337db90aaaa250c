// Wraps a page that needs a few days of recorded history: above the page, while history is short, a card
// that says so (and offers to switch recording on). The page stays usable below it.
import QtQuick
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

        BentoCard {
            objectName: "needs-history"
            visible: gate.showCard
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: 1280
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 8
            inset: 16
            semanticLabel: gate.sentence
            RowLayout {
                spacing: 12
                VornIcon {
                    name: "hourglass_empty"
                    color: Theme.tk.inkMuted
                }
                VornText {
                    Layout.fillWidth: true
                    textStyle: "bodyMedium"
                    color: Theme.tk.ink
                    text: gate.sentence
                    wrapMode: Text.Wrap
                    Accessible.ignored: true  // the card's name
                }
                VornButton {
                    objectName: "needs-history-record"
                    Layout.leftMargin: 12
                    visible: gate.offerRecording
                    kind: "filled"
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
