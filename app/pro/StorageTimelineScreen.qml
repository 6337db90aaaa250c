// The storage timeline's page: this version for Windows cannot take its snapshots, and says so under the
// tool's name.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    objectName: "timeline-page"
    maxWidth: 720
    title: "Storage Time Machine"
    subtitle: "What grew, and when, from snapshots that would stay on this computer."
    ControlUnavailable { feature: "Storage Time Machine" }
    VornText {
        objectName: "timeline-unavailable"
        Layout.fillWidth: true
        textStyle: "bodyLarge"
        wrapMode: Text.Wrap
        text: "The Storage map shows what uses the space right now, and Storage forecast (Advanced tools) how free space has been changing."
    }
}
