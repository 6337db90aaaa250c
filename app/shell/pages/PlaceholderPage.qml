// A page whose screen is not in this build yet: its title, what it is for, and a card that says so plainly.
// Anything given as content stands under the card.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    id: page
    property string icon: "construction"
    property string sentence: "This page comes in a later build of Vorn. Nothing here changes your PC."
    property string pageKey

    trailer: EmptyState {
        objectName: "placeholder-" + page.pageKey
        Layout.fillWidth: true
        icon: page.icon
        title: "Not in this build yet"
        message: page.sentence
    }
}
