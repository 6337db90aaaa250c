// A mission page of the home: the page header with its title and subtitle, then the one notice that its
// feature is not available in this build. Its controller is made when the page is and disposed with it.
import QtQuick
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

    ControlUnavailable { feature: page.info.feature || "" }
}
