// The cleanup simulator's page: this version for Windows cannot run it, and says so under the tool's name.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    objectName: "simulator-page"
    maxWidth: 720
    title: "Cleanup Simulator"
    subtitle: "What a clean-up would do, before it does anything."
    ControlUnavailable { feature: "Cleanup Simulator" }
    VornText {
        objectName: "sim-unavailable"
        Layout.fillWidth: true
        textStyle: "bodyLarge"
        wrapMode: Text.Wrap
        text: "Clean up shows what would move, and how much space it would free, before anything moves."
    }
}
