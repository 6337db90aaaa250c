// The storage map until its screen arrives: the last scan of a folder, in figures.
import QtQuick
import QtQuick.Layouts
import Vorn

PlaceholderPage {
    id: page
    property QtObject home
    readonly property QtObject xray: home ? home.xray : null
    pageKey: "storage"
    title: "Storage map"
    subtitle: "What fills a folder or a drive."
    sentence: "The map by folder and by file type comes in a later build of Vorn. Scanning only reads; it changes nothing."
    actions: [
        VornButton {
            objectName: "storage-scan"
            kind: "filled"
            text: page.xray && page.xray.running ? "Scanning…" : "Scan a folder"
            enabled: page.xray && !page.xray.running
            onClicked: page.home.scanStorage()
        }
    ]

    GridLayout {
        Layout.fillWidth: true
        visible: page.xray && (page.xray.hasReport || page.xray.running)
        columns: page.bodyWidth >= 640 ? 3 : 1
        columnSpacing: 12
        rowSpacing: 12
        StatTile {
            objectName: "storage-total"
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: "pie_chart_outline"
            label: "Size"
            tone: "brand"
            value: page.xray && page.xray.hasReport ? Format.bytes(page.xray.totalBytes) : "…"
            detail: page.xray ? page.xray.root : ""
        }
        StatTile {
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: "description"
            label: "Files"
            value: page.xray && page.xray.hasReport ? String(page.xray.files) : String(page.xray ? page.xray.entriesSeen : 0)
            detail: page.xray && page.xray.running ? "Scanning…" : ""
        }
        StatTile {
            Layout.fillWidth: true
            Layout.fillHeight: true
            icon: "folder_open"
            label: "Folders"
            value: page.xray && page.xray.hasReport ? String(page.xray.directories) : "…"
        }
    }
    VornText {
        objectName: "storage-error"
        Layout.fillWidth: true
        visible: page.xray && page.xray.error.length > 0
        textStyle: "bodyMedium"
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.xray ? "The scan failed: " + page.xray.error : ""
    }
}
