// The product mark at `size` px, from the asset for the theme in force; one image labelled "Vorn".
import QtQuick
import Vorn

Item {
    id: mark
    property real size: 22
    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: "Vorn"

    Image {
        anchors.fill: parent
        source: Theme.dark ? "image://vorn-mark/dark" : "image://vorn-mark/light"
        // Twice the drawn size, or the screen's pixels where they are more: sharp in 2x captures, and halved well
        // by linear filtering alone. Mipmaps would cost a software OpenGL four shader builds before the first frame.
        readonly property int side: Math.ceil(mark.size * Math.max(2, Screen.devicePixelRatio))
        sourceSize: Qt.size(side, side)
        smooth: true
        Accessible.ignored: true
    }
}
