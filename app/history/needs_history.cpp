/*
 * Decides whether an analysis page shows alone or behind a card about recording, and exposes that
 * decision to QML. The state is not stored: it is worked out from the controller's current status
 * at each read, and the controller's change signal is passed on so that bindings read again.
 */
#include "history/needs_history.h"

#include <QTimer>

#include "design/format.h"

namespace vorn {

HistoryGate historyGateFor(const std::optional<HistoryStatus>& status) {
    if (!status) return HistoryGate::pageAlone;
    const qint64 span = status->newestMs.value_or(0) - status->oldestMs.value_or(0);
    // Both times are tested as well as the span: with only the newest known, the span would be
    // that whole timestamp and would pass. Oldest 1,000 and newest 259,201,000 give exactly three
    // days, which is enough.
    if (status->oldestMs && status->newestMs && span >= kNeededHistoryMs) return HistoryGate::pageAlone;
    return status->recorder && status->recorder->running ? HistoryGate::recordingCard : HistoryGate::recordCard;
}

QString historyGateSentence(HistoryGate gate, qint64 samples) {
    switch (gate) {
    case HistoryGate::recordingCard:
        return QStringLiteral("This page needs a few days of recorded history. Vorn is recording now (%1 so "
                              "far), so it will fill in by itself.")
            .arg(countText(samples, QStringLiteral("sample")));
    case HistoryGate::recordCard:
        return QStringLiteral("This page needs a few days of recorded history. Turn on recording in Settings and it "
                              "will fill in over time.");
    case HistoryGate::pageAlone:
        break;
    }
    return {};
}

void NeedsHistoryGate::setHistory(QObject* history) {
    auto* controller = qobject_cast<HistoryController*>(history);
    // Setting the same controller again must stop here, or its signal would be connected twice.
    if (controller == history_) return;
    if (history_) disconnect(history_, nullptr, this, nullptr);
    history_ = controller;
    if (history_) {
        connect(history_, &HistoryController::changed, this, &NeedsHistoryGate::changed);
        if (!history_->hasStatus()) {
            QPointer<HistoryController> c = history_;
            // Waits for the next turn of the event loop and then checks again, since a status may
            // have arrived or the controller may be gone. With this as context, the call is
            // dropped if the gate is destroyed first.
            QTimer::singleShot(0, this, [c] {
                if (c && !c->hasStatus()) c->refresh();
            });
        }
    }
    emit changed();
}

HistoryGate NeedsHistoryGate::gate() const {
    return history_ ? historyGateFor(history_->status()) : HistoryGate::pageAlone;
}

QString NeedsHistoryGate::sentence() const {
    // A recorder that could not start says why in place of the offer to record.
    if (history_ && gate() == HistoryGate::recordCard && !history_->error().isEmpty()) return history_->error();
    return historyGateSentence(gate(), history_ ? history_->samples() : 0);
}

void NeedsHistoryGate::turnOnRecording() {
    if (history_) history_->setRecording(true);
}

}  // namespace vorn
