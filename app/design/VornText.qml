// Text in one of the app's text styles, coloured from the theme in force, always plain text.
// textStyle: "displaySmall", "headlineSmall", "titleLarge", "titleMedium", "bodyLarge", "bodyMedium",
// "bodySmall", "labelLarge" or "labelSmall" (muted styles take inkMuted, the others ink; set `color` to
// override); weight: a font weight (100..900) to replace the style's, -1 keeps it.
import QtQuick
import Vorn

Text {
    property string textStyle: "bodyLarge"
    property int weight: -1
    font: {
        const f = Theme.font(textStyle)
        if (weight > 0) f.weight = weight
        return f
    }
    color: Theme.mutedStyle(textStyle) ? Theme.tk.inkMuted : Theme.tk.ink
    lineHeightMode: Text.FixedHeight
    lineHeight: Theme.lineHeight(textStyle)
    textFormat: Text.PlainText
    verticalAlignment: Text.AlignVCenter
}
