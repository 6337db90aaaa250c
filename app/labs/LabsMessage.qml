// A lab's message: the design system's empty state with an icon, a title, a text and an optional button.
import QtQuick
import QtQuick.Layouts
import Vorn

EmptyState {
    property string text
    Layout.fillWidth: true
    message: text
}
