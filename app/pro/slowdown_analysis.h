// The slowdown detective's rule-based core: what was gathered (change points and contributors of the cause
// investigation, recorded incidents, optional live readings and Guardian's checks) becomes evidence
// sentences, each tied to one cause and one independent source, a timeline, a lead cause whose confidence
// depends only on how many sources agree, and a summary. Pure functions over plain values; any thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

#include "control/action_models.h"
#include "history/history_models.h"
#include "intelligence/intelligence_models.h"

namespace vorn {

// Declaration order is the tie-break order of causes and the display order of signals.
enum class SlowCause { cpu, memory, disk, startup };
enum class SignalFamily { historyMetrics, historyProcesses, memoryNow, storageNow, loginItems, guardian };
enum class Confidence { none, low, medium, high };

QString label(SlowCause c);
QString label(SignalFamily f);
QString label(Confidence c);

struct Evidence {
    SignalFamily family;
    SlowCause cause;
    QString text;
};

struct TimelineEntry {
    qint64 atMs = 0;
    QString text;
};

struct MemoryReading {
    std::optional<QString> pressureLevel;
    std::optional<qint64> swapUsedBytes;
};

struct DetectiveInputs {
    qint64 fromMs = 0, toMs = 0;
    // Insertion-ordered: metric word ("cpu", "memory" or "disk") and its investigation.
    QList<std::pair<QString, CausalityResult>> causalityByMetric;
    QList<Incident> incidents;
    QList<GuardianFinding> guardianFindings;
    QList<GuardianLogEntry> guardianLog;
    std::optional<MemoryReading> memory;
    QList<VolumeReport> volumes;  // the first is the main disk
    QList<StartupItem> startupItems;
    QStringList unavailable;
};

struct SlowdownReport {
    QList<Evidence> evidence;
    QList<TimelineEntry> timeline;  // oldest first
    std::optional<SlowCause> lead;
    Confidence confidence = Confidence::none;
    QList<SignalFamily> agreeing;  // "signals": the lead's families in declaration order
    QStringList unavailable;
    QString summary;
};

SlowdownReport analyzeSlowdown(const DetectiveInputs& in);

// No decimals from a magnitude of 100, else one; halves away from zero (45.25 gives "45.3").
QString shortNumber(double v);
// The local time as "Mar 5, 09:07".
QString clockText(qint64 ms);

}  // namespace vorn
