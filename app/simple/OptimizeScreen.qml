// The performance page: not available in this build. It follows the shared performance controller
// (`controller`), which announces nothing on this build.
import QtQuick
import Vorn

ShellPage {
    property QtObject controller
    objectName: "optimize-page"
    topMargin: 8
    title: "Performance"
    subtitle: "Measure first. Vorn only offers an action when the measurement points at one, says what it will change, and measures again afterwards."
    ControlUnavailable { feature: "Performance" }
}
