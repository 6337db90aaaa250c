/*
 * Computes what the health card shows and loads its 24-hour trends. Chart buckets become runs of
 * means, processes are merged by name, and a snapshot becomes the tile, app and badge texts.
 * HealthHistory asks the history service for its status, then the processor series, then the
 * memory series, and publishes both trends together. Its flags started_, loading_ and recording_
 * decide whether a load may begin and whether a one-minute timer should try again.
 */
#include "simple/health_summary.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include "design/format.h"
#include "engine/ordered_json.h"
#include "history/history_call.h"

namespace vorn {

HealthTrend HealthTrend::fromChart(const ChartData& chart) {
    // Sorts a copy, so the caller's chart keeps its order.
    QList<ChartBucket> buckets = chart.buckets;
    std::stable_sort(buckets.begin(), buckets.end(), [](const ChartBucket& a, const ChartBucket& b) { return a.start < b.start; });
    QList<qint64> spans;
    for (const ChartBucket& b : buckets) spans.append(b.end - b.start);
    std::sort(spans.begin(), spans.end());
    // With an even number of spans this takes the upper of the two middle ones; for four spans
    // that is index 2.
    const qint64 middle = spans.isEmpty() ? 0 : spans.at(spans.size() / 2);
    // With 15-minute buckets and a sampling interval of 60,000 ms this is max(180,000, 2,700,000),
    // so only a pause longer than 45 minutes breaks the run.
    const qint64 threshold = std::max(3 * chart.typicalIntervalMs.value_or(0), 3 * middle);

    HealthTrend t;
    for (qsizetype i = 0; i < buckets.size(); ++i) {
        const ChartBucket& b = buckets.at(i);
        if (i == 0) {
            t.runs.append(QList<double>());
        } else {
            const ChartBucket& prev = buckets.at(i - 1);
            // A threshold of 0 means that neither interval nor span is known; without this check
            // the smallest pause would split the line.
            bool split = threshold >= 1 && b.start - prev.end > threshold;
            // A gap counts only if it starts before this bucket and ends between the two buckets.
            // It splits the run even when the pause is below the threshold.
            for (const ChartGap& g : chart.gaps)
                split = split || (g.from < b.start && g.to >= prev.end && g.to <= b.start);
            if (split && !t.runs.last().isEmpty()) t.runs.append(QList<double>());
        }
        t.runs.last().append(b.mean);
    }
    t.runs.removeIf([](const QList<double>& run) { return run.isEmpty(); });
    return t;
}

// Entries "a" 10, "b" 15 and "a" 8 become "a" 18 and "b" 15. Sorting has to wait until all shares
// are added, since "b" would lead on the single values.
QList<ProcessMetrics> busiestByName(const QList<ProcessMetrics>& processes) {
    QList<ProcessMetrics> out;
    for (const ProcessMetrics& p : processes) {
        auto same = std::find_if(out.begin(), out.end(), [&](const ProcessMetrics& e) { return e.name == p.name; });
        if (same == out.end()) {
            out.append(p);
        } else {
            same->cpuPercent += p.cpuPercent;
            same->memoryBytes += p.memoryBytes;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const ProcessMetrics& a, const ProcessMetrics& b) { return a.cpuPercent > b.cpuPercent; });
    return out;
}

namespace {
QString percent(double value) { return QString::number(std::llround(value)); }  // halves away from zero
}  // namespace

QVariantMap healthView(const std::optional<Snapshot>& s, std::optional<qint64> freeBytes, int cpuPoints,
                       bool cpuMeasured) {
    QVariantMap v;
    // A snapshot can exist before its processor figures count as measured, so the processor texts
    // need both conditions.
    const bool cpuShown = s && cpuMeasured;
    v["hasReading"] = s.has_value();
    v["cpu"] = cpuShown ? percent(s->cpu.usagePercent) + QStringLiteral("% busy") : QStringLiteral("Reading…");
    // The total is checked first because it is the divisor.
    v["mem"] = s && s->memory.totalBytes != 0
                   ? percent(double(s->memory.usedBytes) * 100.0 / double(s->memory.totalBytes)) + QStringLiteral("% used")
                   : QStringLiteral("Reading…");
    v["free"] = freeBytes ? formatBytes(*freeBytes) : QStringLiteral("Not measured");
    // Each processor point stands for four seconds, so 15 points read as "The last 60 seconds".
    v["liveCaption"] = QStringLiteral("The last %1 seconds of real readings, taken on this computer.").arg(4 * cpuPoints);
    QVariantList apps, badges;
    // Set only when a snapshot exists but the processor is not yet measured; with no snapshot at
    // all the note stays empty.
    v["appsNote"] = s && !cpuMeasured ? QStringLiteral("Reading…") : QString();
    if (s) {
        const QList<ProcessMetrics> merged = cpuShown ? busiestByName(s->topProcessesByCpu) : QList<ProcessMetrics>{};
        // The list is already sorted, so the first three are the busiest; fewer are shown when
        // fewer names exist.
        for (qsizetype i = 0; i < std::min<qsizetype>(3, merged.size()); ++i) {
            const ProcessMetrics& p = merged.at(i);
            apps.append(QVariantMap{{"name", p.name},
                                    {"detail", percent(machineCpuShare(p.cpuPercent, s->cpu.logicalCores)) +
                                                   QStringLiteral("% processor · ") + formatBytes(p.memoryBytes)}});
        }
        badges.append(QVariantMap{{"text", s->cpu.brand + QStringLiteral(" · %1 cores").arg(s->cpu.logicalCores)}, {"tone", "neutral"}});
        const QString system = s->osName == QLatin1String("Darwin") ? QStringLiteral("macOS") : s->osName;
        badges.append(QVariantMap{{"text", system + u' ' + s->osVersion}, {"tone", "neutral"}});
        if (s->memory.swapTotalBytes > 0) {
            // More than a quarter of physical memory in swap turns the badge to caution: with 16
            // GiB of memory, 4 GiB is still neutral.
            const bool heavy = s->memory.swapUsedBytes > s->memory.totalBytes / 4;
            badges.append(QVariantMap{{"text", QStringLiteral("Swap %1 used").arg(formatBytes(s->memory.swapUsedBytes))},
                                      {"tone", heavy ? "caution" : "neutral"}});
        }
    }
    v["apps"] = apps;
    v["badges"] = badges;
    return v;
}

// The minutes in the middle text follow from the constants: 86,400,000 / 96 / 60,000 = 15.
QString healthNote(bool cpuTrendDrawable, bool recording) {
    if (cpuTrendDrawable)
        return QStringLiteral("Lines show the last 24 hours of what Vorn recorded. Where nothing was recorded, no line is drawn.");
    // A line needs two of the day's buckets, so it shows within one bucket's span of recording.
    if (recording)
        return QStringLiteral("Live readings. Vorn is recording, but too little is recorded yet for a line: the 24-hour line "
                              "appears here within about %1 minutes.")
            .arg(HealthHistory::kDayMs / HealthHistory::kBuckets / 60'000);
    return QStringLiteral("Live readings. A 24-hour line appears here once you turn on recording in Settings; Vorn never records until you do.");
}

HealthHistory::HealthHistory(ServiceSource service, Clock clock, QObject* parent)
    : QObject(parent), service_(std::move(service)), clock_(std::move(clock)) {
    // An empty clock would throw when called, so the system time takes its place.
    if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

namespace {
// Only the latest run is judged and returned. Runs of 30 points and then 1 point draw nothing,
// because the newest run is too short for a line.
QList<qreal> drawn(const std::optional<HealthTrend>& t) {
    if (!t || !t->drawable()) return {};
    return t->latestRun();
}
}  // namespace

QList<qreal> HealthHistory::cpuTrend() const { return drawn(cpu_); }
QList<qreal> HealthHistory::memTrend() const { return drawn(memory_); }

void HealthHistory::setRecordingSource(RecordingSource source) {
    recordingSource_ = std::move(source);
    // Asks the new source at once, so recording_ does not wait for the next notice.
    recordingMayHaveChanged();
}

void HealthHistory::recordingMayHaveChanged() {
    // A missing source counts as not recording.
    const bool on = recordingSource_ && recordingSource_();
    if (on == recording_) return;
    recording_ = on;
    emit changed();
    readAgainLater();
}

// Every load that has begun ends here, whether it succeeded, found no samples or failed. loading_
// is cleared first because readAgainLater() refuses to arm the timer while it is set. started_
// stays true, so load() does nothing until the timer clears it.
void HealthHistory::stop() {
    loading_ = false;
    emit changed();
    readAgainLater();
}

// While recording fills the first minutes, the card reads again until its line can be drawn.
void HealthHistory::readAgainLater() {
    const bool wanted = recording_ && started_ && !loading_ && !(cpu_ && cpu_->drawable());
    if (!wanted) {
        // Reached also when recording is turned off or the line can now be drawn, so a pending
        // retry is cancelled.
        if (again_) again_->stop();
        return;
    }
    if (!again_) {
        again_ = new QTimer(this);
        again_->setSingleShot(true);
        again_->setInterval(60'000);
        connect(again_, &QTimer::timeout, this, [this] {
            // Without this reset load() would return at its first test.
            started_ = false;
            load();
        });
    }
    // A countdown already running is left alone; restarting it at each call could put off the
    // retry again and again.
    if (!again_->isActive()) again_->start();
}

void HealthHistory::load() {
    if (started_) return;
    std::shared_ptr<HistoryService> service = service_ ? service_() : nullptr;
    // Leaves started_ false, so a later call can still load.
    if (!service) return;
    started_ = true;
    loading_ = true;
    // The error is dropped and the trends from an earlier load stay in place.
    auto fail = [this](std::exception_ptr) { stop(); };
    auto series = [](const char* metric, qint64 now) {
        return OrderedJson{{QStringLiteral("op"), QStringLiteral("series")},
                           {QStringLiteral("metric"), QLatin1String(metric)},
                           {QStringLiteral("from"), now - kDayMs},
                           {QStringLiteral("to"), now + 1},
                           {QStringLiteral("max_buckets"), kBuckets}};
    };
    QFuture<QJsonObject> status;
    // request() may also throw before it returns a future; that ends the load like a failed reply.
    try {
        status = service->request(OrderedJson{{QStringLiteral("op"), QStringLiteral("status")}});
    } catch (...) {
        return stop();
    }
    continueWith(status, this,
        [this, service, series, fail](const QJsonObject& reply) {
            // With no samples there is nothing to draw, so neither series is requested.
            if (HistoryStatus::fromJson(reply).samples == 0) return stop();
            // Read once and passed on, so both series cover the same window.
            const qint64 now = clock_();
            continueWith(service->request(series("cpu", now)), this,
                [this, service, series, fail, now](const QJsonObject& cpuReply) {
                    HealthTrend cpu = HealthTrend::fromChart(ChartData::fromResponse(cpuReply));
                    continueWith(service->request(series("memory", now)), this,
                        [this, cpu](const QJsonObject& memReply) {
                            HealthTrend memory = HealthTrend::fromChart(ChartData::fromResponse(memReply));
                            // Assigned only after the second reply, so the card never pairs trends
                            // from two different loads.
                            cpu_ = cpu;
                            memory_ = std::move(memory);
                            stop();
                        },
                        fail);
                },
                fail);
        },
        fail);
}

}  // namespace vorn
