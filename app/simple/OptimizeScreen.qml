// The performance page: not available in this build.
import QtQuick
import Vorn

ShellPage {
    objectName: "optimize-page"
    title: "Performance"
    subtitle: "Measure first. Vorn only offers an action when the measurement points at one, says what it will change, and measures again afterwards."
    ControlUnavailable { feature: "Performance" }
}
