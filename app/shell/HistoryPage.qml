// A page that needs local history: the history-off body while history is not open (or still opening), the
// page under the recorded-span card for the three analysis pages (`gated`), else the page alone.
import QtQuick
import Vorn

Item {
    id: hp
    property QtObject home
    property Component page
    property bool gated: false

    Loader {
        anchors.fill: parent
        sourceComponent: !hp.home || !hp.home.historyOpen ? historyOff : (hp.gated ? gatedPage : hp.page)
    }
    Component {
        id: historyOff
        HistoryUnavailable { home: hp.home }
    }
    Component {
        id: gatedPage
        NeedsHistory {
            history: hp.home.history
            Loader { anchors.fill: parent; sourceComponent: hp.page }
        }
    }
}
