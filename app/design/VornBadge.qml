// A pill badge: `text`, `tone` ("neutral", "brand", "good", "caution", "danger"), `filled` (solid primary
// with onPrimary text whatever the tone). Outlined: 1-px border in the tone at 60 %, text in the tone
// (neutral uses inkMuted).
import QtQuick
import Vorn

Rectangle {
    id: badge
    property string text
    property string tone: "neutral"
    property bool filled: false
    readonly property color toneColor: {
        switch (tone) {
        case "brand": return Theme.tk.brandTone
        case "good": return Theme.tk.goodTone
        case "caution": return Theme.tk.cautionTone
        case "danger": return Theme.tk.dangerTone
        default: return Theme.tk.inkMuted
        }
    }
    implicitWidth: label.implicitWidth + 16
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: filled ? Theme.tk.primary : "transparent"
    border.width: 1
    border.color: filled ? Theme.tk.primary : Theme.alpha(toneColor, 0.6)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    VornText {
        id: label
        anchors.centerIn: parent
        textStyle: "labelSmall"
        letterSpacing: 0.3
        text: badge.text
        color: badge.filled ? Theme.tk.onPrimary : badge.toneColor
        Accessible.ignored: true
    }
}
