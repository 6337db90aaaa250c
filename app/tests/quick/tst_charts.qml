// The charts' interactions: drag to zoom, the shared cursor, keys, the live chart's states, the treemap's
// hover and open.
import QtQuick
import QtTest
import Vorn

Item {
    id: root
    width: 1000
    height: 700

    readonly property real ten: 1709805600000
    function hourData() {
        const buckets = []
        for (let i = 0; i < 6; ++i)
            buckets.push({start: root.ten + i * 600000, end: root.ten + (i + 1) * 600000, samples: 2, min: 10 + i, mean: 20 + i, max: 30 + i})
        return {buckets: buckets, gaps: [], raw_samples: 12}
    }

    Component {
        id: chartComponent
        InteractiveChart {
            property var zooms: []
            property var taps: []
            width: 600
            title: "Processor"
            chartData: root.hourData()
            onZoom: (a, b) => zooms.push([a, b])
            onMarkerTapped: (m) => taps.push(m.label)
        }
    }
    Component { id: syncComponent; ChartSync {} }
    Component {
        id: liveComponent
        LiveChart { width: 474; height: 140; capacity: 45; stepSeconds: 4 }
    }
    Component {
        id: treemapComponent
        Treemap {
            property var opened: []
            property var hovers: []
            width: 600
            height: 400
            items: [
                {id: "a", label: "Documents", valueText: "5 GB", value: 5, openable: true},
                {id: "b", label: "Pictures", valueText: "3 GB", value: 3, openable: true},
                {id: "files", label: "Files here", valueText: "2 GB", value: 2, openable: false}
            ]
            onTap: (item) => opened.push(item.id)
            onHover: (id) => hovers.push(id)
        }
    }

    TestCase {
        name: "Charts"
        when: windowShown

        function findByName(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = findByName(item.children[i], name)
                if (hit) return hit
            }
            return null
        }

        function drag(plot, from, to) {
            mousePress(plot, from, 50)
            mouseMove(plot, (from + to) / 2, 50)
            mouseMove(plot, to, 50)
            mouseRelease(plot, to, 50)
        }

        function test_dragOf12ZoomsNothingAndOf13ZoomsOnce() {
            const chart = createTemporaryObject(chartComponent, root, {zoomEnabled: true})
            const plot = chart.plot
            waitForRendering(chart)
            drag(plot, 300, 312)
            compare(chart.zooms.length, 0)
            drag(plot, 313, 300)
            compare(chart.zooms.length, 1)
            verify(chart.zooms[0][0] < chart.zooms[0][1])
            compare(chart.zooms[0][0], plot.msAt(300))
            compare(chart.zooms[0][1], plot.msAt(313))
            compare(plot.dragStart, null)
        }

        function test_withoutZoomADragOnlyMovesTheCursor() {
            const chart = createTemporaryObject(chartComponent, root)
            drag(chart.plot, 100, 200)
            compare(chart.zooms.length, 0)
            verify(chart.plot.activeSync.cursor !== undefined)
        }

        function test_sharedCursorAndLeave() {
            const sync = createTemporaryObject(syncComponent, root)
            const first = createTemporaryObject(chartComponent, root, {sync: sync, title: "First"})
            const second = createTemporaryObject(chartComponent, root, {sync: sync, title: "Second", y: 300})
            waitForRendering(second)
            // Half a minute into the bucket of 10:30, wherever the plot's width puts it.
            const x = Math.round(first.plot.xAt(root.ten + 30.5 * 60000))
            mouseMove(first.plot, x - 50, 40)
            mouseMove(first.plot, x, 40)
            compare(sync.cursor, first.plot.msAt(x))
            verify(findByName(first, "tooltip-First").visible)
            verify(findByName(second, "tooltip-Second").visible)
            compare(findByName(second, "tooltip-Second").text, "10:30\naverage 23%\nrange 13% – 33%\n2 samples")
            mouseMove(root, 900, 650)
            compare(sync.cursor, undefined)
            verify(!findByName(second, "tooltip-Second").visible)
        }

        // The gridline labels stand right of the plot, so the line and the marks never run under them, and
        // apart from each other.
        function test_gridLabelsStandBesideThePlotApart() {
            for (const h of [150, 80, 40]) {
                const chart = createTemporaryObject(chartComponent, root, {plotHeight: h,
                    markers: [{start: root.ten, end: root.ten + 60 * 60000, label: "Incident", strong: true}]})
                waitForRendering(chart)
                const labels = []
                for (let i = 0; i < 4; ++i) {
                    const l = findByName(chart, "grid-label-Processor-" + i)
                    if (l && l.visible) labels.push(l)
                }
                verify(labels.length >= (h >= 150 ? 4 : 2), "labels at " + h)
                compare(labels[0].text, "100%")
                for (let i = 0; i < labels.length; ++i) {
                    const box = labels[i].mapToItem(chart.plot, 0, 0)
                    verify(box.x >= chart.plot.width, "label " + labels[i].text + " beside the plot")
                    verify(box.x + labels[i].width <= chart.width + 0.5)
                    if (i > 0) {
                        const above = labels[i - 1].mapToItem(chart.plot, 0, 0)
                        verify(box.y >= above.y + labels[i - 1].height, labels[i].text + " below " + labels[i - 1].text)
                    }
                }
            }
        }

        function test_aFocusedChartDrawsItsRingWithOrWithoutACursor() {
            const other = createTemporaryQmlObject("import QtQuick; Item { activeFocusOnTab: true }", root)
            const chart = createTemporaryObject(chartComponent, root)
            const ring = findByName(chart, "focus-ring-Processor")
            verify(ring)
            for (const mode of ["light", "dark"]) {
                Theme.mode = mode
                other.forceActiveFocus(Qt.TabFocusReason)
                keyClick(Qt.Key_Tab)
                verify(chart.plot.activeFocus, mode)
                compare(chart.plot.cursorShown, false)
                verify(ring.visible, "ring drawn on Tab in " + mode)
                verify(ring.border.width > 0 && ring.border.color.a > 0)
                keyClick(Qt.Key_Right)
                verify(chart.plot.cursorShown)
                verify(ring.visible)
                keyClick(Qt.Key_Escape)      // the cursor goes, the focus stays and is still drawn
                compare(chart.plot.cursorShown, false)
                verify(chart.plot.activeFocus)
                verify(ring.visible, "ring kept after Escape in " + mode)
                other.forceActiveFocus(Qt.TabFocusReason)
                verify(!ring.visible, "no ring without focus in " + mode)
            }
            Theme.mode = "system"
        }

        function test_keysStepFromBucketToBucket() {
            const chart = createTemporaryObject(chartComponent, root)
            mouseClick(chart.plot, 5, 40)
            verify(chart.plot.activeFocus)
            keyClick(Qt.Key_Home)
            keyClick(Qt.Key_Right)
            compare(chart.plot.activeSync.cursor, root.ten + 15 * 60000)
            keyClick(Qt.Key_End)
            keyClick(Qt.Key_Right)
            compare(chart.plot.activeSync.cursor, root.ten + 55 * 60000)
            // Alt+Left is the window's way back: the chart leaves it alone.
            keyClick(Qt.Key_Left, Qt.AltModifier)
            compare(chart.plot.activeSync.cursor, root.ten + 55 * 60000)
            keyClick(Qt.Key_Escape)
            compare(chart.plot.activeSync.cursor, undefined)
        }

        function test_tapInsideAMarkerReportsIt() {
            const chart = createTemporaryObject(chartComponent, root,
                {markers: [{start: root.ten + 10 * 60000, end: root.ten + 20 * 60000, label: "Incident", strong: true}]})
            mouseClick(chart.plot, 150, 40)  // 10:15
            compare(chart.taps, ["Incident"])
            mouseClick(chart.plot, 450, 40)
            compare(chart.taps, ["Incident"])
        }

        function test_emptyAndSingleReading() {
            const chart = createTemporaryObject(chartComponent, root, {chartData: {buckets: [], gaps: [], raw_samples: 0}})
            verify(findByName(chart, "empty-Processor").visible)
            compare(findByName(chart, "empty-Processor").Accessible.name, "Processor: no data in this range")
            chart.chartData = {buckets: [{start: root.ten, end: root.ten + 60000, samples: 1, min: 5, mean: 5, max: 5}], gaps: [], raw_samples: 1}
            compare(chart.plot.Accessible.name, "Processor: lowest 5.0%, average 5.0%, highest 5.0% across 1 samples. Use left and right arrow keys to read values.")
            verify(!findByName(chart, "empty-Processor").visible)
            verify(findByName(chart, "single-Processor").visible)
        }

        function test_liveChartWaitsThenPlotsAndReadsOut() {
            const live = createTemporaryObject(liveComponent, root, {series: [{label: "Processor", values: [40], unit: "%"}]})
            verify(findByName(live, "live-collecting").visible)
            const values = []
            for (let i = 0; i < 45; ++i) values.push(i)
            live.series = [{label: "Processor", values: values, unit: "%"}]
            verify(!findByName(live, "live-collecting").visible)
            compare(live.Accessible.name, "Live Processor chart, last 180 seconds")
            waitForRendering(live)
            mouseMove(live, 400, 60)
            mouseMove(live, 473, 60)
            compare(live.hovered, 44)
            compare(findByName(live, "live-age").text, "Now")
            live.capacity = 1  // nothing to place the readings on: the waiting state, no division by zero
            verify(findByName(live, "live-collecting").visible)
        }

        function test_treemapTileThatIsNotOpenable() {
            const map = createTemporaryObject(treemapComponent, root)
            waitForRendering(map)
            const files = findByName(map, "xray-tile-files")
            const docs = findByName(map, "xray-tile-a")
            verify(files && docs)
            mouseMove(files, files.width / 2, files.height / 2)
            compare(map.hovered, undefined)        // never the hovered tile
            verify(!docs.dimmed)                   // dims nothing
            tryVerify(() => files.tooltipShown, 1000)  // still explains itself
            mouseClick(files)
            verify(!files.activeFocus)             // a click gives it no focus
            files.forceActiveFocus()
            keyClick(Qt.Key_Return)                // and Enter opens nothing
            compare(map.opened, [])
            mouseMove(docs, docs.width / 2, docs.height / 2)
            compare(map.hovered, "a")
            verify(findByName(map, "xray-tile-b").dimmed)
            docs.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(map.opened, ["a"])
        }
    }
}
