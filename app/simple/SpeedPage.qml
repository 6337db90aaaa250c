// The care drill-down page "speed": not available in this build; leads to Live details and to the
// slowdown finder. It follows the shared performance controller (`controller`), which announces nothing
// on this build.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject home
    property QtObject controller
    objectName: "speed-page"
    maxWidth: readingWidth
    topMargin: 8
    title: "Speed"
    subtitle: "Vorn would show which apps use the most, and what opens when you log in."
    ControlUnavailable { feature: "Speed" }
    VornButton { objectName: "speed-live"; text: "Open Live details"; onClicked: page.home.go("live") }
    SimpleGroup {
        Layout.fillWidth: true
        bottomGap: 20
        SimpleRow {
            objectName: "why-slow-open"
            title: "Why is this PC slow?"
            subtitle: "Vorn looks at what it recorded and names the likely cause, with the evidence."
            chevron: true
            tapAction: () => page.home.go("slowdown")
        }
    }
}
