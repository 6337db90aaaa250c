// A single-choice segmented bar (no check mark): `values` (the choices, in order), `selected` (the current
// one), `labelOf` (a function from a value to its label; the value as text when unset) and the signal
// `changed(value)` when the user picks another segment. The caller stores the choice and sets `selected`;
// the bar keeps no state. Selected segment: brandTone at 18 % over surface, ink text; others transparent
// with inkMuted text. Each segment carries the objectName "range-<label>" and is a page tab, checked while
// selected; a click only asks, so a segment the caller does not take goes back to `selected`.
import QtQuick
import QtQuick.Templates as T
import Vorn

Rectangle {
    id: bar
    property var values: []
    property var selected
    property var labelOf: function (v) { return String(v) }
    signal changed(var value)
    // Gives the keyboard focus to the selected segment.
    function focusSelected() {
        for (let i = 0; i < segments.count; ++i) {
            const s = segments.itemAt(i)
            if (s && s.isSelected) { s.forceActiveFocus(Qt.TabFocusReason); return }
        }
    }

    implicitWidth: row.implicitWidth + 2
    implicitHeight: 32
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: Theme.tk.hairline
    Accessible.role: Accessible.PageTabList

    Row {
        id: row
        x: 1
        y: 1
        height: bar.height - 2
        Repeater {
            id: segments
            model: bar.values
            delegate: T.TabButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool isSelected: bar.selected === modelData
                objectName: "range-" + text
                text: bar.labelOf(modelData)
                height: row.height
                implicitWidth: Math.max(36, label.implicitWidth + 24)
                focusPolicy: Qt.StrongFocus
                autoExclusive: false
                checked: isSelected
                onCheckedChanged: if (checked !== isSelected) Qt.callLater(resync)
                function resync() { checked = Qt.binding(() => isSelected) }
                Accessible.name: text
                onClicked: if (!isSelected) bar.changed(modelData)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                contentItem: VornText {
                    id: label
                    textStyle: "labelLarge"
                    text: segment.text
                    horizontalAlignment: Text.AlignHCenter
                    color: segment.isSelected ? Theme.tk.ink : Theme.tk.inkMuted
                }
                background: Rectangle {
                    // Segment fills stay inside the bar's rounded outline.
                    radius: segment.index === 0 || segment.index === bar.values.length - 1 ? 11 : 0
                    color: segment.isSelected ? Theme.blend(Theme.alpha(Theme.tk.brandTone, 0.18), Theme.tk.surface)
                                              : (segment.hovered ? Theme.tk.hover : "transparent")
                    Rectangle {
                        visible: segment.index > 0
                        width: 1
                        height: parent.height
                        color: Theme.tk.hairline
                    }
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 1
                        radius: 10
                        color: "transparent"
                        border.width: Theme.focusRingWidth
                        border.color: Theme.focusRing
                        visible: segment.visualFocus
                    }
                }
            }
        }
    }
}
