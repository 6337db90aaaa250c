// A page's heading: `title` (headlineSmall, a heading for assistive technology), optional `subtitle`
// (bodyMedium, two lines at most) and `actions` (controls such as range bars and buttons, given as a list
// of items). When the width divided by the text scale is at least 460 the actions stand right of the title,
// otherwise under it. 16 px of space follow the header (included in its height).
import QtQuick
import QtQuick.Layouts
import Vorn

Item {
    id: header
    property string title
    property string subtitle
    property list<Item> actions
    readonly property bool stacked: width / Theme.textScale < 460
    implicitHeight: (stacked ? titleBlock.implicitHeight + (actions.length > 0 ? 8 + actionRow.height : 0)
                             : Math.max(titleBlock.implicitHeight, actions.length > 0 ? actionRow.height : 0)) + 16
    implicitWidth: titleBlock.implicitWidth

    ColumnLayout {
        id: titleBlock
        x: 0
        y: 0
        width: header.stacked || header.actions.length === 0 ? header.width
                                                               : Math.max(0, header.width - 16 - actionRow.width)
        spacing: 3
        VornText {
            objectName: "page-title"
            Layout.fillWidth: true
            textStyle: "headlineSmall"
            text: header.title
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        VornText {
            Layout.fillWidth: true
            visible: header.subtitle.length > 0
            textStyle: "bodyMedium"
            text: header.subtitle
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    Flow {
        id: actionRow
        visible: header.actions.length > 0
        spacing: 8
        width: header.stacked ? header.width : Math.min(implicitRowWidth, header.width * 0.6)
        readonly property real implicitRowWidth: {
            let w = 0
            for (let i = 0; i < header.actions.length; ++i) w += header.actions[i].implicitWidth + (i > 0 ? 8 : 0)
            return w
        }
        x: header.stacked ? 0 : header.width - width
        y: header.stacked ? titleBlock.implicitHeight + 8
                          : Math.max(0, (titleBlock.implicitHeight - height) / 2)
        Component.onCompleted: reparent()
        function reparent() {
            for (let i = 0; i < header.actions.length; ++i) header.actions[i].parent = actionRow
        }
        Connections {
            target: header
            function onActionsChanged() { actionRow.reparent() }
        }
    }
}
