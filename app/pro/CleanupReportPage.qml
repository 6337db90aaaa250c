// The cleanup report page. This build keeps no cleanup history to report on: "Create report" says so under
// the button, and the button is ready again at once.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    objectName: "report-page"
    maxWidth: readingWidth
    CleanupReportModel { id: report }

    PageHeader { Layout.fillWidth: true; title: "Cleanup report" }
    VornText {
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: "A readable summary of everything Vorn has moved: how much, when, and whether it is still in the Trash, plus storage and performance trends with a before and after around the last change. Built on this computer from Vorn's own history. It contains no file names or paths."
    }
    VornButton {
        id: make
        // A disabled button loses the keyboard focus; it gets it back once the report is done.
        property bool refocus: false
        objectName: "report-make"
        kind: "filled"
        text: report.busy ? "Reading history…" : "Create report"
        enabled: !report.busy
        onClicked: {
            refocus = activeFocus
            report.make()
        }
        Connections {
            target: report
            function onChanged() {
                if (report.busy || !make.refocus) return
                make.refocus = false
                make.forceActiveFocus(Qt.TabFocusReason)
            }
        }
    }
    VornText {
        objectName: "report-error"
        Layout.fillWidth: true
        visible: report.error.length > 0
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: report.error
    }
}
