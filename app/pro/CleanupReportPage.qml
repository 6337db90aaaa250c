// The cleanup report page. This version for Windows does not make cleanup reports: the page says so and
// points at Clean up › History, where the runs Vorn made are listed. It offers no button that cannot work.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    signal openCleanupHistory()
    objectName: "report-page"
    maxWidth: readingWidth

    PageHeader { Layout.fillWidth: true; title: "Cleanup report" }
    VornText {
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: "A readable summary of everything Vorn has moved: how much, when, and whether it is still in the holding folder, plus storage and performance trends with a before and after around the last change. It would be built on this computer from Vorn's own history, without file names or paths."
    }
    ControlUnavailable { feature: "Cleanup report" }
    VornText {
        objectName: "report-unavailable"
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: "The runs Vorn made, with how much each moved and whether it can still be put back, are listed in Clean up › History."
    }
    VornButton {
        objectName: "report-open-history"
        text: "Open Clean up › History"
        onClicked: page.openCleanupHistory()
    }
}
