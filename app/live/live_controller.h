// The live readings controller: one system reading every 4 seconds while sampling runs, the newest reading
// and the last 45 processor and memory percentages. One per home; the care overview and the live page listen
// to it. Lives on the UI thread; the reading itself runs on the diagnostics client's background worker, and
// at most one reading is in flight (a tick that comes while one runs is skipped, not queued).
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

#include "engine/ffi_engine.h"
#include "engine/models.h"

namespace vorn {

class LiveController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasReading READ hasReading NOTIFY changed)
    Q_PROPERTY(bool cpuMeasured READ cpuMeasured NOTIFY changed)
    Q_PROPERTY(double cpuPercent READ cpuPercent NOTIFY changed)
    Q_PROPERTY(double memPercent READ memPercent NOTIFY changed)
    Q_PROPERTY(qint64 memUsedBytes READ memUsedBytes NOTIFY changed)
    Q_PROPERTY(qint64 memTotalBytes READ memTotalBytes NOTIFY changed)
    Q_PROPERTY(qint64 logicalCores READ logicalCores NOTIFY changed)
    Q_PROPERTY(QString cpuBrand READ cpuBrand NOTIFY changed)
    Q_PROPERTY(qint64 takenAtMs READ takenAtMs NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QList<qreal> cpuHistory READ cpuHistory NOTIFY changed)
    Q_PROPERTY(QList<qreal> memHistory READ memHistory NOTIFY changed)
    Q_PROPERTY(bool sampling READ sampling NOTIFY samplingChanged)
    Q_PROPERTY(int intervalMs READ intervalMs CONSTANT)
    Q_PROPERTY(int keep READ keep CONSTANT)

public:
    static constexpr int kIntervalMs = 4000;
    static constexpr int kKeep = 45;

    // `intervalMs` is the tick period; only tests give another one.
    explicit LiveController(std::shared_ptr<DiagnosticsEngine> engine, int intervalMs = kIntervalMs,
                            QObject* parent = nullptr);
    ~LiveController() override;

    // Without a running timer: one reading at once (not awaited), then a reading on every tick. With one:
    // nothing.
    Q_INVOKABLE void start();
    // Stops the ticks; the latest reading, the error and both lists stay. A reading already running still
    // lands.
    Q_INVOKABLE void pause();
    // Stops for good; a reading that completes later is dropped.
    void dispose();
    // One reading, skipped while another is in flight (the timer's tick).
    void sampleNow();

    // Whether the processor figures of the latest reading may be shown: true once a tick's reading has landed
    // after an earlier one, so that its figures span at least a whole interval. The first reading's figures
    // span only the engine's moment since its sampler began (the app's own start), and a `start` right after a
    // `pause` may come sooner than an interval after the previous one; pages show "Reading…" until then.
    bool cpuMeasured() const { return cpuMeasured_; }

    const std::optional<Snapshot>& latest() const { return latest_; }
    bool hasReading() const { return latest_.has_value(); }
    double cpuPercent() const;
    double memPercent() const;
    qint64 memUsedBytes() const { return latest_ ? latest_->memory.usedBytes : 0; }
    qint64 memTotalBytes() const { return latest_ ? latest_->memory.totalBytes : 0; }
    qint64 logicalCores() const { return latest_ ? latest_->cpu.logicalCores : 0; }
    QString cpuBrand() const { return latest_ ? latest_->cpu.brand : QString(); }
    qint64 takenAtMs() const { return latest_ ? latest_->takenAtUnixMs : 0; }
    QString error() const { return error_; }
    QList<qreal> cpuHistory() const { return cpuHistory_; }
    QList<qreal> memHistory() const { return memHistory_; }
    bool sampling() const { return timer_ != nullptr; }
    bool busy() const { return busy_; }
    bool disposed() const { return disposed_; }
    int intervalMs() const { return intervalMs_; }
    int keep() const { return kKeep; }

signals:
    void changed();
    void samplingChanged();

private:
    void sample(bool tick);
    void store(const Snapshot& snapshot, bool tick);

    std::shared_ptr<DiagnosticsEngine> engine_;
    int intervalMs_;
    std::optional<Snapshot> latest_;
    QString error_;
    QList<qreal> cpuHistory_;
    QList<qreal> memHistory_;
    QTimer* timer_ = nullptr;
    bool disposed_ = false;
    bool busy_ = false;
    bool cpuMeasured_ = false;
};

}  // namespace vorn
