// The root view: the home, on the theme in force.
import QtQuick
import Vorn

VornBackdrop {
    id: main
    required property QtObject root

    // Around the whole shell; the updater's prompts (none in this build) stand over it.
    UpdatePromptHost {
        anchors.fill: parent
        controller: main.root.updates !== undefined ? main.root.updates : null
        Home {
            anchors.fill: parent
            layoutWidth: main.width
            state: main.root.home
            root: main.root
        }
    }
}
