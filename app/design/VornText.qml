// Text in one of the app's text styles, coloured from the theme in force, always plain text.
// textStyle: "displaySmall", "headlineSmall", "titleLarge", "titleMedium", "bodyLarge", "bodyMedium",
// "bodySmall", "labelLarge" or "labelSmall" (muted styles take inkMuted, the others ink; set `color` to
// override); weight: a font weight (100..900) to replace the style's, -1 keeps it; pixelSize and
// letterSpacing replace the style's when set, underline underlines. Change the font only through these: a
// `font.` override of a single field drops the app's families, and the text falls back to the system face.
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
    // Asked for before the text is complete, its implicit size comes out of its first layout; first asked for
    // later, as layouts do, it costs the text a layout of its own.
    readonly property real _implicitWidthAtCreation: implicitWidth
}
