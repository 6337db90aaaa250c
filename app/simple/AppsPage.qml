// The Space page "apps": removing apps is not available in this build.
import QtQuick
import Vorn

ShellPage {
    objectName: "apps-page"
    title: "Apps"
    subtitle: "The applications on this PC and the space they take."
    ControlUnavailable { feature: "Removing apps" }
}
