// A choice chip: `text`, `selected`; `clicked()` when chosen. Disabled chips are drawn faint. One of a set
// to the accessibility tree (a radio button, checked while selected); a click only asks, so a chip the
// caller does not take goes back to `selected`.
import QtQuick
import QtQuick.Templates as T
import Vorn

T.RadioButton {
    id: chip
    property bool selected: false
    implicitHeight: 32
    implicitWidth: chipText.implicitWidth + 28
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    autoExclusive: false
    checked: selected
    onCheckedChanged: if (checked !== selected) Qt.callLater(resync)
    function resync() { checked = Qt.binding(() => selected) }
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    opacity: enabled ? 1 : 0.45
    background: Rectangle {
        radius: 16
        color: chip.selected ? Theme.blend(Theme.alpha(Theme.tk.brandTone, 0.14), Theme.tk.surface)
                             : (chip.hovered && chip.enabled ? Theme.tk.hover : "transparent")
        border.width: chip.visualFocus ? Theme.focusRingWidth : 1
        border.color: chip.visualFocus ? Theme.focusRing : (chip.selected ? Theme.tk.brandTone : Theme.tk.hairline)
    }
    contentItem: VornText {
        id: chipText
        textStyle: "labelLarge"
        text: chip.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: chip.selected ? Theme.tk.ink : Theme.tk.inkMuted
    }
}
