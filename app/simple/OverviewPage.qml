// The care overview, the page the home shows first: the first-run note, how the PC is doing, the main
// disk's used and free space, and where cleaning happens. Apart from the result sheet of its own cleanup,
// the page changes nothing on the machine.
import QtQuick
import QtQuick.Layouts
import Vorn

Flickable {
    id: page
    // The home's state: navigation, local history and the first-run note's "Got it".
    property QtObject home
    property QtObject overview
    property QtObject prefs
    // The screenshot session's pages carry the evidence label.
    property bool screenshotMode: false
    readonly property QtObject live: overview ? overview.live : null
    readonly property var storage: overview ? overview.storage : ({})
    readonly property bool historyOpen: home !== null && home.historyOpen

    objectName: "overview-page"
    contentHeight: column.implicitHeight + 8 + 24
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
        id: column
        x: Math.max(24, (page.width - 760) / 2)
        y: 8
        width: Math.min(page.width - 48, 760)
        spacing: 0

        PageHeader {
            Layout.fillWidth: true
            title: "Care"
            subtitle: "Is this PC okay? See how it is doing and how full its disk is. Vorn asks before changing anything."
        }
        FirstRunNote {
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            prefs: page.prefs
            onDismissed: page.home.completeOnboarding()
        }
        // Made in the screenshot mode only: a normal start would lay the hidden text out for nothing.
        Loader {
            active: page.screenshotMode
            visible: active
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            sourceComponent: VornText {
                objectName: "evidence-label"
                textStyle: "bodySmall"
                color: Theme.tk.cautionTone
                wrapMode: Text.Wrap
                text: "Evidence build: the storage map covers only the one folder chosen for this review, while the disk numbers describe the whole computer, so the totals will not add up. This is not a normal run."
            }
        }
        HealthSummary {
            Layout.fillWidth: true
            live: page.live
            view: page.overview ? page.overview.health : ({})
            home: page.home
            historyOpen: page.historyOpen
            onOpenHistory: page.home.openFromCare("time-machine")
        }
        StorageCard {
            Layout.fillWidth: true
            Layout.topMargin: 16
            numbers: page.storage
        }
        ReadOnlyCard {
            Layout.fillWidth: true
            Layout.topMargin: 16
            onOpenStorage: page.home.go("storage")
        }
    }

    // The result flow: when the overview's own cleanup reaches its result, one sheet shows it; Done returns
    // that controller to rest and reads storage and the run list again. A result reached while the page was
    // away opens its sheet when the page is shown again.
    readonly property QtObject cleanup: overview ? overview.cleanup : null
    property bool _shown: true
    property bool _sheetOpen: false
    property QtObject _emptier: null
    property Component _resultSheet: null
    Component.onCompleted: Qt.callLater(() => {
        if (page._shown && page.cleanup && page.cleanup.phase === "result") page._changed()
    })
    Component.onDestruction: _shown = false
    Connections {
        target: page.overview
        function onChanged() { page._changed() }
        function onReadingChanged() { page._changed() }
    }
    function _changed() {
        if (!_shown) return
        if (cleanup && cleanup.phase === "result" && !_sheetOpen) {
            _sheetOpen = true
            Qt.callLater(_showResult)
        }
    }
    function _showResult() {
        if (!_shown || !cleanup) {
            _sheetOpen = false
            return
        }
        if (!_emptier) _emptier = overview.emptier
        // Loaded from its file when first shown, so the page's start never loads the sheet's QML.
        if (!_resultSheet) _resultSheet = Qt.createComponent("qrc:/Vorn/control/ResultSheet.qml")
        if (_resultSheet.status === Component.Error) console.warn(_resultSheet.errorString())
        const model = _resultSheet.status === Component.Ready ? home.newResultSheet(cleanup, _emptier) : null
        const sheet = model ? _resultSheet.createObject(page, { model: model }) : null
        if (!sheet) {
            _sheetOpen = false
            return
        }
        sheet.finished.connect(() => {
            sheet.destroy()
            if (!page._shown) return
            page._sheetOpen = false
            page.cleanup.finish()
            page.overview.refreshStorage()
            page.cleanup.loadHistory(true)
        })
        sheet.open()
    }

    // The main disk: used of total, a bar, and what is free right now.
    component StorageCard: BentoCard {
        id: card
        property var numbers: ({})
        readonly property bool known: numbers.state === "known"
        objectName: "storage-card"
        title: "Storage"
        semanticLabel: known ? numbers.label : "Storage"
        inset: 16
        ColumnLayout {
            spacing: 0
            VornText {
                objectName: "storage-unknown"
                visible: !card.known
                Layout.fillWidth: true
                textStyle: "bodyMedium"
                wrapMode: Text.Wrap
                text: card.numbers.text || "Reading your disk…"
            }
            VornText {
                objectName: "storage-used"
                visible: card.known
                Layout.fillWidth: true
                textStyle: "titleLarge"
                wrapMode: Text.Wrap
                text: card.numbers.used || ""
                Accessible.ignored: true  // the card's name says it
            }
            Rectangle {
                objectName: "storage-bar"
                readonly property real share: card.numbers.share || 0
                readonly property string spoken: card.numbers.spoken || ""
                visible: card.known
                Layout.fillWidth: true
                Layout.topMargin: 10
                implicitHeight: 10
                radius: 6
                color: Theme.tk.surfaceRaised
                Accessible.role: Accessible.ProgressBar
                Accessible.name: spoken
                Rectangle {
                    width: parent.width * parent.share
                    height: parent.height
                    radius: 6
                    color: Theme.tk.brandTone
                }
            }
            VornText {
                objectName: "storage-free"
                visible: card.known
                Layout.fillWidth: true
                Layout.topMargin: 10
                textStyle: "bodyLarge"
                text: card.numbers.free || ""
            }
            VornText {
                objectName: "storage-available"
                visible: card.known && card.numbers.available !== undefined
                Layout.fillWidth: true
                Layout.topMargin: 2
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: card.numbers.available || ""
            }
            VornText {
                visible: card.known
                Layout.fillWidth: true
                Layout.topMargin: 2
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: "Moving files to the holding folder frees nothing until it is emptied."
            }
        }
    }

    // Where cleaning happens, and the way to the storage map.
    component ReadOnlyCard: BentoCard {
        id: readOnly
        signal openStorage()
        objectName: "overview-readonly"
        inset: 16
        ColumnLayout {
            spacing: 0
            VornText {
                Layout.fillWidth: true
                textStyle: "titleMedium"
                wrapMode: Text.Wrap
                text: "Cleaning happens on the Clean up page."
            }
            VornText {
                Layout.fillWidth: true
                Layout.topMargin: 4
                textStyle: "bodySmall"
                wrapMode: Text.Wrap
                text: "Under Space, the Clean up page shows every file it would move, and nothing moves before you approve it. To see what takes up the disk, open the Storage map."
            }
            VornButton {
                objectName: "open-storage-map"
                Layout.topMargin: 12
                kind: "outlined"
                text: "Open the Storage map"
                onClicked: readOnly.openStorage()
            }
        }
    }
}
