// The storage map: for the folder the user picks, a treemap of its subfolders, the kinds of files at the
// root, the largest subfolders and files, and drill-down with a breadcrumb (Escape, Backspace or Alt+Left goes back).
// Read-only. Everything shown comes from the XRayController; `choose()` asks for a folder and maps it.
import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Vorn

ShellPage {
    id: page
    property QtObject controller
    property var choose: function() {}
    property var highlight: null
    readonly property var folder: controller ? controller.folder : ({})
    readonly property bool showReport: controller && controller.hasReport && !controller.running
    objectName: "xray-screen"
    title: "Storage map"
    subtitle: controller && controller.hasReport ? "Where the space went. Read-only."
                                                  : "See where space went, folder by folder. Read-only: sizes and names, nothing else."
    focus: true
    // Escape, Backspace and Alt+Left go back one step: up a level, then from the top of a map made by "Map this
    // folder" to the map it came from.
    Keys.onPressed: event => {
        const modifiers = event.modifiers & ~Qt.KeypadModifier
        const back = (event.key === Qt.Key_Escape || event.key === Qt.Key_Backspace) && modifiers === Qt.NoModifier
                  || event.key === Qt.Key_Left && modifiers === Qt.AltModifier
        if (back && controller) {
            goBack(() => controller.back())
            event.accepted = true
        }
    }
    // By keyboard, the control that opened each level: the way back up gives it the focus again, and a level
    // opened puts the focus on the page's first control. A click keeps no trail.
    property var openedBy: []
    function openFolder(path) {
        const focused = page.Window.activeFocusItem
        const name = focused ? focused.objectName : ""
        if (!controller.open(path)) return
        if (InputWatch.keyboard && name.length > 0) {
            openedBy.push(name)
            levelFocus.give(page, "")
        } else {
            openedBy = []
        }
    }
    function goBack(step) {
        const opener = openedBy.length > 0 ? openedBy.pop() : ""
        step()
        if (InputWatch.keyboard && opener.length > 0) levelFocus.give(page, opener)
    }
    // Held apart from the page's content, which is laid out in a column.
    readonly property FocusLater levelFocus: FocusLater {}
    Component.onCompleted: { if (controller) controller.toRoot(); forceActiveFocus() }
    Connections {
        target: page.controller
        function onChanged() {
            page.highlight = null
            // Opening a folder by keyboard takes the focused row away: the page takes the focus back, so that
            // Backspace and Escape still go up.
            // Read now: the key press is over by the time the focus is looked at.
            page.changedByKey = InputWatch.keyboard
            Qt.callLater(page.keepFocus)
        }
    }
    // Only when the focus fell back to the page or to what holds it, never away from another part of the window.
    property bool changedByKey: false
    function keepFocus() {
        // A folder that could not open by keyboard: its answer takes the focus, which scrolls it into view.
        // A click moves nothing.
        if (closedNote.visible && mapButton.visible) {
            if (changedByKey) mapButton.forceActiveFocus(Qt.TabFocusReason)
            return
        }
        const focused = page.Window.activeFocusItem
        for (let above = page; above; above = above.parent)
            if (!focused || focused === above) { page.forceActiveFocus(); return }
    }

    actions: [
        VornButton {
            objectName: page.controller && page.controller.running ? "xray-cancel" : "xray-choose"
            kind: page.controller && page.controller.running ? "outlined" : "filled"
            icon.name: page.controller && page.controller.running ? "" : "folder_open"
            text: page.controller && page.controller.running ? "Cancel"
                : page.controller && page.controller.hasReport ? "Scan another folder" : "Choose a folder"
            // While it measures, the progress is read where the focus is: Qt 6.4 has no live region.
            Accessible.description: page.controller && page.controller.running ? page.controller.progressText : ""
            onClicked: page.controller.running ? page.controller.cancel() : page.choose()
        }
    ]

    BentoCard {
        Layout.fillWidth: true
        visible: page.controller && page.controller.running
        RowLayout {
            spacing: 12
            BusyBar { Layout.preferredWidth: 48; label: "Measuring" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                VornText {
                    Layout.fillWidth: true
                    textStyle: "bodyLarge"
                    elide: Text.ElideMiddle
                    text: "Measuring " + (page.controller ? page.controller.root : "")
                }
                VornText {
                    objectName: "xray-progress"
                    textStyle: "bodySmall"
                    text: page.controller ? page.controller.progressText : ""
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
    VornText {
        objectName: "xray-error"
        visible: page.controller && !page.controller.running && page.controller.error.length > 0
        Layout.fillWidth: true
        textStyle: "bodyMedium"
        color: Theme.tk.dangerTone
        wrapMode: Text.Wrap
        text: page.controller ? page.controller.error : ""
    }
    EmptyState {
        Layout.fillWidth: true
        visible: page.controller && !page.controller.running && !page.controller.hasReport
        icon: "account_tree"
        title: "No folder measured yet"
        message: "Choose a folder to map. Vorn reads sizes and names only; nothing is changed or uploaded."
        action: VornButton { kind: "filled"; text: "Choose a folder"; onClicked: page.choose() }
    }

    // Summary
    ColumnLayout {
        Layout.fillWidth: true
        visible: page.showReport
        spacing: 6
        // After "Map this folder": the map it came from, where it was left.
        VornButton {
            objectName: "xray-back-to-map"
            visible: page.controller && page.controller.backText.length > 0
            kind: "text"
            text: "← " + (page.controller ? page.controller.backText : "")
            Accessible.name: page.controller ? page.controller.backText : ""
            onClicked: page.controller.backToEarlier()
        }
        Flow {
            Layout.fillWidth: true
            spacing: 4
            Repeater {
                model: page.controller ? page.controller.crumbs : []
                Row {
                    id: entry2
                    required property var modelData
                    required property int index
                    readonly property bool last: index === page.controller.crumbs.length - 1
                    objectName: "xray-crumb-" + index
                    // Every crumb as tall as a button, so the current one sits on the same line as the others.
                    height: crumbButton.implicitHeight
                    spacing: 4
                    VornIcon { visible: entry2.index > 0; name: "chevron_right"; anchors.verticalCenter: parent.verticalCenter }
                    VornText { visible: entry2.last; textStyle: "titleMedium"; text: entry2.modelData.name; anchors.verticalCenter: parent.verticalCenter }
                    VornButton {
                        id: crumbButton
                        visible: !entry2.last
                        anchors.verticalCenter: parent.verticalCenter
                        kind: "text"
                        text: entry2.modelData.name
                        onClicked: {
                            page.openedBy = []
                            page.controller.goTo(entry2.modelData.index)
                        }
                    }
                }
            }
            VornButton {
                id: upButton
                objectName: "xray-up"
                visible: page.controller && page.controller.canGoUp
                kind: "text"
                text: "↑"
                Accessible.name: "Up one level (Esc)"
                VornToolTip { visible: upButton.hovered; text: "Up one level (Esc)" }
                onClicked: page.goBack(() => page.controller.up())
            }
        }
        RowLayout {
            spacing: 12
            MetricText { objectName: "xray-size"; size: 30; text: page.folder.size || "" }
            VornText { textStyle: "bodyMedium"; text: page.folder.summary || "" }
        }
        VornText {
            objectName: "xray-path"
            Layout.fillWidth: true
            textStyle: "bodySmall"
            elide: Text.ElideMiddle
            text: page.folder.path || ""
        }
        RowLayout {
            objectName: "xray-truncated"
            visible: page.folder.truncated === true
            spacing: 8
            VornBadge { text: "Partial"; tone: "caution" }
            VornText { textStyle: "bodySmall"; text: "This folder is large. Totals are a lower bound." }
        }
        VornText {
            objectName: "xray-errors"
            visible: (page.folder.errors || "").length > 0
            textStyle: "bodySmall"
            text: page.folder.errors || ""
        }
        VornText {
            objectName: "xray-changed-note"
            Layout.fillWidth: true
            visible: page.controller.changedNote.length > 0
            textStyle: "bodySmall"
            color: Theme.tk.cautionTone
            wrapMode: Text.Wrap
            text: page.controller.changedNote
        }
    }

    GridLayout {
        Layout.fillWidth: true
        visible: page.showReport
        // From the page's width, not the grid's own: a column count that follows the width it sets loops.
        columns: page.bodyWidth >= 820 ? 2 : 1
        columnSpacing: 12
        rowSpacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 5
            Layout.alignment: Qt.AlignTop
            spacing: 12
            BentoCard {
                objectName: "xray-treemap-card"
                Layout.fillWidth: true
                title: "Treemap of " + (page.folder.name || "")
                Item {
                    implicitHeight: 420
                    Treemap {
                        anchors.fill: parent
                        visible: (page.folder.tiles || []).length > 0
                        items: page.folder.tiles || []
                        selected: page.highlight
                        onTap: item => page.openFolder(item.id)
                        onHover: id => page.highlight = id
                    }
                    VornText {
                        anchors.centerIn: parent
                        visible: (page.folder.tiles || []).length === 0
                        textStyle: "bodyMedium"
                        text: "No subfolders at this level"
                    }
                }
            }
            // The answer to a folder that cannot open: why, and the offer to map it on its own. Under the map, so
            // that the map and the list a click came from stay where they were.
            BentoCard {
                id: closedNote
                objectName: "xray-closed-note"
                Layout.fillWidth: true
                visible: page.showReport && (page.controller.closedFolder.path || "").length > 0
                RowLayout {
                    spacing: 12
                    VornIcon { name: "info_outline"; Layout.alignment: Qt.AlignTop }
                    VornText {
                        objectName: "xray-closed-text"
                        Layout.fillWidth: true
                        textStyle: "bodyMedium"
                        wrapMode: Text.Wrap
                        text: page.controller ? page.controller.closedFolder.text || "" : ""
                    }
                    VornButton {
                        id: mapButton
                        objectName: "xray-map-folder"
                        visible: page.controller && page.controller.closedFolder.mappable === true
                        kind: "outlined"
                        icon.name: "folder_open"
                        text: "Map this folder"
                        onClicked: page.controller.mapClosedFolder()
                    }
                }
            }
            BentoCard {
                objectName: "xray-kinds-card"
                Layout.fillWidth: true
                visible: (page.folder.kinds || []).length > 0
                title: "By kind"
                subtitle: page.folder.kindsSubtitle || ""
                SegmentedBar { thickness: 10; showLegend: true; segments: page.folder.kinds || [] }
            }
        }
        BentoCard {
            objectName: "xray-largest-card"
            Layout.fillWidth: true
            Layout.preferredWidth: 3
            Layout.alignment: Qt.AlignTop
            title: "Largest in " + (page.folder.name || "")
            ColumnLayout {
                spacing: 2
                VornText {
                    visible: (page.folder.rows || []).length === 0
                    textStyle: "bodyMedium"
                    text: "No subfolders at this level"
                }
                Repeater {
                    model: page.folder.rows || []
                    T.AbstractButton {
                        id: row
                        required property var modelData
                        // A folder opens, or answers why it cannot; the line for the smaller folders does neither.
                        readonly property bool active: !modelData.rest
                        objectName: "xray-row-" + modelData.name
                        Layout.fillWidth: true
                        implicitHeight: 40
                        hoverEnabled: active
                        focusPolicy: active ? Qt.StrongFocus : Qt.NoFocus
                        Accessible.role: active ? Accessible.Button : Accessible.StaticText
                        Accessible.name: modelData.spoken + (modelData.closed ? ", " + modelData.closed : "")
                        onHoveredChanged: {
                            if (hovered) page.highlight = modelData.path
                            else if (page.highlight === modelData.path) page.highlight = null
                        }
                        onClicked: if (active) page.openFolder(modelData.path)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        HoverHandler { enabled: row.active; cursorShape: Qt.PointingHandCursor }
                        background: Rectangle {
                            radius: 8
                            color: row.active && page.highlight === row.modelData.path ? Theme.tk.hover : "transparent"
                            border.width: row.visualFocus ? Theme.focusRingWidth : 0
                            border.color: Theme.focusRing
                        }
                        contentItem: ColumnLayout {
                            spacing: 3
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                // A subfolder, with or without its own; the last line stands for the folders not listed.
                                VornIcon { name: row.modelData.rest ? "more_horiz" : "folder" }
                                // The row's name says its texts.
                                VornText { objectName: "row-name"; Layout.fillWidth: true; textStyle: "bodyMedium"; color: Theme.tk.ink; elide: Theme.nameElide; text: row.modelData.name; Accessible.ignored: true }
                                VornText {
                                    objectName: "row-closed"
                                    visible: text.length > 0
                                    textStyle: "labelSmall"
                                    color: Theme.tk.inkFaint
                                    text: row.modelData.closed || ""
                                    Accessible.ignored: true
                                }
                                VornText { objectName: "row-size"; textStyle: "labelLarge"; text: row.modelData.size; Accessible.ignored: true }
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 3
                                radius: 2
                                color: Theme.tk.surfaceRaised
                                Rectangle { width: parent.width * row.modelData.fraction; height: parent.height; radius: 2; color: Theme.tk.brandTone }
                            }
                        }
                    }
                }
                VornText {
                    visible: (page.folder.files || []).length > 0
                    Layout.topMargin: 10
                    textStyle: "titleMedium"
                    text: "Largest files"
                }
                Repeater {
                    model: page.folder.files || []
                    RowLayout {
                        id: entry
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8
                        VornIcon { name: "insert_drive_file" }
                        VornText { Layout.fillWidth: true; textStyle: "bodyMedium"; elide: Text.ElideMiddle; text: entry.modelData.path }
                        VornText { textStyle: "labelLarge"; text: entry.modelData.size }
                    }
                }
            }
        }
    }
}
