// The Space page "apps": removing apps is not available in this build. It follows the shared apps
// controller (`controller`), whose list stays empty here.
import QtQuick
import Vorn

ShellPage {
    property QtObject controller
    objectName: "apps-page"
    topMargin: 8
    title: "Apps"
    subtitle: "Removing apps you no longer use. Not in this version of Vorn for Windows yet."
    ControlUnavailable { feature: "Removing apps" }
}
