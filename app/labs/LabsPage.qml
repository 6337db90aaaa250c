// The frame of every labs page: a scrolling page that carries the page's key, the header with the title, the
// subtitle, then the blocks in order with 16 px under each; content centred, 760 px wide at most.
import QtQuick
import QtQuick.Layouts
import Vorn

Flickable {
    id: page
    property string title
    property string subtitle
    default property alias blocks: column.data
    contentHeight: frame.implicitHeight + 8 + 24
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

    ColumnLayout {
        id: frame
        x: Math.max(24, (page.width - 760) / 2)
        y: 8
        width: Math.min(page.width - 48, 760)
        spacing: 0
        PageHeader {
            Layout.fillWidth: true
            title: page.title
        }
        VornText {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            textStyle: "bodyMedium"
            wrapMode: Text.Wrap
            text: page.subtitle
        }
        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 16
        }
    }
}
