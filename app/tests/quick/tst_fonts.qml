// Texts that change part of their style keep the app's font families: the badge, the sidebar's product name,
// a smaller or spaced or underlined text and the editable fields all draw in the app's face, not the
// system's fallback.
import QtQuick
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
    }
}
