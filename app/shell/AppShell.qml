// The navigation frame, laid out by its width: below 900 px an app bar with the page title and a menu button
// that opens a drawer holding the sidebar and its footer; from 900 px to 1,179 px the 72-px rail with the
// footer's entries as icons; from 1,180 px the 232-px sidebar with the footer. The side navigation stands
// apart from the content by a 1-px hairline; the content shows the banner (when given) above the page on the
// backdrop.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

Item {
    id: shell
    property var destinations: []
    property string highlighted
    property string title
    // "drawer", "rail" or "sidebar" (the home computes it from the width).
    property string layout: "sidebar"
    property Component footer
    // The footer's entries as icons, for the rail.
    property Component railFooter
    property Component banner
    default property alias page: pageSlot.data
    signal chosen(string id)
    readonly property alias drawer: drawer

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Only the navigation the width shows is built; the rail's QML is loaded only then too.
        FileLoader {
            active: shell.layout === "rail"
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: 72
            file: "qrc:/Vorn/shell/Rail.qml"
            properties: ({ objectName: "shell-rail", destinations: Qt.binding(() => shell.destinations),
                           highlighted: Qt.binding(() => shell.highlighted), footer: Qt.binding(() => shell.railFooter) })
            onLoaded: item.chosen.connect(id => shell.chosen(id))
        }
        Loader {
            active: shell.layout === "sidebar"
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: 232
            sourceComponent: Sidebar {
                objectName: "shell-sidebar"
                destinations: shell.destinations
                highlighted: shell.highlighted
                footer: shell.footer
                onChosen: id => shell.chosen(id)
            }
        }
        Rectangle {
            visible: shell.layout !== "drawer"
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.tk.hairline
        }

        VornBackdrop {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Rectangle {
                    objectName: "app-bar"
                    visible: shell.layout === "drawer"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 56
                    color: Theme.tk.canvas
                    // Built in the drawer's layout only: hidden, its title and icon would still be laid out at
                    // every start, each in a font size of its own.
                    Loader {
                        anchors.fill: parent
                        anchors.leftMargin: 8
                        anchors.rightMargin: 16
                        active: shell.layout === "drawer"
                        sourceComponent: RowLayout {
                            spacing: 8
                            NavItem {
                                objectName: "open-nav"
                                implicitWidth: 40
                                implicitHeight: 40
                                label: "Open navigation"
                                onClicked: drawer.open()
                                VornIcon {
                                    anchors.centerIn: parent
                                    name: "menu"
                                    size: 22
                                    color: Theme.tk.ink
                                }
                            }
                            VornText {
                                objectName: "app-bar-title"
                                Layout.fillWidth: true
                                textStyle: "titleLarge"
                                text: shell.title
                                elide: Text.ElideRight
                            }
                        }
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.tk.hairline
                    }
                }

                Loader {
                    Layout.fillWidth: true
                    sourceComponent: shell.banner
                    visible: shell.banner !== null
                }

                Item {
                    id: pageSlot
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                }
            }
        }
    }

    T.Drawer {
        id: drawer
        objectName: "nav-drawer"
        edge: Qt.LeftEdge
        width: 232
        height: shell.height
        modal: true
        dim: true
        interactive: shell.layout === "drawer"
        enter: Transition { NumberAnimation { property: "position"; to: 1; duration: Theme.motion(180) } }
        exit: Transition { NumberAnimation { property: "position"; to: 0; duration: Theme.motion(160) } }
        T.Overlay.modal: Rectangle { color: Theme.alpha(Theme.tk.overlay, 0.5) }
        background: Rectangle { color: Theme.tk.sidebar }
        // Built while the drawer is shown only: the width the shell is first made at would otherwise build it
        // at every start.
        contentItem: Loader {
            active: shell.layout === "drawer" && drawer.visible
            sourceComponent: Sidebar {
                keyPrefix: "drawer-nav-"
                destinations: shell.destinations
                highlighted: shell.highlighted
                footer: shell.footer
                // The drawer closes first; the page changes after.
                onChosen: id => {
                    drawer.close()
                    shell.chosen(id)
                }
            }
        }
    }
    onLayoutChanged: if (layout !== "drawer" && drawer.opened) drawer.close()
}
