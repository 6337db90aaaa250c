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
        sourceSize: Qt.size(mark.size * 4, mark.size * 4)
        smooth: true
        mipmap: true
        Accessible.ignored: true
    }
}
