// The confirm sheet answers once per opening, true only for an explicit activation of its confirm button.
import QtQuick
import QtTest
import Vorn

Item {
    id: root
    width: 1100
    height: 720

    VornButton { id: opener; objectName: "opener"; text: "Move" }

    Component {
        id: sheetComponent
        ConfirmSheet {
            property var answers: []
            title: "Move 12 items to the holding folder?"
            whatHappens: holdingFolderWhatHappens
            affected: "12 items, 1.4 GB"
            undo: holdingFolderUndo
            whatMayBeLost: "Nothing while the items remain in the holding folder."
            confirmLabel: holdingFolderConfirm
            onAnswered: (confirmed) => answers.push(confirmed)
        }
    }

    TestCase {
        name: "ConfirmSheet"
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
        function openSheet() {
            const sheet = createTemporaryObject(sheetComponent, root)
            sheet.open()
            tryCompare(sheet, "opened", true)
            return sheet
        }

        function test_focusStartsOnCancelAndEnterDoesNotApprove() {
            const sheet = openSheet()
            const cancel = findByName(sheet.contentItem, "confirm-cancel")
            tryVerify(() => cancel.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(sheet, "visible", false)
            compare(sheet.answers, [false])
        }

        function test_enterElsewhereInTheSheetNeverApproves() {
            const sheet = openSheet()
            findByName(sheet.contentItem, "confirm-what").forceActiveFocus()
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Return)
            verify(sheet.visible)
            compare(sheet.answers, [])
            sheet.close()
            tryCompare(sheet, "visible", false)
            compare(sheet.answers, [false])
        }

        function test_confirmButtonAnswersTrueOnce() {
            const sheet = openSheet()
            let called = []
            sheet.close()
            tryCompare(sheet, "visible", false)
            sheet.answers = []
            sheet.ask((ok) => called.push(ok))
            tryCompare(sheet, "opened", true)
            mouseClick(findByName(sheet.contentItem, "confirm-ok"))
            tryCompare(sheet, "visible", false)
            compare(sheet.answers, [true])
            compare(called, [true])
        }

        function test_escapeAnswersFalseExactlyOnce() {
            const sheet = openSheet()
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            keyClick(Qt.Key_Escape)
            wait(50)
            compare(sheet.answers, [false])
        }

        function test_outsideClickAnswersFalseExactlyOnce() {
            const sheet = openSheet()
            mouseClick(root, 10, 10)
            tryCompare(sheet, "visible", false)
            mouseClick(root, 10, 10)
            wait(50)
            compare(sheet.answers, [false])
        }

        // A sheet answered "no" gives the focus back, drawn, to the control that opened it.
        function test_escapeGivesTheFocusBackToTheOpener() {
            opener.forceActiveFocus(Qt.TabFocusReason)
            const sheet = openSheet()
            tryVerify(() => !opener.activeFocus)
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
            tryVerify(() => opener.activeFocus)
            verify(opener.visualFocus)
        }

        function test_wordingAndUndoRow() {
            const sheet = openSheet()
            const what = findByName(sheet.contentItem, "confirm-what")
            verify(what.text.indexOf("Vorn's holding folder") >= 0)
            verify(what.text.indexOf("Trash") < 0)
            const undo = findByName(sheet.contentItem, "confirm-undo")
            verify(undo.text.indexOf("Yes. ") >= 0)
            verify(undo.text.indexOf(String(Theme.tk.goodTone)) >= 0)
            sheet.undoable = false
            verify(undo.text.indexOf("No. ") >= 0)
            verify(undo.text.indexOf("Yes. ") < 0)
            verify(undo.text.indexOf(String(Theme.tk.dangerTone)) >= 0)
            sheet.undo = "<b>x</b>"
            verify(undo.text.indexOf("&lt;b&gt;x") >= 0)  // the caller's text stays text
        }
    }
}
