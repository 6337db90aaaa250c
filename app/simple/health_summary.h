// The care overview's health card: the day's trend lines read from local history, the busiest apps merged
// by name, and the texts of the tiles, the busiest lines and the badges. The computations are plain
// functions; HealthHistory is the card's state for one showing. UI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include "engine/models.h"
#include "history/history_models.h"
#include "history/history_service.h"

namespace vorn {

// The means of a history series in runs: a run breaks where nothing was recorded for a while.
struct HealthTrend {
    QList<QList<double>> runs;
    QList<double> latestRun() const { return runs.isEmpty() ? QList<double>() : runs.last(); }
    bool drawable() const { return latestRun().size() >= 2; }
    // Buckets in time order; a run breaks after a pause longer than three times the typical sampling
    // interval or the middle bucket span (whichever is larger, and only when that is at least 1 ms), or
    // across a recorded gap that lies between two buckets.
    static HealthTrend fromChart(const ChartData& chart);
};

// The processes merged by name: the first of a name keeps its pid, later ones add their processor share and
// memory. Highest processor share first; ties keep the order in which the names first came.
QList<ProcessMetrics> busiestByName(const QList<ProcessMetrics>& processes);

// The card's live texts: "cpu", "mem" and "free" tile values; "hasReading"; "apps" (the first three merged
// apps as {name, detail}); "appsNote" ("Reading…" while the apps wait); "badges" ({text, tone});
// "liveCaption" for `cpuPoints` processor points. The processor tile and the apps, which are ranked by
// processor, wait for `cpuMeasured` (the live controller's rule); memory, free space and badges show at once.
QVariantMap healthView(const std::optional<Snapshot>& snapshot, std::optional<qint64> freeBytes, int cpuPoints,
                       bool cpuMeasured);

// The note under the card, by whether the processor trend can be drawn and whether recording is on.
QString healthNote(bool cpuTrendDrawable, bool recording);

// The history side of the card for one showing: the history status, then the 24-hour processor and memory
// series, one after the other; both trends are kept only when every step succeeded, and any failure is
// silent. Loads at most once: load() without a history service does nothing, so a later call (once history
// has opened) may still load. `recording` follows the recording source (the home's history controller), asked
// again at recordingMayHaveChanged(); while it is on and too little is recorded for a line, the card reads the
// history again once a minute.
class HealthHistory : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<qreal> cpuTrend READ cpuTrend NOTIFY changed)
    Q_PROPERTY(QList<qreal> memTrend READ memTrend NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    using ServiceSource = std::function<std::shared_ptr<HistoryService>()>;
    using Clock = std::function<qint64()>;  // Unix milliseconds
    using RecordingSource = std::function<bool()>;

    static constexpr qint64 kDayMs = 86'400'000;
    static constexpr int kBuckets = 96;

    HealthHistory(ServiceSource service, Clock clock, QObject* parent = nullptr);

    Q_INVOKABLE void load();

    const std::optional<HealthTrend>& cpu() const { return cpu_; }
    const std::optional<HealthTrend>& memory() const { return memory_; }
    // The latest run of a trend that can be drawn, else nothing.
    QList<qreal> cpuTrend() const;
    QList<qreal> memTrend() const;
    QString note() const { return healthNote(cpu_ && cpu_->drawable(), recording_); }
    bool loading() const { return loading_; }
    bool recording() const { return recording_; }
    void setRecordingSource(RecordingSource source);
    void recordingMayHaveChanged();

signals:
    void changed();

private:
    void stop();

    ServiceSource service_;
    Clock clock_;
    void readAgainLater();

    bool started_ = false;
    bool loading_ = false;
    bool recording_ = false;
    RecordingSource recordingSource_;
    QTimer* again_ = nullptr;
    std::optional<HealthTrend> cpu_, memory_;
};

}  // namespace vorn
