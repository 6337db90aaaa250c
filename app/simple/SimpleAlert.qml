// A plain dialog: `title` as a heading, `message` under it, an optional `body`, then the `actions`, each on
// a line of its own at full width. It never closes itself: every action does what its caller gives it,
// closing the dialog included. `maxWidth` limits its width (360 for short confirmations and messages, 440
// for the cleanup result sheet, 480 for forms); the content scrolls when the window is too low, and the
// actions stay in view under it.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

T.Popup {
    id: alert
    property string title
    property string message
    property Item body: null
    property list<Item> actions
    property real maxWidth: 360

    // Read as one dialog, named by its title: the item that stands for the popup is the dialog.
    readonly property AccessibleName _dialogName: AccessibleName {
        target: alert.contentItem ? alert.contentItem.parent : null
        name: alert.title
    }
    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: T.Popup.NoAutoClose
    width: parent ? Math.min(maxWidth, parent.width - 32) : maxWidth
    height: parent ? Math.min(implicitHeight, parent.height - 32) : implicitHeight
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.max(16, Math.round((parent.height - height) / 2)) : 0
    // 20 px round the content: 16 here and 4 inside the scrolling area, so that the focus ring drawn just
    // outside a control at the content's edge is not cut off by the area's clip.
    leftPadding: 16
    rightPadding: 16
    topPadding: 16
    bottomPadding: 16
    implicitHeight: content.implicitHeight + 2 * scroller.inset + (actionColumn.visible ? actionColumn.implicitHeight : 0) + topPadding + bottomPadding

    // Where the focus goes as the dialog opens: its first field, else its safe choice, by default the last
    // action on show (the actions end with the one that changes nothing).
    property Item initialFocus: null
    function safeChoice() {
        for (let i = actions.length - 1; i >= 0; --i) if (actions[i].visible && actions[i].enabled) return actions[i]
        return null
    }
    // The control that had the keyboard focus when the dialog opened has it again once the dialog closes, so
    // the keyboard goes on from where it was (and Return does not open another page).
    readonly property DialogFocus focusKeeper: DialogFocus { popup: alert }
    onAboutToShow: focusKeeper.opening()
    onOpened: focusKeeper.opened(initialFocus || safeChoice())
    onClosed: focusKeeper.closed(true)

    onBodyChanged: if (body) body.parent = bodyHolder
    onActionsChanged: placeActions()
    Component.onCompleted: {
        if (body) body.parent = bodyHolder
        placeActions()
    }
    function placeActions() {
        for (let i = 0; i < actions.length; ++i) {
            actions[i].parent = actionColumn
            actions[i].width = Qt.binding(() => actionColumn.width)
        }
    }

    T.Overlay.modal: Rectangle { color: Theme.alpha("#000000", Theme.dark ? 0.55 : 0.32) }
    background: Rectangle {
        color: Theme.tk.surface
        radius: 20
        border.color: Theme.tk.hairline
        border.width: 1
    }

    // The heading, message and body scroll when the window is too low; the actions stay in view under them.
    contentItem: ColumnLayout {
        spacing: 0

        Flickable {
            id: scroller
            objectName: alert.objectName.length > 0 ? alert.objectName + "-scroller" : ""
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: content.implicitHeight + 2 * scroller.inset
            contentHeight: content.implicitHeight + 2 * scroller.inset
            readonly property real inset: 4
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            VornScrollBar { parent: scroller; flickable: scroller }

            ColumnLayout {
                id: content
                x: scroller.inset
                y: scroller.inset
                width: scroller.width - 2 * scroller.inset
                spacing: 0
                VornText {
                    objectName: alert.objectName.length > 0 ? alert.objectName + "-title" : ""
                    Layout.fillWidth: true
                    textStyle: "titleMedium"
                    wrapMode: Text.Wrap
                    text: alert.title
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                VornText {
                    objectName: alert.objectName.length > 0 ? alert.objectName + "-message" : ""
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    visible: alert.message.length > 0
                    textStyle: "bodyMedium"
                    wrapMode: Text.Wrap
                    text: alert.message
                }
                Item {
                    id: bodyHolder
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    visible: alert.body !== null
                    Layout.preferredHeight: alert.body ? alert.body.implicitHeight : 0
                    onWidthChanged: if (alert.body) alert.body.width = width
                    onChildrenChanged: if (alert.body) alert.body.width = width
                }
            }
        }
        Column {
            id: actionColumn
            Layout.fillWidth: true
            Layout.leftMargin: scroller.inset
            Layout.rightMargin: scroller.inset
            topPadding: 16 + 6 - scroller.inset  // the gap after the content, then 6 above each action
            spacing: 6
            visible: alert.actions.length > 0
        }
    }
}
