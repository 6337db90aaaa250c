// Text in one of the app's text styles, coloured from the theme in force, always plain text.
// textStyle: "displaySmall", "headlineSmall", "titleLarge", "titleMedium", "bodyLarge", "bodyMedium",
// "bodySmall", "labelLarge" or "labelSmall" (muted styles take inkMuted, the others ink; set `color` to
// override); weight: a font weight (100..900) to replace the style's, -1 keeps it; pixelSize and
// letterSpacing replace the style's when set, underline underlines. Change the font only through these: a
// `font.` override of a single field drops the app's families, and the text falls back to the system face.
// A reader reads it as static text, as shown, unless it is blank or a control's content showing the
// control's own text (the control's name says it); set `Accessible.ignored: true` where a card's or row's
// name already says it, or where it is decoration, so that nothing is read twice. An ignored parent does not
// hide its texts.
import QtQuick
import Vorn

Text {
    property string textStyle: "bodyLarge"
    property int weight: -1
    property real pixelSize: 0
    property real letterSpacing: NaN
    property bool underline: false
    font: {
        const f = pixelSize > 0 ? Theme.styleFont(textStyle, pixelSize) : Theme.font(textStyle)
        if (weight > 0) f.weight = weight
        if (!isNaN(letterSpacing)) f.letterSpacing = letterSpacing
        if (underline) f.underline = true
        return f
    }
    color: Theme.mutedStyle(textStyle) ? Theme.tk.inkMuted : Theme.tk.ink
    lineHeightMode: Text.FixedHeight
    lineHeight: Theme.lineHeight(textStyle)
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
    // Qt leaves a plain Text out of the accessibility tree.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.ignored: text.trim().length === 0
                        || (parent !== null && parent.contentItem === this && (parent.text === text || parent.displayText === text))
    // Asked for before the text is complete, its implicit size comes out of its first layout; first asked for
    // later, as layouts do, it costs the text a layout of its own.
    readonly property real _implicitWidthAtCreation: implicitWidth
}
