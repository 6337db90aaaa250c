// A card: `surface` fill, 1-px `hairline` border, 20-px corners; an optional heading row (`title` in
// titleMedium with `subtitle` under it, `trailing` at the right; shown when title or trailing is set) 12 px
// above the content; `accent` adds a 2-px brandTone strip along the top edge and its corners. The content is the card's child
// (one item, stretched to the card's inner width; use a ColumnLayout for more). Insets: `leftInset`,
// `rightInset`, `topInset`, `bottomInset` (16 each; `inset` sets all four). Announced as one node labelled
// `semanticLabel`, or `title` when that is empty.
import QtQuick
import QtQuick.Layouts
import Vorn

Rectangle {
    id: card
    property string title
    property string subtitle
    property string semanticLabel
    property Item trailing
    property bool accent: false
    property real inset: 16
    property real leftInset: inset
    property real rightInset: inset
    property real topInset: inset
    property real bottomInset: inset
    default property alias content: body.data
    // False when a component built on the card shows the title in its own body (EmptyState).
    property bool headingShown: true
    readonly property bool hasHeading: headingShown && (title.length > 0 || trailing !== null)

    color: Theme.tk.surface
    border.color: Theme.tk.hairline
    border.width: 1
    radius: 20
    implicitWidth: Math.max(hasHeading ? heading.implicitWidth : 0, body.implicitWidth) + leftInset + rightInset
    implicitHeight: topInset + (hasHeading ? heading.implicitHeight + 12 : 0) + body.implicitHeight + bottomInset

    Accessible.role: Accessible.Grouping
    Accessible.name: semanticLabel.length > 0 ? semanticLabel : title

    onTrailingChanged: if (trailing) trailing.parent = trailingSlot

    RowLayout {
        id: heading
        visible: card.hasHeading
        x: card.leftInset
        y: card.topInset
        width: card.width - card.leftInset - card.rightInset
        spacing: 12
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2
            VornText {
                Layout.fillWidth: true
                visible: card.title.length > 0
                textStyle: "titleMedium"
                text: card.title
                elide: Text.ElideRight
                // The card's name says it.
                Accessible.ignored: card.semanticLabel.length === 0 || card.semanticLabel.indexOf(card.title) >= 0
            }
            VornText {
                Layout.fillWidth: true
                visible: card.subtitle.length > 0
                textStyle: "bodySmall"
                text: card.subtitle
                wrapMode: Text.Wrap
            }
        }
        Item {
            id: trailingSlot
            Layout.alignment: Qt.AlignTop
            implicitWidth: card.trailing ? card.trailing.implicitWidth : 0
            implicitHeight: card.trailing ? card.trailing.implicitHeight : 0
        }
    }

    Item {
        id: body
        x: card.leftInset
        y: card.topInset + (card.hasHeading ? heading.implicitHeight + 12 : 0)
        width: card.width - card.leftInset - card.rightInset
        height: Math.max(0, card.height - y - card.bottomInset)
        implicitWidth: {
            let w = 0
            for (let i = 0; i < children.length; ++i)
                if (children[i].visible) w = Math.max(w, children[i].implicitWidth)
            return w
        }
        implicitHeight: {
            let h = 0
            for (let i = 0; i < children.length; ++i)
                if (children[i].visible) h = Math.max(h, children[i].implicitHeight)
            return h
        }
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                const c = children[i]
                c.width = Qt.binding(() => body.width)
            }
        }
    }

    // The strip is the top edge of a card-shaped outline: straight along the top and bent down the rounded
    // corners, cut where the corners end, so it lies on the card's own edge.
    Item {
        objectName: "card-accent"
        visible: card.accent
        width: card.width
        height: card.radius
        clip: true
        Rectangle {
            width: parent.width
            height: card.radius * 2 + 2
            radius: card.radius
            color: "transparent"
            border.width: 2
            border.color: Theme.tk.brandTone
        }
    }
}
