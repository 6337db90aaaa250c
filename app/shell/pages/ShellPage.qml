// The frame of a page in the home: a scrolling column at most 1,280 px wide with 24-px margins, the page
// header on top and the page's content under it.
import QtQuick
import QtQuick.Layouts
import Vorn

Flickable {
    id: page
    property string title
    property string subtitle
    property real maxWidth: 1280
    property list<Item> actions
    default property alias content: column.data
    // Items that stand under the content.
    property alias trailer: trailerColumn.data
    contentHeight: frame.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Item {
        id: frame
        x: Math.max(24, (page.width - page.maxWidth) / 2)
        y: 24
        width: Math.min(page.width - 48, page.maxWidth)
        implicitHeight: header.implicitHeight + column.implicitHeight +
                        (trailerColumn.children.length > 0 ? 12 + trailerColumn.implicitHeight : 0)
        PageHeader {
            id: header
            width: parent.width
            title: page.title
            subtitle: page.subtitle
            actions: page.actions
        }
        ColumnLayout {
            id: column
            y: header.implicitHeight
            width: parent.width
            spacing: 12
        }
        ColumnLayout {
            id: trailerColumn
            y: header.implicitHeight + column.implicitHeight + (column.children.length > 0 ? 12 : 0)
            width: parent.width
            spacing: 12
        }
    }
}
