// Wraps the whole shell and listens to the update controller (or none). It shows its content unchanged:
// this build never prompts, so the card and the chip are the only ways the user learns of an update.
import QtQuick

Item {
    id: host
    property QtObject controller
    default property alias content: holder.data

    function _check() {}

    Item {
        id: holder
        anchors.fill: parent
    }
    Connections {
        target: host.controller
        ignoreUnknownSignals: true
        function onChanged() { host._check() }
    }
}
