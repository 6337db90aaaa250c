// The Advanced tools list under a back button to Settings: the startup apps row, then the 18 tools, one
// row each in one group; each row opens its page, and one whose page is only the notice that this version
// for Windows does not have it says so.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property QtObject home
    objectName: "advanced-list"
    maxWidth: readingWidth
    topMargin: 8

    // The back button stands above the page's header.
    BackBar {
        objectName: "advanced-back-settings"
        label: "Settings"
        // Named as the way back, not like the sidebar's entry for Settings.
        Accessible.name: "Back to Settings"
        onClicked: page.home.go("settings")
    }
    PageHeader {
        Layout.fillWidth: true
        title: "Advanced tools"
        objectName: "advanced-header"
        // Several entries are marked as not in this version: the header does not call them all things Vorn can do.
        subtitle: "Everything else in Vorn. None of it is needed day to day, and the ones marked are not in this version for Windows."
    }
    SimpleGroup {
        objectName: "advanced-group"
        Layout.fillWidth: true
        bottomGap: 20
        Repeater {
            model: page.home ? page.home.advancedTools : []
            SimpleRow {
                required property var modelData
                objectName: "advanced-" + modelData.id
                title: modelData.title
                subtitle: modelData.subtitle
                iconName: modelData.icon
                note: modelData.note
                chevron: true
                tapAction: () => page.home.go(modelData.id)
            }
        }
    }
}
