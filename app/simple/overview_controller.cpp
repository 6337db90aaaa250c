/*
 * Ties together the cleanup, care and live controllers behind the care overview and hands their
 * state on as view maps. Changes in cleanup and care are passed on as changed(), while live
 * readings have their own signal, readingChanged(). The control engine and the live controller may
 * each be absent. After dispose() neither signal is relayed.
 */
#include "simple/overview_controller.h"

#include "control/future_steps.h"
#include "simple/health_summary.h"

namespace vorn {

QString carePhaseText(CarePhase phase) {
    switch (phase) {
    case CarePhase::idle: break;
    }
    return QStringLiteral("CarePhase.idle");
}

void CareController::dispose() {
    if (disposed_) return;
    disposed_ = true;
    disconnect(this, nullptr, nullptr, nullptr);
}

OverviewController::OverviewController(std::shared_ptr<JsonControlEngine> control, LiveController* live,
                                       CleanupController::RulesFilter rulesFilter, QObject* parent)
    : QObject(parent), control_(std::move(control)), live_(live) {
    if (control_) {
        CleanupController::Options options;
        options.rulesFilter = std::move(rulesFilter);
        cleanup_ = new CleanupController(control_, std::move(options), this);
        relays_ << connect(cleanup_, &CleanupController::changed, this, &OverviewController::notify);
    }
    care_ = new CareController(this);
    relays_ << connect(care_, &CareController::changed, this, &OverviewController::notify);
    if (live_) {
        relays_ << connect(live_, &LiveController::changed, this, [this] {
            if (!disposed_) emit readingChanged();
        });
    }
}

void OverviewController::notify() {
    if (!disposed_) emit changed();
}

// Created on first use. After dispose() none is created, but one that exists is still returned;
// without a control engine the result is null.
TrashEmptier* OverviewController::emptier() {
    if (!emptier_ && control_ && !disposed_) emptier_ = new TrashEmptier(control_, {}, this);
    return emptier_;
}

StorageNumbers OverviewController::disk() const {
    return storageNumbers(volumes_, live_ ? live_->latest() : std::optional<Snapshot>());
}

QVariantMap OverviewController::storageView() const { return storageCard(disk(), live_ && live_->hasReading()); }

QVariantMap OverviewController::healthView() const {
    // The vorn:: prefix is needed because this method hides the free function of the same name.
    if (!live_) return vorn::healthView(std::nullopt, std::nullopt, 0, false);
    return vorn::healthView(live_->latest(), disk().free, int(live_->cpuHistory().size()), live_->cpuMeasured());
}

QFuture<void> OverviewController::refreshStorage() { return readyVoid(); }

void OverviewController::dispose() {
    if (disposed_) return;
    // Set before the children are disposed, so anything they emit meanwhile is not passed on.
    disposed_ = true;
    // These connections arrive from other objects, so each is cut by its handle; the last
    // disconnect below covers only this object's own signals.
    for (const QMetaObject::Connection& c : relays_) disconnect(c);
    relays_.clear();
    if (cleanup_) cleanup_->dispose();
    care_->dispose();
    disconnect(this, nullptr, nullptr, nullptr);
}

}  // namespace vorn
