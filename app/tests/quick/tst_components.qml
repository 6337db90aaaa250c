// The shared components: keys, texts for assistive technology, keyboard focus and choices.
import QtQuick
import QtTest
import Vorn

Item {
    id: root
    width: 900
    height: 600

    Component {
        id: tileComponent
        StatTile { width: 300; label: "Memory"; value: "11.2 GB"; valueKey: "live-memory" }
    }
    Component {
        id: rangeComponent
        RangeBar {
            property var picked: []
            values: [1, 24, 168]
            selected: 24
            labelOf: function (v) { return v + "h" }
            onChanged: (v) => picked.push(v)
        }
    }
    Component {
        id: buttonsComponent
        Row {
            property alias first: a
            property alias second: b
            VornButton { id: a; text: "One" }
            VornButton { id: b; text: "Two" }
        }
    }
    Component {
        id: headerComponent
        PageHeader {
            title: "Storage"
            subtitle: "Where the space went"
            actions: [ VornButton { text: "Rescan" } ]
        }
    }
    Component {
        id: gridComponent
        BentoGrid {
            BentoItem { span: 8; Rectangle { implicitHeight: 40 } }
            BentoItem { span: 6; Rectangle { implicitHeight: 60 } }
        }
    }

    Component {
        id: fileLoaderComponent
        FileLoader {
            property string label: "One"
            active: false
            file: "qrc:/Vorn/design/VornBadge.qml"
            properties: ({ objectName: "made-badge", text: Qt.binding(() => label) })
        }
    }

    Component {
        id: hoverComponent
        Hoverable { width: 200; height: 80; BentoCard {} }
    }

    TestCase {
        name: "Components"
        when: windowShown

        function findByName(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = findByName(item.children[i], name)
                if (hit) return hit
            }
            return null
        }

        function test_tileCarriesItsKeyAndLabel() {
            const tile = createTemporaryObject(tileComponent, root)
            verify(findByName(tile, "live-memory"))
            compare(findByName(tile, "live-memory").text, "11.2 GB")
            compare(tile.card.Accessible.name, "Memory: 11.2 GB")
            tile.detail = "of 16.0 GB"
            compare(tile.card.Accessible.name, "Memory: 11.2 GB, of 16.0 GB")
        }

        function test_neutralAndDangerTones() {
            const tile = createTemporaryObject(tileComponent, root)
            compare(findByName(tile, "live-memory").color, Theme.tk.ink)
            tile.tone = "danger"
            compare(findByName(tile, "live-memory").color, Theme.tk.dangerTone)
        }

        function test_rangeBarReportsANewChoiceOnly() {
            const bar = createTemporaryObject(rangeComponent, root)
            waitForRendering(bar)
            mouseClick(findByName(bar, "range-24h"))
            compare(bar.picked.length, 0)
            mouseClick(findByName(bar, "range-168h"))
            compare(bar.picked, [168])
            compare(bar.selected, 24)  // the caller decides
        }

        function test_keyboardFocusIsVisible() {
            const row = createTemporaryObject(buttonsComponent, root)
            row.first.forceActiveFocus(Qt.TabFocusReason)
            verify(row.first.visualFocus)
            keyClick(Qt.Key_Tab)
            verify(row.second.activeFocus)
            verify(row.second.visualFocus)
            // The ring is drawn only for keyboard focus.
            verify(!row.first.visualFocus)
        }

        function test_headerStacksItsActionsWhenNarrowForTheTextScale() {
            const header = createTemporaryObject(headerComponent, root, {width: 900})
            verify(!header.stacked)
            Theme.textScale = 2  // 900 / 2 = 450, below 460
            verify(header.stacked)
            Theme.textScale = 1
            verify(!header.stacked)
        }

        function test_hoverRingSwitchesAtOnceUnderReducedMotion() {
            const hov = createTemporaryObject(hoverComponent, root)
            const ring = hov.children[0]
            waitForRendering(hov)
            Theme.reduceMotion = true
            mouseMove(hov, 100, 40)
            verify(hov.hovered)
            compare(ring.color, Theme.alpha(Theme.tk.ink, 0.05))
            mouseMove(root, 890, 590)
            compare(ring.color, Qt.rgba(0, 0, 0, 0))
            Theme.reduceMotion = false  // now it animates over 140 ms
            mouseMove(hov, 100, 40)
            verify(String(ring.color) !== String(Theme.alpha(Theme.tk.ink, 0.05)))
            tryCompare(ring, "color", Theme.alpha(Theme.tk.ink, 0.05), 1000)
            Theme.reduceMotion = true
        }

        function test_fileLoaderMakesItsItemAtEachActivation() {
            const loader = createTemporaryObject(fileLoaderComponent, root)
            compare(loader.item, null)
            compare(loader.status, Loader.Null)
            for (let round = 0; round < 2; ++round) {
                loader.active = true
                verify(loader.item !== null)
                compare(loader.item.objectName, "made-badge")
                compare(loader.item.text, loader.label)
                loader.label = "Two"  // the given binding follows
                compare(loader.item.text, "Two")
                loader.active = false
                compare(loader.item, null)
                loader.label = "One"
            }
        }

        function test_gridSwitchesToOneColumnBelow640() {
            const grid = createTemporaryObject(gridComponent, root, {width: 639})
            waitForItemPolished(grid)
            verify(grid.compact)
            compare(grid.implicitHeight, 40 + 12 + 60 + 12)
            grid.width = 640
            waitForItemPolished(grid)
            verify(!grid.compact)
            compare(grid.children[0].width, 640)
            compare(grid.implicitHeight, 40 + 12 + 60 + 12)
        }
    }
}
