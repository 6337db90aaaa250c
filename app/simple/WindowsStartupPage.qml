// The startup apps page: reading Windows startup entries is not supported yet, and the page says so.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    objectName: "startup-page"
    maxWidth: readingWidth
    title: "Startup apps"
    subtitle: "What opens by itself when Windows starts."
    BentoCard {
        objectName: "startup-unsupported"
        Layout.fillWidth: true
        title: "Startup apps are not in this version of Vorn for Windows"
        ColumnLayout {
            spacing: 8
            RowLayout {
                spacing: 10
                VornText { textStyle: "labelLarge"; weight: Font.Bold; color: Theme.tk.cautionTone; text: "Unsupported" }
                VornText { textStyle: "bodyMedium"; color: Theme.tk.ink; text: "Reading Windows startup entries" }
            }
            VornText {
                Layout.fillWidth: true
                textStyle: "bodyMedium"
                color: Theme.tk.inkMuted
                wrapMode: Text.Wrap
                text: "Vorn's native engine does not read or change Windows startup apps yet, so nothing is listed here. A list shown without that would be a guess, and Vorn does not guess. Nothing on this PC was changed."
            }
            VornText { Layout.fillWidth: true; textStyle: "bodySmall"; wrapMode: Text.Wrap; text: "Task Manager and Settings > Apps > Startup show this today." }
        }
    }
}
