// The frame of a page in the home: a scrolling column at most `maxWidth` (1,280 px) wide with 24-px margins
// (`topMargin` above), the page header on top (none without a title) and the page's content under it.
import QtQuick
import QtQuick.Layouts
import Vorn

Flickable {
    id: page
    property string title
    property string subtitle
    property real maxWidth: 1280
    property real topMargin: 24
    property list<Item> actions
    default property alias content: column.data
    // Items that stand under the content.
    property alias trailer: trailerColumn.data
    contentHeight: frame.implicitHeight + topMargin + 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Item {
        id: frame
        x: Math.max(24, (page.width - page.maxWidth) / 2)
        y: page.topMargin
        width: Math.min(page.width - 48, page.maxWidth)
        readonly property real headerHeight: header.visible ? header.implicitHeight : 0
        implicitHeight: headerHeight + column.implicitHeight +
                        (trailerColumn.children.length > 0 ? 12 + trailerColumn.implicitHeight : 0)
        PageHeader {
            id: header
            visible: page.title.length > 0
            width: parent.width
            title: page.title
            subtitle: page.subtitle
            actions: page.actions
        }
        ColumnLayout {
            id: column
            y: frame.headerHeight
            width: parent.width
            spacing: 12
        }
        ColumnLayout {
            id: trailerColumn
            y: frame.headerHeight + column.implicitHeight + (column.children.length > 0 ? 12 : 0)
            width: parent.width
            spacing: 12
        }
    }
}
