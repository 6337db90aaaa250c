// A mission page of the home: the page header with its title and subtitle, then the one notice that this
// version for Windows does not have its feature; the History page instead points at Clean up › History,
// where Vorn's changes are listed. Its controller is made when the page is and disposed with it.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject home
    property string pageId
    readonly property var info: home ? home.missionPage(pageId) : ({})
    property QtObject controller: null

    objectName: "mission-" + pageId
    topMargin: 8
    title: info.title || ""
    subtitle: info.subtitle || ""

    Component.onCompleted: if (home) controller = home.newMissionController(pageId, page)
    Component.onDestruction: if (controller) controller.dispose()

    ControlUnavailable {
        visible: (page.info.feature || "").length > 0
        feature: page.info.feature || ""
    }
    // Only the History page points elsewhere; the notice pages hold no control at all.
    Loader {
        Layout.fillWidth: true
        active: page.pageId === "actions"
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 12
            EmptyState {
                objectName: "actions-in-cleanup"
                Layout.fillWidth: true
                icon: "history"
                title: "Vorn's changes are listed in Clean up › History"
                message: "The files Vorn moved are listed there, run by run, and each run can be put back from there. Game boost keeps the undo of its own changes on its page."
            }
            VornButton {
                objectName: "actions-open-cleanup-history"
                kind: "filled"
                text: "Open Clean up › History"
                onClicked: page.home.openCleanupHistory()
            }
        }
    }
}
