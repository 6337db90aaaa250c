// Local history's state, kept current while shown: opening, off with its reason, recording with the
// number of samples so far, or ready with recording off.
import QtQuick
import QtQuick.Layouts
import Vorn

BentoCard {
    id: card
    property QtObject home
    readonly property QtObject history: home ? home.history : null
    title: "Local history"
    objectName: "history-status"

    onHistoryChanged: if (history) history.follow()
    Component.onDestruction: if (history) history.unfollow()

    VornText {
        objectName: "history-status-text"
        textStyle: "bodyMedium"
        color: Theme.tk.ink
        wrapMode: Text.Wrap
        text: {
            if (!card.home || card.home.historyOpening) return "Opening local history…"
            if (!card.history) return card.home.historyFailureTitle + ". " + card.home.historyFailureExplanation
            if (!card.history.hasStatus) return "Reading the state of local history…"
            if (card.history.recording) return "Local history is recording (" + card.history.samples + " samples so far)."
            if (card.history.samples > 0) return "Recording is off. Local history keeps " + card.history.samples + " samples."
            return "Local history is ready. Recording is off."
        }
    }
}
