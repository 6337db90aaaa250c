// The cleanup simulator's page: this build cannot run it, and says so.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    objectName: "simulator-page"
    maxWidth: 720
    title: "Cleanup Simulator"
    subtitle: "Find out what a clean-up would do before it does anything."
    VornText {
        objectName: "sim-unavailable"
        Layout.fillWidth: true
        textStyle: "bodyLarge"
        wrapMode: Text.Wrap
        text: "This build cannot run the simulator."
    }
}
