// An icon: `name` is a Material Icons ligature ("history", "tune", "pie_chart_outline", "favorite_border",
// "hourglass_empty", "memory", "storage", ...); `size` in px (default 18), `color` (inkMuted unless set).
// Hidden from assistive technology: the control that holds it carries the text.
import QtQuick
import Vorn

Text {
    property string name
    property real size: 18
    text: name
    color: Theme.tk.inkMuted
    font.family: Theme.iconFamily
    font.pixelSize: size
    textFormat: Text.PlainText
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
    // Asked for before the icon is complete, its implicit size comes out of its first layout; first asked for
    // later, as layouts do, it costs the icon a layout of its own.
    readonly property real _implicitWidthAtCreation: implicitWidth
}
