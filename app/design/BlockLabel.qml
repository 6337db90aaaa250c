// A small capitalised section label (labelSmall): `text` (capitals written by the caller), `topSpacing`
// px above it and 6 px below (both part of its height).
import QtQuick
import Vorn

Item {
    id: block
    property string text
    property real topSpacing: 0
    implicitHeight: topSpacing + label.implicitHeight + 6
    implicitWidth: label.implicitWidth
    VornText {
        id: label
        y: block.topSpacing
        width: block.width
        textStyle: "labelSmall"
        text: block.text
        elide: Text.ElideRight
    }
}
