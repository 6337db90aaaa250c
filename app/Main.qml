// The root view: the home, on the theme in force.
import QtQuick
import Vorn

VornBackdrop {
    id: main
    required property QtObject root

    Home {
        anchors.fill: parent
        state: main.root.home
        root: main.root
    }
}
