// The performance page: not available in this build. It follows the shared performance controller
// (`controller`), which announces nothing on this build.
import QtQuick
import Vorn

ShellPage {
    property QtObject controller
    objectName: "optimize-page"
    topMargin: 8
    title: "Performance"
    subtitle: "Vorn would measure first, offer an action only when the measurement points at one, say what it would change, and measure again afterwards."
    ControlUnavailable { feature: "Performance" }
}
