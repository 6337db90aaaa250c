// The frame of a page in the home: a scrolling column at most `maxWidth` (1,280 px) wide with 24-px margins
// (`topMargin` above), the page header on top (none without a title) and the page's content under it. It
// scrolls by wheel, by the page keys and by its scroll bar, and keeps the focused control in view.
import QtQuick
import QtQuick.Layouts
import Vorn

Flickable {
    id: page
    property string title
    property string subtitle
    // The one rule for content width: pages that set cards side by side use the full 1,280; pages of one
    // column of rows and text use `readingWidth`.
    readonly property real readingWidth: 760
    property real maxWidth: 1280
    property real topMargin: 24
    property list<Item> actions
    default property alias content: column.data
    // The width the content column gets: what layouts choose their column count from.
    readonly property real bodyWidth: frame.width
    // Items that stand under the content.
    property alias trailer: trailerColumn.data
    contentHeight: frame.implicitHeight + topMargin + 24
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    // The page keys scroll when no control takes them; the home hands on those pressed outside the page.
    function scrollByKey(event) { return scrollBar.keyScroll(event) }
    Keys.onPressed: event => { if (scrollBar.keyScroll(event)) event.accepted = true }
    FocusInView { flickable: page }
    VornScrollBar {
        id: scrollBar
        objectName: "page-scroll-bar"
        parent: page
        flickable: page
    }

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
