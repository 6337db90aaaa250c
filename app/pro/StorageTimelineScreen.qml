// The storage timeline's page: this build cannot take its snapshots, and says so.
import QtQuick
import QtQuick.Layouts
import Vorn

ShellPage {
    objectName: "timeline-page"
    maxWidth: 720
    title: "Storage Time Machine"
    subtitle: "See what grew, and when. Saved only on this computer."
    VornText {
        objectName: "timeline-unavailable"
        Layout.fillWidth: true
        textStyle: "bodyLarge"
        wrapMode: Text.Wrap
        text: "This build cannot take snapshots."
    }
}
