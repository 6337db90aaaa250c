// A big number (tile values, live figures): headlineSmall at `size` px (26 unless given), line height 1.1,
// letter spacing -0.6, in `color` (ink unless given). Plain text.
import QtQuick
import Vorn

Text {
    property real size: 26
    font: Theme.metricFont(size)
    color: Theme.tk.ink
    lineHeightMode: Text.FixedHeight
    lineHeight: Math.round(size * 1.1)
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    // Read as static text, like VornText; opt out where a card's or control's name already says it.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: text.trim().length === 0
                        || (parent !== null && parent.contentItem === this && (parent.text === text || parent.displayText === text))
    // Asked for before the text is complete, its implicit size comes out of its first layout; first asked for
    // later, as layouts do, it costs the text a layout of its own.
    readonly property real _implicitWidthAtCreation: implicitWidth
}
