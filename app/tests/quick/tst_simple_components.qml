// The simple rows, groups and the plain dialog: when a row is a button, the narrow rule, dividers between
// rows only, and a dialog that only its actions close.
import QtQuick
import QtTest
import Vorn

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: plainRow
        SimpleRow { width: 400; title: "Storage"; subtitle: "Where the space went" }
    }
    Component {
        id: tapRow
        SimpleRow {
            property int taps: 0
            width: 400
            title: "Timeline"
            tapAction: () => taps++
        }
    }
    Component {
        id: stackRow
        SimpleRow {
            stackOnNarrow: true
            title: "Recording"
            trailing: VornButton { objectName: "row-switch"; text: "Turn on" }
        }
    }
    Component {
        id: stackRowWithoutEnd
        SimpleRow { stackOnNarrow: true; title: "Recording" }
    }
    Component {
        id: oneRowGroup
        SimpleGroup {
            width: 400
            SimpleRow { title: "One" }
        }
    }
    Component {
        id: threeRowGroup
        SimpleGroup {
            width: 400
            title: "Tools"
            label: "Tool list"
            SimpleRow { title: "One" }
            SimpleRow { title: "Two" }
            SimpleRow { title: "Three" }
        }
    }
    Component {
        id: alertComponent
        SimpleAlert {
            id: counting
            property int yes: 0
            title: "Empty the holding folder for these items?"
            message: "This permanently removes 2 items (2.0 MB) that Vorn moved."
            maxWidth: 360
            actions: [
                VornButton { objectName: "alert-yes"; kind: "filled"; text: "Empty holding folder"; onClicked: counting.yes++ },
                VornButton { objectName: "alert-no"; kind: "text"; text: "Cancel" }
            ]
        }
    }

    Component {
        id: bodyAlertComponent
        SimpleAlert {
            id: withBody
            property bool facts: true
            title: "Put back 2 items"
            message: "They are back where they were."
            maxWidth: 440
            body: Column { Rectangle { width: 10; height: 120; visible: withBody.facts } }
            actions: [ VornButton { text: "Done" } ]
        }
    }

    TestCase {
        name: "SimpleComponents"
        when: windowShown

        function findByName(item, name) {
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const hit = findByName(kids[i], name)
                if (hit) return hit
            }
            return null
        }
        function dividers(group) {
            return findByName(group, "group-dividers").count
        }

        function test_aRowWithoutAnActionIsPlainText() {
            const row = createTemporaryObject(plainRow, root)
            waitForRendering(row)
            verify(!row.interactive)
            compare(row.Accessible.role, Accessible.StaticText)
            compare(row.focusPolicy, Qt.NoFocus)
            mouseMove(row, 100, 20)
            compare(row.background.color, Qt.rgba(0, 0, 0, 0))
        }

        function test_aRowWithAnActionIsOneButton() {
            const row = createTemporaryObject(tapRow, root)
            waitForRendering(row)
            compare(row.Accessible.role, Accessible.Button)
            compare(row.Accessible.name, "Timeline")
            row.subtitle = "Charts of what this PC recorded"
            compare(row.Accessible.name, "Timeline, Charts of what this PC recorded")
            mouseMove(row, 100, 20)
            compare(row.background.color, Theme.tk.hover)
            mouseClick(row)
            compare(row.taps, 1)
            row.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(row.taps, 3)
        }

        function test_theEndPartStacksBelow440InsideTheMargins() {
            const row = createTemporaryObject(stackRow, root, {width: 439 + 32})
            verify(row.narrow)
            const button = findByName(row, "row-switch")
            waitForItemPolished(row)
            verify(button.mapToItem(row, 0, 0).y > 30)
            row.width = 440 + 32
            verify(!row.narrow)
            const wide = createTemporaryObject(stackRowWithoutEnd, root, {width: 200})
            verify(!wide.narrow)
        }

        function test_dividersStandOnlyBetweenRows() {
            const one = createTemporaryObject(oneRowGroup, root)
            waitForRendering(one)
            compare(dividers(one), 0)
            const three = createTemporaryObject(threeRowGroup, root)
            waitForRendering(three)
            compare(dividers(three), 2)
            compare(three.Accessible.name, "Tool list")
        }

        function test_theDialogClosesOnlyThroughItsActions() {
            const alert = createTemporaryObject(alertComponent, root)
            alert.open()
            tryCompare(alert, "opened", true)
            compare(alert.width, 360)
            const yes = findByName(alert.contentItem, "alert-yes")
            const no = findByName(alert.contentItem, "alert-no")
            compare(yes.width, no.width)
            compare(yes.width, 360 - 40)
            tryVerify(() => no.y >= yes.y + yes.height + 6)
            mouseClick(root, 10, 10)
            keyClick(Qt.Key_Escape)
            verify(alert.opened)
            mouseClick(yes)
            compare(alert.yes, 1)
            verify(alert.opened)
            alert.close()
        }

        function test_theDialogFollowsItsBodysHeight() {
            const alert = createTemporaryObject(bodyAlertComponent, root)
            alert.open()
            tryCompare(alert, "opened", true)
            waitForRendering(alert.contentItem)
            const tall = alert.height
            alert.facts = false
            tryCompare(alert, "height", tall - 120)
            alert.close()
        }
    }
}
