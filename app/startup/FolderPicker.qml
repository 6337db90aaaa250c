// The platform's folder chooser for the storage pages.
import QtQuick
import QtQuick.Dialogs

FolderDialog {
    title: "Choose a folder to scan"
    acceptLabel: "Scan this folder"
}
