// The finding card: its key, the basis line, the evidence split and the open button.
import QtQuick
import QtTest
import Vorn

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: cardComponent
        FindingCard { width: 700 }
    }
    Component {
        id: rowComponent
        EvidenceRow { label: "Peak"; value: "93%" }
    }

    TestCase {
        name: "FindingCard"
        when: windowShown

        function findByName(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = findByName(item.children[i], name)
                if (hit) return hit
            }
            return null
        }

        function test_basisLine_data() {
            return [
                { tag: "one", evidence: [{label: "Peak", value: "93%"}], text: "Based on 1 measurement" },
                { tag: "three and a limit", evidence: [{label: "A", value: "1"}, {label: "B", value: "2"}, {label: "C", value: "3"},
                                                     {label: "Limitation of the recorder", value: "gaps"}],
                  text: "Based on 3 measurements · limits stated" },
                { tag: "none", evidence: [], text: "Based on 0 measurements" },
                { tag: "lower case is a measurement", evidence: [{label: "limitation", value: "x"}, {label: "A Limitation", value: "y"}],
                  text: "Based on 2 measurements" }
            ]
        }
        function test_basisLine(data) {
            const card = createTemporaryObject(cardComponent, root, {finding: {id: "f1", severity: "warning", title: "T", summary: "S", evidence: data.evidence}})
            compare(card.objectName, "finding-f1")
            compare(findByName(card, "finding-basis").text, data.text)
        }

        function test_expandShowsSuggestionsAndOpenOnlyWhenGiven() {
            const card = createTemporaryObject(cardComponent, root, {finding: {id: "f2", severity: "critical", title: "Memory ran short", summary: "S",
                                                                              evidence: [], nextSteps: []}})
            verify(!card.expanded)
            mouseClick(findByName(card, "finding-toggle"))
            verify(card.expanded)
            verify(!findByName(card, "finding-suggestions").visible)
            verify(!findByName(card, "finding-open").visible)
            card.finding = {id: "f2", severity: "critical", title: "T", summary: "S", evidence: [], nextSteps: ["Close the browser tabs you do not need."]}
            card.openable = true
            verify(findByName(card, "finding-suggestions").visible)
            const open = findByName(card, "finding-open")
            verify(open.visible)
            compare(open.text, "Open")
            let opened = 0
            card.open.connect(() => opened++)
            mouseClick(open)
            compare(opened, 1)
        }

        function test_evidenceRowStacksBelow420() {
            const row = createTemporaryObject(rowComponent, root, {width: 419})
            verify(!row.wide)
            row.width = 420
            verify(row.wide)
        }
    }
}
