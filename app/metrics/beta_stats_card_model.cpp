/*
 * Drives the usage-counters card: it forwards switches to the counters, hands their payload to the
 * API and turns the outcome into a text. send() sets sending_, which blocks a second send,
 * switching and deleting until the callback clears it. Changes in the counters are passed on as
 * stateChanged, so canSend is read again.
 */
#include "metrics/beta_stats_card_model.h"

namespace vorn {

BetaStatsCardModel::BetaStatsCardModel(BetaMetrics& metrics, HttpMetricsApi& api, QObject* parent)
    : QObject(parent), metrics_(metrics), api_(api) {
    connect(&metrics_, &BetaMetrics::changed, this, &BetaStatsCardModel::stateChanged);
}

void BetaStatsCardModel::setEnabled(bool on) {
    if (sending_) return;
    metrics_.setEnabled(on);
}

void BetaStatsCardModel::togglePreview() {
    showPreview_ = !showPreview_;
    emit stateChanged();
}

void BetaStatsCardModel::send() {
    if (!canSend()) return;
    sending_ = true;
    resultText_.clear();
    emit stateChanged();
    // Copied now because counts can grow while the request is out; markSent() subtracts only these
    // amounts.
    const BetaMetrics::Counts sent = metrics_.counts();
    QPointer<BetaStatsCardModel> self(this);
    BetaMetrics* metrics = &metrics_;
    api_.send(metrics_.payload(), [self, metrics, sent](bool accepted) {
        // Runs before self is checked, so it must not touch the card's members.
        if (accepted) metrics->markSent(sent);
        if (!self) return;
        self->sending_ = false;
        self->resultText_ = accepted ? QStringLiteral("Sent. Your counts start again from zero.")
                                     : QStringLiteral("Could not send. Nothing was lost; try again later.");
        emit self->stateChanged();
    });
}

void BetaStatsCardModel::deleteAndTurnOff() {
    if (sending_) return;
    metrics_.deleteAll();
    showPreview_ = false;
    resultText_ = metrics_.fileStillOn()
                      ? QStringLiteral("Counting is off, but the counts file could not be deleted or overwritten.")
                      : QStringLiteral("Deleted. Counting is off.");
    emit stateChanged();
}

}  // namespace vorn
