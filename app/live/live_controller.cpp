/*
 * Takes readings from the engine on a timer and keeps the newest one with two bounded histories.
 * Both the first reading of start and each tick go through sample, whose continuation hands the
 * result to store and then announces it. busy_ spans the time from request to answer, and
 * disposed_ bars new requests and drops late answers.
 */
#include "live/live_controller.h"

#include <algorithm>

#include "engine/engine_errors.h"

namespace vorn {
namespace {

// Clamping leaves a NaN as it is, so processor figures go through finiteOrZero first.
double clampPercent(double v) { return std::clamp(v, 0.0, 100.0); }

// A processor figure that is not a number counts as 0, so one odd reading cannot poison the chart.
double finiteOrZero(double v) { return v == v ? v : 0.0; }

}  // namespace

LiveController::LiveController(std::shared_ptr<DiagnosticsEngine> engine, int intervalMs, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), intervalMs_(intervalMs) {}

LiveController::~LiveController() { dispose(); }

double LiveController::cpuPercent() const { return latest_ ? clampPercent(finiteOrZero(latest_->cpu.usagePercent)) : 0; }

double LiveController::memPercent() const {
    if (!latest_ || latest_->memory.totalBytes <= 0) return 0;
    return clampPercent(double(latest_->memory.usedBytes) * 100.0 / double(latest_->memory.totalBytes));
}

void LiveController::start() {
    if (disposed_ || timer_) return;
    timer_ = new QTimer(this);
    timer_->setInterval(intervalMs_);
    connect(timer_, &QTimer::timeout, this, &LiveController::sampleNow);
    // May emit changed before it returns, and a listener that calls pause then clears timer_.
    sample(false);
    // The reading may have finished at once (a reply that was ready); the timer is still ours.
    if (timer_) timer_->start();
    emit samplingChanged();
}

void LiveController::pause() {
    if (!timer_) return;
    timer_->stop();
    // Deleted later because a listener can call pause from within this timer's own timeout.
    timer_->deleteLater();
    timer_ = nullptr;
    emit samplingChanged();
}

void LiveController::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
}

void LiveController::store(const Snapshot& snapshot, bool tick) {
    // Tested before latest_ is replaced; otherwise a tick that brings the very first reading would
    // already count as measured.
    if (tick && latest_) cpuMeasured_ = true;
    latest_ = snapshot;
    if (snapshot.cpu.logicalCores > 0) rememberLogicalCores(snapshot.cpu.logicalCores);
    error_.clear();
    cpuHistory_.append(clampPercent(finiteOrZero(snapshot.cpu.usagePercent)));
    // A reading without a memory total adds no point, so this list can be shorter than
    // cpuHistory_.
    if (snapshot.memory.totalBytes > 0)
        memHistory_.append(clampPercent(double(snapshot.memory.usedBytes) * 100.0 / double(snapshot.memory.totalBytes)));
    if (cpuHistory_.size() > kKeep) cpuHistory_.removeFirst();
    if (memHistory_.size() > kKeep) memHistory_.removeFirst();
}

void LiveController::sampleNow() { sample(true); }

void LiveController::sample(bool tick) {
    if (busy_ || disposed_) return;
    busy_ = true;
    QFuture<Snapshot> reading;
    try {
        reading = engine_->sample();
    } catch (...) {
        // Left set, this would make every later reading be skipped.
        busy_ = false;
        error_ = errorText(std::current_exception());
        emit changed();
        return;
    }
    // Runs on this object's thread. Taking the future rather than the snapshot lets failed
    // readings arrive here too, where result() rethrows them.
    reading.then(this, [this, tick](QFuture<Snapshot> done) {
        busy_ = false;
        if (disposed_) return;
        try {
            store(done.result(), tick);
        } catch (...) {
            error_ = errorText(std::current_exception());
        }
        emit changed();
    });
}

}  // namespace vorn
