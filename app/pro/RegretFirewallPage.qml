// The Regret Firewall's page: this version for Windows does not run its checks, and the page says so under
// the tool's own name. Clean up still previews every move and keeps each run undoable.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    signal openCleanup()
    objectName: "firewall-page"
    maxWidth: readingWidth
    title: "Regret Firewall"
    subtitle: "Five plain checks it would make on every item in Clean up: is it your only copy, used lately, protected, a shortcut, and can it be undone."
    ControlUnavailable { feature: "Regret Firewall" }
    VornText {
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        wrapMode: Text.Wrap
        text: "Clean up still shows every file before it moves, asks before anything moves, and keeps each run so you can put it back."
    }
    VornButton {
        objectName: "firewall-open-cleanup"
        text: "Open Clean up"
        onClicked: page.openCleanup()
    }
}
