// A Loader that makes its item from the QML file `file` with the initial `properties` while it is active,
// loading that file only then: a part most showings never build costs no QML at the page's start. The item
// is made anew at each activation, with the same properties.
import QtQuick

Loader {
    property url file
    property var properties: ({})
    function _make() {
        if (active) setSource(file, properties)
        else source = ""
    }
    onActiveChanged: _make()
    Component.onCompleted: _make()
}
