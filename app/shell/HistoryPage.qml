// A page that needs local history: the history-off body while history is not open (or still opening), the
// page under the recorded-span card for the three analysis pages (`gated`), else the page alone. The page is
// loaded from `pageSource` when first shown, made with the properties `pageProperties` gives, and handed to
// `pageLoaded` (when given) once made.
import QtQuick
import Vorn

Item {
    id: hp
    property QtObject home
    property url pageSource
    property var pageProperties: () => ({})
    property var pageLoaded: null
    property bool gated: false

    Loader {
        anchors.fill: parent
        sourceComponent: !hp.home || !hp.home.historyOpen ? historyOff : (hp.gated ? gatedPage : pageBody)
    }
    Component {
        id: historyOff
        HistoryUnavailable { home: hp.home }
    }
    Component {
        id: pageBody
        Loader {
            Component.onCompleted: setSource(hp.pageSource, hp.pageProperties())
            onLoaded: if (hp.pageLoaded) hp.pageLoaded(item)
        }
    }
    Component {
        id: gatedPage
        NeedsHistory {
            history: hp.home.history
            Loader { anchors.fill: parent; sourceComponent: pageBody }
        }
    }
}
