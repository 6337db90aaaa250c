// Texts that change part of their style keep the app's font families: the badge, the sidebar's product name,
// a smaller or spaced or underlined text and the editable fields all draw in the app's face, not the
// system's fallback; a wrapping text in a layout knows its one-line width and its wrapped height.
import QtQuick
import QtQuick.Layouts
import QtTest
import Vorn

Item {
    id: root
    width: 600
    height: 400

    Component {
        id: badgeComponent
        VornBadge { text: "Beta" }
    }
    Component {
        id: tunedComponent
        Column {
            property alias sized: sized
            property alias spaced: spaced
            property alias underlined: underlined
            property alias heavier: heavier
            VornText { id: sized; textStyle: "titleLarge"; pixelSize: 15; text: "Vorn" }
            VornText { id: spaced; textStyle: "labelSmall"; letterSpacing: 0.3; text: "BETA" }
            VornText { id: underlined; textStyle: "labelLarge"; underline: true; text: "Expert options" }
            VornText { id: heavier; textStyle: "bodyLarge"; weight: Font.DemiBold; text: "Storage" }
        }
    }
    // A wrapping text in a layout, as the pages hold them, beside the same text alone on one line.
    Component {
        id: layoutComponent
        Item {
            property alias wrapped: wrapped
            property alias single: single
            property alias icon: icon
            ColumnLayout {
                width: 160
                VornText { id: wrapped; Layout.fillWidth: true; wrapMode: Text.Wrap; text: "Moving files to the holding folder frees nothing until it is emptied." }
                VornIcon { id: icon; name: "favorite_border"; size: 20 }
            }
            VornText { id: single; text: wrapped.text }
        }
    }
    Component {
        id: fieldComponent
        TextInput { font: Theme.textFont(14); text: "rule" }
    }

    TestCase {
        name: "Fonts"
        when: windowShown

        function childText(item) {
            for (let i = 0; i < item.children.length; ++i)
                if (item.children[i].text !== undefined) return item.children[i]
            return null
        }

        function test_overridesKeepTheAppFamily() {
            const family = Theme.fontFamilies[0]
            const badge = createTemporaryObject(badgeComponent, root)
            const label = childText(badge)
            verify(label !== null)
            compare(label.font.family, family)
            fuzzyCompare(label.font.letterSpacing, 0.3, 0.01)

            const t = createTemporaryObject(tunedComponent, root)
            for (const item of [t.sized, t.spaced, t.underlined, t.heavier])
                compare(item.font.family, family, item.text)
            fuzzyCompare(t.sized.font.pointSize, Theme.styleFont("titleLarge", 15).pointSize, 0.001)
            verify(t.sized.font.pointSize < Theme.font("titleLarge").pointSize)
            fuzzyCompare(t.spaced.font.letterSpacing, 0.3, 0.01)
            verify(t.underlined.font.underline)
            compare(t.heavier.font.weight, Font.DemiBold)
            // The overrides leave the rest of the style as it is.
            compare(t.sized.font.weight, Theme.font("titleLarge").weight)
            compare(t.spaced.font.pointSize, Theme.font("labelSmall").pointSize)

            const field = createTemporaryObject(fieldComponent, root)
            compare(field.font.family, family)
            fuzzyCompare(field.font.pointSize, Theme.textFont(14).pointSize, 0.001)
        }

        // The implicit size a text works out with its first layout is the one a later layout would give: the
        // width it takes on one line, and the height of the lines it wraps to; both follow a new text.
        function test_implicitSizeOfAWrappingTextInALayout() {
            const t = createTemporaryObject(layoutComponent, root)
            waitForRendering(t)
            compare(t.wrapped.width, 160)
            verify(t.wrapped.lineCount > 1)
            fuzzyCompare(t.wrapped.implicitWidth, t.single.implicitWidth, 0.5)
            verify(t.wrapped.implicitWidth > 160)
            compare(t.wrapped.implicitHeight, t.wrapped.lineCount * t.single.implicitHeight)
            compare(t.wrapped.height, t.wrapped.implicitHeight)
            verify(t.icon.implicitWidth > 0)
            t.wrapped.text = "Emptied."
            compare(t.wrapped.lineCount, 1)
            compare(t.wrapped.implicitHeight, t.single.implicitHeight)
            verify(t.wrapped.implicitWidth < 160)
        }
    }
}
